/*
 * Turns the panel's questions and notices into modal message boxes, which pass through one local
 * helper that fixes the window title. The text entry goes straight to the shared input box
 * instead.
 */
#include "instrumenthub/panel/HubDialogs.h"

#include "Common/components/MessageBoxes.h"

namespace hub {

namespace {

// Returns the button that ended the box, so the askers can compare it with Yes.
QMessageBox::StandardButton Box(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault) {
  return boxes::Show(owner, icon, "ORVKeelby3D", text, buttons, byDefault);
}

}  // namespace

bool TQtHubDialogs::AskWarning(QWidget* owner, const QString& text) {
  // No is the default button, and any result other than Yes counts as a refusal.
  return Box(owner, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TQtHubDialogs::AskInformation(QWidget* owner, const QString& text) {
  return Box(owner, QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TQtHubDialogs::Inform(QWidget* owner, const QString& text) {
  Box(owner, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void TQtHubDialogs::Warn(QWidget* owner, const QString& text) {
  Box(owner, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

std::optional<QString> TQtHubDialogs::Input(QWidget* owner, const QString& title, const QString& prompt,
                                            bool secret) {
  // The entry starts out empty; secret only hides the typed characters.
  return boxes::Input(owner, title, prompt, QString(), secret ? QLineEdit::Password : QLineEdit::Normal);
}

}  // namespace hub
