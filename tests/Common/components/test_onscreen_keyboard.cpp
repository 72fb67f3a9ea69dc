// The on-screen keyboard command: the installed keyboard program starts; with none installed, or
// one that ends with an error, a warning box says so (with the program's own reason).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "Common/components/OnScreenKeyboard.h"
#include "support/KeyboardStandIn.h"

namespace {
// Answers every box the command opens, keeping its caption, text and icon.
struct BoxAnswerer {
  QStringList seen;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer timer;
  BoxAnswerer() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen << box->windowTitle() + "|" + box->text();
        icon = box->icon();
        box->accept();
      }
    });
    timer.start(10);
  }
  void Stop() { timer.stop(); }
};
}  // namespace

TEST(OnScreenKeyboard, StartsTheInstalledKeyboardOrSaysNoneIsInstalled) {
  QWidget owner;
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "none");
    testsupport::KeyboardPath path;
    if (installed) path.InstallStandIn();
    BoxAnswerer boxes;
    EXPECT_EQ(components::ShowOnScreenKeyboard(&owner), installed);
    boxes.Stop();
    if (installed) {
      EXPECT_TRUE(path.StandInStarted());
      EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join("\n").toStdString();
    } else {
      EXPECT_EQ(boxes.seen, QStringList{QString(components::kNoKeyboardCaption) + "|" + components::kNoKeyboardText});
      EXPECT_EQ(boxes.icon, QMessageBox::Warning);
      EXPECT_FALSE(std::filesystem::exists(path.Mark()));
    }
  }
}

// The window is not held up while the keyboard starts: its failure is told when it has ended.
TEST(OnScreenKeyboard, AKeyboardThatEndsWithAnErrorIsToldWithItsReason) {
  QWidget owner;
  testsupport::KeyboardPath path;
  path.InstallFailingStandIn();
  BoxAnswerer boxes;
  EXPECT_TRUE(components::ShowOnScreenKeyboard(&owner));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty(); }, 20000));
  boxes.Stop();
  EXPECT_EQ(boxes.seen, QStringList{QString(components::kNoKeyboardCaption) + "|" +
                               QString(components::kKeyboardFailedText).arg("onboard", path.kFailingReason)});
  EXPECT_EQ(boxes.icon, QMessageBox::Warning);

  // Through a program's own message route, likewise.
  QStringList warned;
  EXPECT_TRUE(components::ShowOnScreenKeyboard(&owner, [&](const QString& text) { warned << text; }));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !warned.isEmpty(); }, 20000));
  EXPECT_EQ(warned, QStringList{QString(components::kKeyboardFailedText).arg("onboard", path.kFailingReason)});
}
