#pragma once
// TdlgLicence: the disclaimer the plotter shows at its start, and the read-only form of it that the
// about boxes of the plotter and Gridwright open from their "Disclaimer Agreement" button.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TdlgORVAboutBox;

class TdlgLicence : public QDialog {
public:
  explicit TdlgLicence(QWidget* parent = nullptr);  // FormCreate: the check box from LicenceRead
  // The form the about box shows: already accepted, only "Ok"; nothing is written.
  void SetReadOnly();
  void btnLOkClick();
  void btnLCancelClick();
  QLabel* lblDISCLAIMER = nullptr;
  QPlainTextEdit* memo = nullptr;
  QCheckBox* chkLicRead = nullptr;
  QPushButton* btnLOk = nullptr;
  QPushButton* btnLCancel = nullptr;

private:
  bool readOnly_ = false;
};

// An about box with the product name and the disclaimer shown read-only (the plotter, Gridwright).
void SetUpAboutBox(TdlgORVAboutBox& box, const QString& productName);
