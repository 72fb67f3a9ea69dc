#pragma once
// How the mark dialogs ask and tell the user; unset hooks show the desktop's own boxes.
#include <QString>
#include <functional>
#include <string>

class QWidget;

struct TDialogHooks {
  std::function<bool(const std::string& text)> AskYesNo;
  std::function<void(const std::string& text)> ShowMessage;
  // An input box: caption, prompt, the text (preset in, answer out); false when cancelled.
  std::function<bool(const QString& caption, const QString& prompt, QString& text)> InputText;

  bool Ask(QWidget* parent, const std::string& text) const;
  void Show(QWidget* parent, const std::string& text) const;
  bool Input(QWidget* parent, const QString& caption, const QString& prompt, QString& text) const;
};
