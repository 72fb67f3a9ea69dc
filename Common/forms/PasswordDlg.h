#pragma once
// TfrmPassword ("Export Protection"): the export password dialog of Quaymaster and Gridwright.
// The caller sets the prompt and whether the blank-password note shows; OK takes a blank text or
// one of 6 to 20 characters.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "Common/forms/UserDialogs.h"

inline constexpr const char* kPasswordLength = "Passwords must contain 6 to 20 characters";
inline constexpr int kPasswordMaxLength = 20;
// The dialog's OK: empty when the typed text may be taken (blank: no password wanted), else the
// message to show while the dialog stays.
std::string PasswordDialogRule(const std::string& typed);

class TfrmPassword : public QDialog {
 public:
  TfrmPassword(TUserDialogs& dialogs, QWidget* parent = nullptr);
  // Shows the dialog with its prompt; the typed text (not trimmed), none on Cancel.
  std::optional<std::string> Ask(const std::string& prompt, bool showNote);
  std::string GetPassword() const { return txtPassword->text().toStdString(); }
  void btnOKClick();

  QLabel *lblLabel, *lblMsg;
  QLineEdit* txtPassword;
  QPushButton *btnOk, *btnCancel, *btnKeyboard;

 private:
  TUserDialogs& dialogs_;
};
