#pragma once
// Helpers for the dialog tests: act on a modal dialog once it runs, catch the prompts, save a
// screenshot when BENTHORA_SCREENSHOT_DIR names a folder.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "plotter/dialogs/PlotterHost.h"

namespace dialogtest {

// Runs act on the next modal dialog of type D once its event loop runs.
template <class D>
void whenModal(std::function<void(D&)> act) {
  QTimer::singleShot(0, [act] {
    for (int i = 0; i < 200; ++i) {
      if (auto* d = dynamic_cast<D*>(QApplication::activeModalWidget())) {
        act(*d);
        return;
      }
      QApplication::processEvents();
    }
    ADD_FAILURE() << "no modal dialog came up";
  });
}

inline void saveShot(QWidget& w, const char* name) {
  const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w.show();
  QApplication::processEvents();
  w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Catches what the dialogs tell and ask; answers questions with `yes`.
struct Prompts {
  Prompts() {
    saved_ = DialogPrompts();
    DialogPrompts().Message = [this](const std::string& t) { messages.push_back(t); };
    DialogPrompts().AskYesNo = [this](const std::string& t) {
      questions.push_back(t);
      return yes;
    };
    DialogPrompts().AskYesNoCancel = [this](const std::string& t) {
      questions.push_back(t);
      return cancel ? -1 : yes ? 1 : 0;
    };
    DialogPrompts().ChooseColour = [this](QColor& c) {
      if (!colour.isValid()) return false;
      c = colour;
      return true;
    };
    DialogPrompts().Beep = [this] { ++beeps; };
  }
  ~Prompts() { DialogPrompts() = saved_; }
  std::vector<std::string> messages, questions;
  bool yes = true;
  bool cancel = false;  // a three-way question answers Cancel
  QColor colour;
  int beeps = 0;

private:
  TDialogPrompts saved_;
};

}  // namespace dialogtest
