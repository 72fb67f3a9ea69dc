#pragma once
// TfrmRoxAnnImport: copies a RoxAnn roughness/hardness palette under the vessel's own name
// ("<vessel>_Roxann.rh") into a destination folder that the caller sets.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Common/forms/UserDialogs.h"

class TfrmRoxAnnImport : public QDialog {
 public:
  explicit TfrmRoxAnnImport(TUserDialogs dialogs, QWidget* parent = nullptr);

  // Where the browse dialog starts.
  void SetSourceFolder(const QString& folder) { sourceFolder_ = folder; }
  void txtVesselNameChange();
  void butImportClick();

  QLineEdit* fileRoxann;
  QPushButton* btnBrowse;
  QLineEdit *txtVesselName, *txtFileName;
  QLabel* lblDest;
  QPushButton* butImport;

 private:
  TUserDialogs dialogs_;
  QString sourceFolder_;
};
