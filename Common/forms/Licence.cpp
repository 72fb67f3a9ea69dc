/*
 * Shows the disclaimer in two forms of one dialog. In the first, the check box starts from the
 * stored setting and agreeing writes it back; after SetReadOnly the dialog is only a text with an
 * Ok button and writes nothing. SetUpAboutBox ties the second form to an about box's disclaimer
 * button.
 */
#include "Common/forms/Licence.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Common/forms/ORVAboutBox.h"
#include "Common/settings/LicenceSetting.h"

namespace {
// Added to the text by the constructor and cut out again by SetReadOnly, which needs the very same
// characters to find it.
const char* const kAgreeLine = "\n\nClick \"I Agree\" to accept these terms and start Benthora.";
}

TdlgLicence::TdlgLicence(QWidget* parent) : QDialog(parent, Qt::WindowStaysOnTopHint) {
  setObjectName("dlgLicence");
  setWindowTitle("DISCLAIMER");
  resize(520, 380);
  auto* v = new QVBoxLayout(this);
  lblDISCLAIMER = new QLabel("Please read the disclaimer below.", this);
  lblDISCLAIMER->setObjectName("lblDISCLAIMER");
  v->addWidget(lblDISCLAIMER);
  memo = new QPlainTextEdit(this);
  memo->setObjectName("memo");
  memo->setReadOnly(true);
  memo->setPlainText(
      QString("Benthora is a fishing aid. It is not a navigation system and must not be used for navigation.\n\n"
      "The sea bed it shows is built from this vessel's own soundings, from other vessels' data and from public "
      "relief grids. Soundings carry errors of the sounder, of the position and of the tide; areas without "
      "soundings are filled in by calculation and may hide shoals, wrecks and other dangers.\n\n"
      "Always keep a proper lookout and use the official charts and the vessel's navigation equipment. The makers "
      "of Benthora accept no liability for loss or damage to vessels, gear or catch arising from its use." +
      QString(kAgreeLine)));
  v->addWidget(memo);
  chkLicRead = new QCheckBox("Do not show this again at startup", this);
  chkLicRead->setObjectName("chkLicRead");
  v->addWidget(chkLicRead);
  auto* buttons = new QHBoxLayout;
  btnLOk = new QPushButton("I Agree", this);
  btnLOk->setObjectName("btnLOk");
  btnLOk->setDefault(true);
  btnLCancel = new QPushButton("Disagree", this);
  btnLCancel->setObjectName("btnLCancel");
  buttons->addStretch(1);
  buttons->addWidget(btnLOk);
  buttons->addWidget(btnLCancel);
  v->addLayout(buttons);
  connect(btnLOk, &QPushButton::clicked, this, [this] { btnLOkClick(); });
  connect(btnLCancel, &QPushButton::clicked, this, [this] { btnLCancelClick(); });
  chkLicRead->setChecked(uORV_Functions::LicenceRead());
}

// There is no way back to the first form: readOnly_ is not reset, and the agree line is gone from
// the memo.
void TdlgLicence::SetReadOnly() {
  readOnly_ = true;
  btnLOk->setText("Ok");
  btnLCancel->hide();
  chkLicRead->hide();
  lblDISCLAIMER->setText("Disclaimer accepted by user");
  memo->setPlainText(memo->toPlainText().remove(kAgreeLine));
}

// An unticked box is stored too, so agreeing with the box cleared turns an earlier true setting to
// false.
void TdlgLicence::btnLOkClick() {
  if (!readOnly_) uORV_Functions::SetLicenceRead(chkLicRead->isChecked());
  done(QDialog::Accepted);
}

// The box keeps the function for its button; each run builds a new dialog on the stack, and exec()
// waits until that dialog is closed.
void SetUpAboutBox(TdlgORVAboutBox& box, const QString& productName) {
  box.SetProductName(productName);
  box.SetDisclaimer([](QWidget* owner) {
    TdlgLicence licence(owner);
    licence.SetReadOnly();
    licence.exec();
  });
}

// Leaves the stored setting untouched; the refusal shows only in the Rejected result.
void TdlgLicence::btnLCancelClick() { done(QDialog::Rejected); }
