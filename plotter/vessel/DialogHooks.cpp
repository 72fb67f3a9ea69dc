/*
 * Sends a question, notice or text prompt to the caller's hook when one is set, which then answers
 * alone, and to a box from MessageBoxes otherwise.
 */
#include "plotter/vessel/DialogHooks.h"

#include "Common/components/MessageBoxes.h"

bool TDialogHooks::Ask(QWidget* parent, const std::string& text) const {
  if (AskYesNo) return AskYesNo(text);
  return boxes::Show(parent, QMessageBox::Information, "Benthora", QString::fromStdString(text),
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TDialogHooks::Show(QWidget* parent, const std::string& text) const {
  if (ShowMessage) return ShowMessage(text);
  boxes::Inform(parent, "Benthora", QString::fromStdString(text));
}

bool TDialogHooks::Input(QWidget* parent, const QString& caption, const QString& prompt, QString& text) const {
  if (InputText) return InputText(caption, prompt, text);
  const std::optional<QString> answer = boxes::Input(parent, caption, prompt, text);
  // A cancelled box leaves the preset in text as it was.
  if (answer) text = *answer;
  return answer.has_value();
}
