#include "plotter/vessel/DialogHooks.h"

#include <QInputDialog>
#include <QMessageBox>

bool TDialogHooks::Ask(QWidget* parent, const std::string& text) const {
  if (AskYesNo) return AskYesNo(text);
  return QMessageBox::information(parent, "Benthora", QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void TDialogHooks::Show(QWidget* parent, const std::string& text) const {
  if (ShowMessage) return ShowMessage(text);
  QMessageBox::information(parent, "Benthora", QString::fromStdString(text));
}

bool TDialogHooks::Input(QWidget* parent, const QString& caption, const QString& prompt, QString& text) const {
  if (InputText) return InputText(caption, prompt, text);
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
  if (ok) text = answer;
  return ok;
}
