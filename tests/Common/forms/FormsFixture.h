#pragma once
// The exchange dialogs' tests: message boxes and questions answered by the test, screenshots for
// people to look at when BENTHORA_SCREENSHOTS names a folder.
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/forms/UserDialogs.h"

struct ScriptedDialogs {
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  bool answer = true;
  TUserDialogs Make() {
    TUserDialogs d;
    d.Message = [this](const QString& text, const QString&) { messages.push_back(text.toStdString()); };
    d.Question = [this](const QString& text, const QString&) {
      questions.push_back(text.toStdString());
      return answer;
    };
    d.Input = [](const QString&, const QString&, const QString&) { return std::optional<QString>(); };
    return d;
  }
  std::string Last() const { return messages.empty() ? std::string() : messages.back(); }
};

inline void Shot(QWidget& w, const char* name) {
  const char* dir = std::getenv("BENTHORA_SCREENSHOTS");
  if (!dir || !*dir) return;
  w.show();
  QApplication::processEvents();
  w.grab().save(QString("%1/%2.png").arg(dir, name));
}
