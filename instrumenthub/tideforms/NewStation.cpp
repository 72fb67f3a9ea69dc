/*
 * Collects a new station's name, position and offsets as plain text and hands them to
 * CreateStation, which writes the file. Setup fills in the first five fields and is called before
 * the dialog is shown; the offset fields start at values that change nothing. btnCreateClick
 * itself checks only for a blank name and reports other failures from the StationFileError thrown.
 * The dialog stays open after success and failure alike, so the user can correct a field or make
 * another station.
 */
#include "instrumenthub/tideforms/NewStation.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "Common/components/MessageBoxes.h"
#include "instrumenthub/tide/NewStation.h"

TfrmNewStation::TfrmNewStation(std::string stationFolder, QWidget* parent)
    : QDialog(parent), folder_(std::move(stationFolder)) {
  setObjectName("frmNewStation");
  setWindowTitle("New Tide Station");
  ShowMessage = [this](const QString& m) { boxes::Inform(this, windowTitle(), m); };
  Beep = [] { QApplication::beep(); };
  // Each edit gets the dialog as parent, which deletes it, so the public pointers are valid as
  // long as the dialog is.
  auto edit = [this](const char* name, const char* text) {
    auto* e = new QLineEdit(text, this);
    e->setObjectName(name);
    return e;
  };
  edtExisting = edit("edtExisting", "");
  edtNewName = edit("edtNewName", "");
  edtLatitude = edit("edtLatitude", "");
  edtLongitude = edit("edtLongitude", "");
  edtTimeZone = edit("edtTimeZone", "");
  // The defaults leave the reference tide as it is: a high water of 3.2 m times 1.0 plus 0.00
  // remains 3.2 m, at an unchanged time. Time offsets are in hours and minutes, so +1.30 means 1
  // hour 30 minutes.
  edtMaxTime = edit("edtMaxTime", "+0.00");
  edtMaxMultiply = edit("edtMaxMultiply", "1.0");
  edtMaxAdd = edit("edtMaxAdd", "+0.00");
  edtMinTime = edit("edtMinTime", "+0.00");
  edtMinMultiply = edit("edtMinMultiply", "1.0");
  edtMinAdd = edit("edtMinAdd", "+0.00");
  auto* form = new QFormLayout;
  form->addRow("Existing station", edtExisting);
  form->addRow("New station name", edtNewName);
  form->addRow("Latitude", edtLatitude);
  form->addRow("Longitude", edtLongitude);
  form->addRow("Time zone", edtTimeZone);
  form->addRow("High water time offset (h.mm)", edtMaxTime);
  form->addRow("High water multiplier", edtMaxMultiply);
  form->addRow("High water offset (m)", edtMaxAdd);
  form->addRow("Low water time offset (h.mm)", edtMinTime);
  form->addRow("Low water multiplier", edtMinMultiply);
  form->addRow("Low water offset (m)", edtMinAdd);
  auto* btnCreate = new QPushButton("Create Station", this);
  btnCreate->setObjectName("btnCreate");
  auto* btnClose = new QPushButton("Exit", this);
  btnClose->setObjectName("btnClose");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCreate);
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  connect(btnCreate, &QPushButton::clicked, this, [this] { btnCreateClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

// Leaves the six offset fields alone, so on a reused dialog they keep what was last typed.
void TfrmNewStation::Setup(const QString& existing, const QString& newName,
                           const QString& latitude, const QString& longitude,
                           const QString& timezone) {
  edtExisting->setText(existing);
  edtNewName->setText(newName);
  edtLatitude->setText(latitude);
  edtLongitude->setText(longitude);
  edtTimeZone->setText(timezone);
}

void TfrmNewStation::btnCreateClick() {
  NewStation::TSubordinateStation s;
  s.name = edtNewName->text().toStdString();
  // Only the test is trimmed: a name of blanks is refused, but otherwise the name goes on exactly
  // as typed, with any blanks around it.
  if (edtNewName->text().trimmed().isEmpty()) {
    Beep();
    ShowMessage("Enter new station name");
    edtNewName->setFocus();
    return;
  }
  // The fields are passed on as typed, with no number check at this point.
  s.latitude = edtLatitude->text().toStdString();
  s.longitude = edtLongitude->text().toStdString();
  s.timezone = edtTimeZone->text().toStdString();
  s.reference = edtExisting->text().toStdString();
  s.maxTimeAdd = edtMaxTime->text().toStdString();
  s.maxLevelMultiply = edtMaxMultiply->text().toStdString();
  s.maxLevelAdd = edtMaxAdd->text().toStdString();
  s.minTimeAdd = edtMinTime->text().toStdString();
  s.minLevelMultiply = edtMinMultiply->text().toStdString();
  s.minLevelAdd = edtMinAdd->text().toStdString();
  try {
    const std::string path = NewStation::CreateStation(folder_, s);
    ShowMessage("Offset file " + QString::fromStdString(path) +
                " created. Please restart ORVKeelby or reboot PC then select new tide station.");
  } catch (const NewStation::StationFileError& e) {
    // The exception's text goes to the user, and the fields keep their contents for another try.
    // Other exception types are not caught here.
    ShowMessage(QString::fromStdString(e.what()));
    edtNewName->setFocus();
  }
}
