#pragma once
// Answers every message box of the application as a person would: reads it and presses its
// button. The texts read and the boxes' icons are kept, one entry per box.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

class BoxAnswerer {
public:
  BoxAnswerer() {
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        // Marked on the box itself: a later box may take a freed one's address.
        if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
        box->setProperty("answered", true);
        texts.push_back(box->text().toStdString());
        icons.push_back(box->icon());
        if (QPushButton* b = box->defaultButton())
          QTest::mouseClick(b, Qt::LeftButton);
        else
          QTest::keyClick(box, Qt::Key_Return);
      }
    });
    timer_.start();
  }
  // Forgets what was read so far.
  void Clear() {
    texts.clear();
    icons.clear();
  }
  std::vector<std::string> texts;
  std::vector<QMessageBox::Icon> icons;

private:
  QTimer timer_;
};
