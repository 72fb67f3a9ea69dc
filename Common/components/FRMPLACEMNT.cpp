#include "Common/components/FRMPLACEMNT.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "Common/settings/uORV_Classes.h"
#include "platform/ini/IniFile.h"

namespace {

// The show commands of the stored placement record.
constexpr int kHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

// A placement saved on a screen that is gone (or dragged nearly off) comes back centred on the
// primary screen, as the system's own placement call does, so the window can be reached.
QRect OnAScreen(QRect r) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* s : screens) {
    const QRect seen = s->availableGeometry().intersected(r);
    if (seen.width() >= std::min(r.width(), 100) && seen.height() >= std::min(r.height(), 30)) return r;
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return r;
  const QRect a = primary->availableGeometry();
  r.moveCenter(a.center());
  r.moveTopLeft(QPoint(std::max(r.left(), a.left()), std::max(r.top(), a.top())));
  return r;
}

}  // namespace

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
  owner_->setGeometry(OnAScreen(QRect(l, t, r - l, std::max(0, b - t))));
  restored_ = true;
  if (showCmd == kShowMaximized) owner_->setWindowState(owner_->windowState() | Qt::WindowMaximized);
  else if (showCmd == kShowMinimized) owner_->setWindowState(owner_->windowState() | Qt::WindowMinimized);
}
