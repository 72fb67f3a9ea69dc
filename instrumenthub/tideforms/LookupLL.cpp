/*
 * Checks a typed position and range, runs a tide update for it and offers the stations found for
 * further use. btnLLClick does the work: it stores the inputs in the shared tide control, calls
 * GetTide and fills the results box and the station list from what the control then holds. The
 * graph button repeats that lookup first, while the default and new-station buttons work on the
 * line selected in the list. What lies outside the page goes through replaceable callbacks, each
 * with a default so that the page also works alone.
 */
#include "instrumenthub/tideforms/LookupLL.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "Common/components/MessageBoxes.h"
#include "instrumenthub/tide/TideStations.h"
#include "instrumenthub/tideforms/NewStation.h"

namespace {
const char* const kHelp =
    "Enter a position in decimal degrees (e.g. -42.5) or in degrees and decimal minutes "
    "(e.g. -42 30), negative for south and west, a range in metres, a date and a time, then "
    "click Lookup.";
}

TfrmLookup::TfrmLookup(TideControl::TTideControl& tide, std::string stationFolder, QWidget* parent)
    : QWidget(parent), tide_(tide), folder_(std::move(stationFolder)) {
  setObjectName("frmLookup");
  ShowMessage = [this](const QString& m) { boxes::Inform(this, windowTitle(), m); };
  Beep = [] { QApplication::beep(); };
  ShowGraphPage = [] {};
  ShowCurrentTidePage = [] {};
  StoreStationToUse = [](const std::string&) {};
  ShowOnScreenKeyboard = [] {};
  // The form lives on the stack and exec() blocks until it is closed, so its fields need not
  // outlive this call. folder_ is where the station file will be written.
  OpenNewStation = [this](const QString& existing, const QString& name, const QString& lat,
                          const QString& lon) {
    TfrmNewStation form(folder_, this);
    form.Setup(existing, name, lat, lon, "");
    form.exec();
  };

  edtBoatLat = new QLineEdit("0", this);
  edtBoatLat->setObjectName("edtBoatLat");
  edtBoatLong = new QLineEdit("0", this);
  edtBoatLong->setObjectName("edtBoatLong");
  // This is only a first value; showEvent replaces it with the control's LookupRange.
  edtRange = new QLineEdit("40000", this);
  edtRange->setObjectName("edtRange");
  dtDate = new QDateEdit(this);
  dtDate->setObjectName("dtDate");
  dtDate->setDisplayFormat("dd/MM/yyyy");
  dtTime = new QTimeEdit(this);
  dtTime->setObjectName("dtTime");
  dtTime->setDisplayFormat("HH:mm:ss");
  dtDate->setDate(QDate::currentDate());
  dtTime->setTime(QTime::currentTime());
  chkLocalDT = new QCheckBox("local time tick, else its GMT time", this);
  chkLocalDT->setObjectName("chkLocalDT");
  chkLocalDT->setChecked(true);
  mnoResults = new QPlainTextEdit(kHelp, this);
  mnoResults->setObjectName("mnoResults");
  mnoResults->setReadOnly(true);
  cbxUseStation = new QComboBox(this);
  cbxUseStation->setObjectName("cbxUseStation");
  auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  auto* btnLL = button("btnLL", "Lookup");
  auto* butGraph = button("butGraph", "Graph");
  auto* btnDefault = button("btnDefault", "Set as default station");
  btnNewStation = button("btnNewStation", "Create New Station");
  // Stays disabled until btnLLClick has got past its input checks, since the new station takes its
  // position from the values stored there.
  btnNewStation->setEnabled(false);
  QPushButton* keys[3];
  for (int i = 0; i < 3; ++i) {
    keys[i] = button(("btnKeyboard" + std::to_string(i + 1)).c_str(), "...");
    // The loop index is captured by value because it is gone when the click comes. Tags run from 1
    // to 3: button 0 passes 1, which Button1Click takes as the latitude.
    connect(keys[i], &QPushButton::clicked, this, [this, i] { Button1Click(i + 1); });
  }

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel("Latitude", this), 0, 0);
  grid->addWidget(edtBoatLat, 0, 1);
  grid->addWidget(keys[0], 0, 2);
  grid->addWidget(new QLabel("Longitude", this), 1, 0);
  grid->addWidget(edtBoatLong, 1, 1);
  grid->addWidget(keys[1], 1, 2);
  grid->addWidget(new QLabel("Range (m)", this), 2, 0);
  grid->addWidget(edtRange, 2, 1);
  grid->addWidget(keys[2], 2, 2);
  grid->addWidget(dtDate, 3, 0);
  grid->addWidget(dtTime, 3, 1);
  grid->addWidget(chkLocalDT, 4, 0, 1, 3);
  grid->addWidget(btnLL, 5, 0);
  grid->addWidget(butGraph, 5, 1);
  grid->addWidget(mnoResults, 6, 0, 1, 3);
  grid->addWidget(cbxUseStation, 7, 0, 1, 3);
  grid->addWidget(btnDefault, 8, 0);
  grid->addWidget(btnNewStation, 8, 1);

  connect(btnLL, &QPushButton::clicked, this, [this] { btnLLClick(); });
  connect(butGraph, &QPushButton::clicked, this, [this] { butGraphClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnNewStation, &QPushButton::clicked, this, [this] { btnNewStationClick(); });
}

// Each showing sets the date and time to now and the range to the last one accepted, so values
// typed earlier are replaced. The position is left as it was and selected, ready to be typed over.
void TfrmLookup::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const QDateTime now = QDateTime::currentDateTime();
  dtDate->setDate(now.date());
  dtTime->setTime(now.time());
  edtRange->setText(QString::number(tide_.LookupRange));
  edtBoatLat->selectAll();
  edtBoatLat->setFocus();
}

void TfrmLookup::btnLLClick() {
  // Cleared before the checks, so that a refused input leaves it false and butGraphClick does not
  // go on to the graph with an older result.
  LookupOK = false;
  mnoResults->clear();
  const auto in = TideStations::CheckLookup(edtBoatLat->text().toStdString(),
                                            edtBoatLong->text().toStdString(),
                                            edtRange->text().toStdString());
  if (!in.ok) {
    // A bad range beeps, shows a message and takes the focus; any other bad input is only reported
    // in the results box. In both cases the control's lookup values stay unchanged.
    if (in.focusRange) {
      Beep();
      ShowMessage(QString::fromStdString(in.message));
      edtRange->setFocus();
    } else {
      mnoResults->appendPlainText(QString::fromStdString(in.message));
    }
    return;
  }
  // The range outlives this lookup, as showEvent reads it back. The position is stored as text, in
  // the form CheckLookup returned it.
  tide_.LookupRange = in.range;
  tide_.LookupLat = in.latText;
  tide_.LookupLong = in.lonText;
  const QDate d = dtDate->date();
  const QTime t = dtTime->time();
  // The first argument is true when the typed time is GMT, so the box, which is ticked for local
  // time, is negated. It must be set before GetTide.
  tide_.SetLookupTime(!chkLocalDT->isChecked(),
                      DateTimeFunctions::EncodeDateTime(d.year(), d.month(), d.day(), t.hour(),
                                                        t.minute(), t.second()));
  LookupOK = tide_.GetTide(true, true);
  // The message is shown whether or not the update succeeded, as LookupOK comes from GetTide
  // alone.
  if (!tide_.Labels.Message.empty()) {
    if (tide_.Labels.Beep) Beep();
    ShowMessage(QString::fromStdString(tide_.Labels.Message));
  }
  QStringList lines;
  for (const auto& l : tide_.Results) lines << QString::fromStdString(l);
  mnoResults->setPlainText(lines.join('\n'));
  // When no stations are listed, the entries of the previous lookup stay in the box.
  if (!tide_.Stations.empty()) {
    cbxUseStation->clear();
    for (const auto& s : tide_.Stations) cbxUseStation->addItem(QString::fromStdString(s));
  }
  btnNewStation->setEnabled(true);
  if (cbxUseStation->count() > 0) cbxUseStation->setCurrentIndex(0);
}

void TfrmLookup::butGraphClick() {
  // The lookup is run again so that the graph matches what is typed now and not an earlier click.
  btnLLClick();
  if (LookupOK) ShowGraphPage();
  else ShowMessage("please enter valid latitude and longitude to graph");
}

void TfrmLookup::btnDefaultClick() {
  // The index is -1 while the list is empty, so before a first lookup the button does nothing.
  if (cbxUseStation->currentIndex() < 0) return;
  const std::string name =
      TideStations::DefaultStationFromLine(cbxUseStation->currentText().toStdString());
  if (name.empty()) return;
  // The setting is changed in memory for the next update, and the callback stores it. Both are
  // needed where the host reloads the settings from its store before updating, or the old station
  // would come back.
  tide_.Settings.StationToUse = name;
  StoreStationToUse(name);
  ShowCurrentTidePage();
}

void TfrmLookup::btnNewStationClick() {
  const QString existing = QString::fromStdString(TideStations::DefaultStationFromLine(
                                                      cbxUseStation->currentText().toStdString()))
                               .trimmed();
  // The position is that of the stored lookup, not of the edits, so later typing has no effect
  // until Lookup is clicked again.
  OpenNewStation(existing, "Enter new station name here", QString::fromStdString(tide_.LookupLat),
                 QString::fromStdString(tide_.LookupLong));
}

void TfrmLookup::Button1Click(int tag) {
  // The focus is set after the keyboard is shown, so that the chosen edit ends up with it. Any
  // other tag only shows the keyboard.
  ShowOnScreenKeyboard();
  if (tag == 1) edtBoatLat->setFocus();
  else if (tag == 2) edtBoatLong->setFocus();
  else if (tag == 3) edtRange->setFocus();
}
