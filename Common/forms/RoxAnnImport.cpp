/*
 * Lets the user pick a RoxAnn palette file and a vessel name, and transfers the file to the
 * destination folder under a name derived from the vessel. Editing the vessel name refreshes the
 * read-only file name, and the button hands source, folder and name to
 * rhpalette::TransferRoxAnnPalette. The folder is read from the text of lblDest, so the caller
 * must fill that label before the user presses the button.
 */
#include "Common/forms/RoxAnnImport.h"

#include <QFileDialog>
#include <QGridLayout>

#include "Common/exchange/RHPalette2D.h"

TfrmRoxAnnImport::TfrmRoxAnnImport(TUserDialogs dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(std::move(dialogs)) {
  setObjectName("frmRoxAnnImport");
  setWindowTitle("Move RoxAnn 2D palette");
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel("Locate RoxAnn 2D palette", this), 0, 0);
  fileRoxann = new QLineEdit(this);
  fileRoxann->setObjectName("fileRoxann");
  fileRoxann->setMinimumWidth(320);
  btnBrowse = new QPushButton("...", this);
  btnBrowse->setObjectName("btnBrowse");
  g->addWidget(fileRoxann, 0, 1);
  g->addWidget(btnBrowse, 0, 2);
  g->addWidget(new QLabel("Vessel name", this), 1, 0);
  txtVesselName = new QLineEdit("VesselA", this);
  txtVesselName->setObjectName("txtVesselName");
  g->addWidget(txtVesselName, 1, 1);
  g->addWidget(new QLabel("Save as", this), 2, 0);
  txtFileName = new QLineEdit(this);
  txtFileName->setObjectName("txtFileName");
  txtFileName->setReadOnly(true);
  g->addWidget(txtFileName, 2, 1);
  g->addWidget(new QLabel("Move file to", this), 3, 0);
  lblDest = new QLabel(this);
  lblDest->setObjectName("lblDest");
  g->addWidget(lblDest, 3, 1, 1, 2);
  butImport = new QPushButton("Move file", this);
  butImport->setObjectName("butImport");
  g->addWidget(butImport, 4, 1, 1, 2, Qt::AlignRight);

  connect(txtVesselName, &QLineEdit::textChanged, this, [this] { txtVesselNameChange(); });
  connect(butImport, &QPushButton::clicked, this, [this] { butImportClick(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] {
    // sourceFolder_ is read at each click, so SetSourceFolder may be called after construction.
    const QString name = QFileDialog::getOpenFileName(this, "Import RoxAnn 2D palette", sourceFolder_,
                                                      "Benthora 2D palettes (*.rhd *.rh);;All files (*)");
    // Cancelling the file dialog gives an empty name, which must not wipe the path already
    // entered.
    if (!name.isEmpty()) fileRoxann->setText(name);
  });
  // The preset vessel name was set before its signal was connected, so the first file name has to
  // be worked out by hand.
  txtVesselNameChange();
}

void TfrmRoxAnnImport::txtVesselNameChange() {
  txtFileName->setText(QString::fromStdString(rhpalette::RoxAnnFileName(txtVesselName->text().toStdString())));
}

// An empty reason means success. The dialog closes either way: a failure is shown first and then
// reported to the caller as Rejected, so a retry needs the dialog to be opened again.
void TfrmRoxAnnImport::butImportClick() {
  const std::string why = rhpalette::TransferRoxAnnPalette(
      fileRoxann->text().trimmed().toStdString(), lblDest->text().toStdString(), txtFileName->text().toStdString());
  if (!why.empty()) dialogs_.Message(QString::fromStdString(why), windowTitle());
  done(why.empty() ? QDialog::Accepted : QDialog::Rejected);
}
