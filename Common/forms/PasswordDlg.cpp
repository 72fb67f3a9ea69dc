/*
 * Asks for an export password and keeps the dialog open until the text is acceptable or the user
 * cancels. Ask sets the prompt, runs the dialog modally and returns the text. OK goes through
 * btnOKClick, which lets PasswordDialogRule judge the text and calls accept only when the rule
 * returns no message.
 */
#include "Common/forms/PasswordDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Common/components/OnScreenKeyboard.h"
#include "Common/settings/uORV_Functions.h"

namespace {

QPushButton* Button(const char* name, const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  return b;
}

QLabel* Label(const char* name, const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  return l;
}

std::string Trimmed(const std::string& s) {
  // The cast to unsigned char matters: bytes of UTF-8 letters are above 127 and would compare as
  // negative, thus as blanks, where char is signed.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

// The length is counted without outer blanks: "  abc  " has 7 characters but counts as 3 and is
// refused.
std::string PasswordDialogRule(const std::string& typed) {
  const size_t n = Trimmed(typed).size();
  if (n == 0 || (n >= 6 && n <= static_cast<size_t>(kPasswordMaxLength))) return {};
  return kPasswordLength;
}

TfrmPassword::TfrmPassword(TUserDialogs& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
  setObjectName("frmPassword");
  setWindowTitle("Export Protection");
  lblLabel = Label("lblLabel");
  lblMsg = Label("lblMsg", "Leave blank and click Ok to set no password required.");
  txtPassword = new QLineEdit;
  txtPassword->setObjectName("txtPassword");
  txtPassword->setMaxLength(kPasswordMaxLength);
  txtPassword->setEchoMode(QLineEdit::Password);
  btnOk = Button("btnOk", "OK");
  btnOk->setDefault(true);
  btnCancel = Button("btnCancel", "Cancel");
  btnKeyboard = Button("btnKeyboard", "Virtual Keyboard");
  // The widgets were made without a parent; adding them to this dialog's layouts makes the dialog
  // their owner.
  auto* l = new QVBoxLayout(this);
  l->addWidget(lblLabel);
  l->addWidget(txtPassword);
  l->addWidget(lblMsg);
  auto* b = new QHBoxLayout;
  b->addWidget(btnKeyboard);
  b->addStretch();
  b->addWidget(btnOk);
  b->addWidget(btnCancel);
  l->addLayout(b);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(txtPassword, &QLineEdit::returnPressed, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnKeyboard, &QPushButton::clicked, this, [this] {
    components::ShowOnScreenKeyboard(this);
    if (txtPassword->isEnabled() && txtPassword->isVisible()) txtPassword->setFocus();
  });
  resize(380, 150);
}

void TfrmPassword::btnOKClick() {
  const std::string why = PasswordDialogRule(GetPassword());
  if (!why.empty()) {
    dialogs_.Message(QString::fromStdString(why), "");
    return;
  }
  accept();
}

std::optional<std::string> TfrmPassword::Ask(const std::string& prompt, bool showNote) {
  lblLabel->setText(QString::fromStdString(prompt));
  lblMsg->setVisible(showNote);
  txtPassword->clear();
  txtPassword->setFocus();
  // No value means Cancel, which callers must tell apart from an empty string, the accepted blank
  // password.
  if (exec() != QDialog::Accepted) return std::nullopt;
  return GetPassword();
}
