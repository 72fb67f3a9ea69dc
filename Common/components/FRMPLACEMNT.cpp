#include "Common/components/FRMPLACEMNT.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdint>

#include "Common/settings/uORV_Classes.h"
#include "platform/ini/IniFile.h"

namespace {

// The show commands of the stored placement record.
constexpr int kHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

// The screen most of `r` lies on; none when it lies on no screen at all.
const QScreen* ScreenMostlyUnder(const QRect& r) {
  const QScreen* best = nullptr;
  int bestArea = 0;
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect seen = s->availableGeometry().intersected(r);
    if (seen.width() * seen.height() > bestArea) best = s, bestArea = seen.width() * seen.height();
  }
  return best;
}

// A placement comes back wholly on the screen it mostly lies on: one saved partly off it (or on a
// larger screen) is moved in, and shrunk to the screen where it is larger. One on no screen at all
// (a screen that is gone) comes back centred on the primary screen. `frame` is what the window
// manager draws round the client area (title bar, borders), so that it stays on screen too.
QRect OnAScreen(QRect r, const QMargins& frame) {
  const QScreen* best = ScreenMostlyUnder(r.marginsAdded(frame));
  const bool nowhere = !best;
  if (!best) best = QGuiApplication::primaryScreen();
  if (!best) return r;
  const QRect a = best->availableGeometry().marginsRemoved(frame);
  if (nowhere) r.moveCenter(a.center());
  return WhollyWithin(r, a);
}

// A restored window still settles after the restore: rows and styles added as it shows make it
// grow at its bottom and right, and one restored against the screen's edge would then reach
// past it (until the next start, which restores the grown size). A growth that takes a window
// wholly on its screen off it moves the window back in; a window the user put partly off the
// screen stays where it is.
class TKeepOnScreen : public QObject {
 public:
  explicit TKeepOnScreen(QWidget* owner) : QObject(owner), owner_(owner) {
    setObjectName(kName);
    owner->installEventFilter(this);
  }
  static constexpr const char* kName = "placementKeepOnScreen";
  void Placed() { last_ = owner_->frameGeometry(); }
  // A placement was just restored, maybe before the window manager framed the window.
  void Restored() { unframed_ = owner_->frameGeometry() == owner_->geometry(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != owner_) return false;
    // Restored before its frame was known, a window fitted to the screen gets a title bar above
    // the screen, where no hand can take it: once framed, the frame is brought within the screen.
    if (unframed_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
        owner_->frameGeometry() != owner_->geometry()) {
      unframed_ = false;
      const QRect frame = owner_->frameGeometry(), client = owner_->geometry();
      const QScreen* s = ScreenMostlyUnder(frame);
      if (s && !(owner_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) &&
          !s->availableGeometry().contains(frame)) {
        const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
        owner_->setGeometry(WhollyWithin(frame, s->availableGeometry()).marginsRemoved(m));
      }
    }
    if (e->type() == QEvent::Resize &&
        !(owner_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
      const QRect now = owner_->frameGeometry();
      if (const QScreen* s = ScreenMostlyUnder(last_)) {
        const QRect area = s->availableGeometry();
        if (area.contains(last_) && !area.contains(now)) owner_->move(WhollyWithin(now, area).topLeft());
      }
    }
    if (e->type() == QEvent::Resize || e->type() == QEvent::Move) Placed();
    return false;
  }

 private:
  QWidget* owner_;
  QRect last_;
  bool unframed_ = false;
};

}  // namespace

QRect WhollyWithin(QRect r, const QRect& area) {
  r.setSize(r.size().boundedTo(area.size()));
  r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
  r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
  return r;
}

TPlacement::TPlacement(QWidget* owner) : owner_(owner) {
  if (owner_) section_ = owner_->objectName().toStdString();
}

std::string TPlacement::FilePath() const {
  return uORV_Classes::ConfigRecord.DataPath + "/" + iniFileName_;
}

void TPlacement::SavePlacement() {
  if (iniFileName_.empty()) return;
  if (!owner_ || !owner_->isWindow()) throw EAbort("Unable to retrieve window placement");
  const QRect n = owner_->normalGeometry().isValid() ? owner_->normalGeometry() : owner_->geometry();
  int showCmd = kShowNormal;
  if (!owner_->isVisible()) showCmd = kHide;
  else if (owner_->isMinimized()) showCmd = kShowMinimized;
  else if (owner_->isMaximized()) showCmd = kShowMaximized;
  // The file name is one component: a placement never lands outside the data folder.
  if (iniFileName_.find('/') != std::string::npos || iniFileName_ == "." || iniFileName_ == "..")
    throw platform::IniError("Invalid placement file name: " + iniFileName_);
  platform::IniFile(FilePath()).update([&](platform::IniDocument& d) {
    auto put = [&](const char* key, int v) { d.setValue(section_, key, std::to_string(v)); };
    put("PlaceFlags", 0);
    put("PlaceShowCmd", showCmd);
    put("PlaceMinPosX", -1);
    put("PlaceMinPosY", -1);
    put("PlaceMaxPosX", -1);
    put("PlaceMaxPosY", -1);
    put("PlaceNormPosL", n.left());
    put("PlaceNormPosT", n.top());
    put("PlaceNormPosR", n.left() + n.width());
    put("PlaceNormPosB", n.top() + n.height());
  });
}

void TPlacement::RestorePlacement() {
  restored_ = false;
  if (iniFileName_.empty() || !owner_) return;
  if (iniFileName_.find('/') != std::string::npos) return;
  const platform::IniDocument d = platform::IniFile(FilePath()).loadOrEmpty();
  const int showCmd = d.readInteger(section_, "PlaceShowCmd", kShowNormal);
  const int l = d.readInteger(section_, "PlaceNormPosL", 0), t = d.readInteger(section_, "PlaceNormPosT", 0);
  const int r = d.readInteger(section_, "PlaceNormPosR", 0), b = d.readInteger(section_, "PlaceNormPosB", 0);
  // A missing section (no size) leaves the window where it is.
  if (!(l < r)) return;
  // Sides anywhere in the integer range: the size taken in 64 bits, corner and size bounded so that
  // their sum still counts (so far out, the window is on no screen and comes back centred).
  constexpr int64_t kFar = 1 << 20;
  const int64_t width = std::min<int64_t>(int64_t(r) - l, kFar), height = std::clamp<int64_t>(int64_t(b) - t, 0, kFar);
  QRect wanted(int(std::clamp<int64_t>(l, -kFar, kFar)), int(std::clamp<int64_t>(t, -kFar, kFar)), int(width), int(height));
  // Qt grows the window to its minimum size once it is placed: fit the size it will have, or the
  // grown window would reach past the screen's edge again.
  if (QLayout* layout = owner_->layout()) layout->activate();
  wanted.setSize(wanted.size().expandedTo(owner_->minimumSize()));
  // The frame is known once the window manager has framed the window; before that it counts nothing.
  const QRect frame = owner_->frameGeometry(), client = owner_->geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
  owner_->setGeometry(OnAScreen(wanted, margins));
  // The place is asked of the window manager at every showing, also when the window has it already
  // (put there by the user's hand, then hidden): unasked, the window manager places it anew.
  if (QWindow* w = owner_->windowHandle()) w->setGeometry(w->geometry());
  auto* keeper = static_cast<TKeepOnScreen*>(owner_->findChild<QObject*>(TKeepOnScreen::kName, Qt::FindDirectChildrenOnly));
  if (!keeper) keeper = new TKeepOnScreen(owner_);
  keeper->Placed();
  keeper->Restored();
  restored_ = true;
  if (showCmd == kShowMaximized) owner_->setWindowState(owner_->windowState() | Qt::WindowMaximized);
  else if (showCmd == kShowMinimized) owner_->setWindowState(owner_->windowState() | Qt::WindowMinimized);
}
