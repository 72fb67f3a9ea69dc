// The on-screen keyboard command: the installed keyboard program starts; with none installed, or
// one that ends at once with an error, a warning box says so (with the program's own reason).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "Common/components/OnScreenKeyboard.h"
#include "support/KeyboardStandIn.h"

TEST(OnScreenKeyboard, StartsTheInstalledKeyboardOrSaysNoneIsInstalled) {
  QWidget owner;
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "none");
    testsupport::KeyboardPath path;
    if (installed) path.InstallStandIn();
    QStringList boxes;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes << box->windowTitle() + "|" + box->text();
        icon = box->icon();
        box->accept();
      }
    });
    answer.start(10);
    EXPECT_EQ(components::ShowOnScreenKeyboard(&owner), installed);
    answer.stop();
    if (installed) {
      EXPECT_TRUE(path.StandInStarted());
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    } else {
      EXPECT_EQ(boxes, QStringList{QString(components::kNoKeyboardCaption) + "|" + components::kNoKeyboardText});
      EXPECT_EQ(icon, QMessageBox::Warning);
      EXPECT_FALSE(std::filesystem::exists(path.Mark()));
    }
  }
}

TEST(OnScreenKeyboard, AKeyboardThatEndsAtOnceWithAnErrorIsToldWithItsReason) {
  QWidget owner;
  testsupport::KeyboardPath path;
  path.InstallFailingStandIn();
  QStringList boxes;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << box->windowTitle() + "|" + box->text();
      icon = box->icon();
      box->accept();
    }
  });
  answer.start(10);
  EXPECT_FALSE(components::ShowOnScreenKeyboard(&owner));
  answer.stop();
  EXPECT_EQ(boxes, QStringList{QString(components::kNoKeyboardCaption) + "|" +
                               QString(components::kKeyboardFailedText).arg("onboard", path.kFailingReason)});
  EXPECT_EQ(icon, QMessageBox::Warning);

  // Through a program's own message route, likewise.
  QStringList warned;
  EXPECT_FALSE(components::ShowOnScreenKeyboard(&owner, [&](const QString& text) { warned << text; }));
  EXPECT_EQ(warned, QStringList{QString(components::kKeyboardFailedText).arg("onboard", path.kFailingReason)});
}
