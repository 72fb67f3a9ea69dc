#pragma once
// A window's message box looked at as a person at the screen meets it, under a real window
// manager: steps that open a window and make it speak through the real pointer, then check in
// the X server's own stacking that the box stands above the window it speaks for, and close it
// by a real click on its button. The steps run from a timer, so that they go on inside the event
// loop of a modal window or box that a step opened.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/PrivateDisplay.h"

namespace boxscript {

// One step: begun once, over when `done` holds (at once without one).
struct TStep {
  std::string what;
  std::function<void()> act;
  std::function<bool()> done;
};

// Acts that can open a modal window go through the X server (or are posted), never inside the
// timer's own call, which would hold the timer up. A step that does not end in half a minute
// fails the script, which then closes the modal windows left open, one a tick, so that the
// test's own loop gets back.
class TScript {
public:
  explicit TScript(std::vector<TStep> steps) : steps_(std::move(steps)) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  bool Over() const { return (done_ || !failed.empty()) && !QApplication::activeModalWidget(); }
  std::string failed;  // the step that did not end

private:
  void Tick() {
    if (!failed.empty()) {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
      return;
    }
    if (index_ == steps_.size()) {
      done_ = true;
      return;
    }
    TStep& s = steps_[index_];
    if (!begun_) {
      begun_ = true;
      clock_.start();
      if (s.act) s.act();
      return;
    }
    if (!s.done || s.done()) {
      ++index_;
      begun_ = false;
    } else if (clock_.elapsed() > 30000) {
      failed = s.what;
    }
  }
  std::vector<TStep> steps_;
  std::size_t index_ = 0;
  bool begun_ = false, done_ = false;
  QElapsedTimer clock_;
  QTimer timer_;
};

// Where point p of a widget lies on the screen, from the server's own placing of its window.
inline QPoint Screen(QWidget* w, QPoint p) {
  QWidget* top = w->window();
  int x = 0, y = 0;
  testsupport::ScreenOrigin(top->winId(), x, y);
  return QPoint(x, y) + w->mapTo(top, p);
}

inline void Click(QWidget* w, QPoint p) {
  const QPoint s = Screen(w, p);
  testsupport::ClickAt(s.x(), s.y());
}
inline void Click(QWidget* w) { Click(w, w->rect().center()); }

// The shown top-level window with this caption, a box aside.
inline QWidget* Shown(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == caption && !qobject_cast<QMessageBox*>(w)) return w;
  return nullptr;
}

// Whether a window is shown, framed by the window manager, and has stood so a moment.
class TSettled {
public:
  bool operator()(QWidget* w) {
    if (!w || !w->isVisible() || testsupport::FrameOf(w->winId()) == w->winId()) {
      clock_.invalidate();
      return false;
    }
    if (!clock_.isValid()) clock_.start();
    return clock_.elapsed() > 400;
  }

private:
  QElapsedTimer clock_;
};

inline std::function<bool()> Settled(std::function<QWidget*()> window) {
  return [window = std::move(window), s = std::make_shared<TSettled>()] { return (*s)(window()); };
}

// A step's end that first sees any box in the way answered (No where it asks, else its escape
// button): the boxes a window raises on its way out, which are not what the test looks at.
inline std::function<bool()> AfterBoxes(std::function<bool()> done) {
  auto answered = std::make_shared<QPointer<QMessageBox>>();
  return [done = std::move(done), answered] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) {
        if (*answered != b) {
          *answered = b;
          QAbstractButton* no = b->button(QMessageBox::No) ? b->button(QMessageBox::No) : b->escapeButton();
          if (no) QTimer::singleShot(0, no, &QAbstractButton::click);
        }
        return false;
      }
    return done();
  };
}

// What became of one box.
struct TSeen {
  std::string text;
  bool windowStaysOnTop = false;  // the window it speaks for, as the case says
  bool aboveWindow = false;       // the server stacks the box above that window
  bool shownAtButton = false;     // the screen shows the box where its button is
  bool closedByClick = false;
};

// The steps from a window's message to its box closed by a real click on its first button.
// A picture of the screen goes to BENTHORA_SCREENSHOT_DIR, when set, as `shot`.
inline std::vector<TStep> AnswerBox(const QString& window, TSeen& seen, const QString& shot) {
  auto box = std::make_shared<QPointer<QMessageBox>>();
  auto settled = std::make_shared<TSettled>();
  return {{"the box shown", nullptr,
           [window, &seen, shot, box, settled] {
             if (!*box)
               for (QWidget* top : QApplication::topLevelWidgets())
                 if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) *box = b;
             if (!(*settled)(box->data())) return false;
             QMessageBox* b = box->data();
             QWidget* w = Shown(window);
             seen.text = b->text().toStdString();
             seen.windowStaysOnTop = w && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
             seen.aboveWindow = w && testsupport::StackedAbove(b->winId(), w->winId());
             if (QAbstractButton* button = b->buttons().value(0)) {
               const QPoint at = Screen(button, button->rect().center());
               seen.shownAtButton = testsupport::TopLevelAt(at.x(), at.y()) == testsupport::FrameOf(b->winId());
             }
             const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR");
             if (!dir.isEmpty())
               QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + shot + ".png");
             return true;
           }},
          {"the box closed by a click on its button", [box] { Click((*box)->buttons().value(0)); },
           [box, &seen] { return seen.closedByClick = !*box || !(*box)->isVisible(); }}};
}

// Runs the steps and then looks at what became of the box.
template <class Pump>
void ExpectAnswered(std::vector<TStep> steps, const TSeen& seen, const std::string& message, Pump waitFor) {
  TScript script(std::move(steps));
  ASSERT_TRUE(waitFor([&] { return script.Over(); })) << "the windows left open did not close";
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(seen.text, message);
  EXPECT_TRUE(seen.windowStaysOnTop) << "the window does not stay on top";
  EXPECT_TRUE(seen.aboveWindow) << "the box lies below the window it speaks for";
  EXPECT_TRUE(seen.shownAtButton) << "the box's button lies under another window";
  EXPECT_TRUE(seen.closedByClick);
}

}  // namespace boxscript
