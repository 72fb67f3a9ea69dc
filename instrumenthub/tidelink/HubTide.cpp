/*
 * Connects the tide calculation to the main tide form: it adds the readouts and the lookup and
 * graph pages, and hooks into the form's timers and menu. Most actions follow one path:
 * ReadSettings copies the form's settings into the tide control, the control starts, stops or
 * updates, and ShowLabels copies its results back to the form. Both pages share the one tide
 * control, so a lookup also changes what the graph page sees. The form and the link are held by
 * reference and must outlive this object, whose destructor takes its hooks out of the form.
 */
#include "instrumenthub/tidelink/HubTide.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "Common/components/MessageBoxes.h"
#include "Common/components/OnScreenKeyboard.h"
#include "Common/settings/uORV_Functions.h"
#include "instrumenthub/tide/TideStations.h"
#include "instrumenthub/tideforms/Graph.h"
#include "instrumenthub/tideforms/LookupLL.h"

namespace hub {

namespace {

// "0.0#####": at least one decimal, at most six.
QString LookupText(double v) {
  // Prints six decimals and then drops trailing zeros, but never the one right after the point:
  // 51.500000 becomes "51.5" and 50.000000 becomes "50.0".
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return QString::fromStdString(s);
}

}  // namespace

THubTide::THubTide(TfrmTideMain& form, TideControl::ITideLink& link,
                   hubtide::TideEngineSources sources, const std::string& installFolder)
    : form_(form), link_(link), tide_(link, std::move(sources)) {
  ShowMessage = [this](const QString& m) { boxes::Inform(&form_, "ORVKeelby", m); };

  // The readouts of the "Current Tide" page.
  AddReadout("grpStatus", "");
  AddReadout("lblTideEngine", "Tide engine:");
  AddReadout("lblTideStation", "Station:");
  AddReadout("lblCurrentTide", "Tide (m):");
  AddReadout("lblLastUpdate", "Last update:");
  AddReadout("lblTimeUsed", "Time used:");
  AddReadout("lblTideSpeed", "Stream speed:");
  AddReadout("lblTideDir", "Stream direction:");
  AddReadout("lblBoatLat", "Latitude:");
  AddReadout("lblBoatLong", "Longitude:");
  AddReadout("lblWarning", "")->setStyleSheet("color: red");
  if (auto* current = form_.pgcTide->widget(0)) {
    auto* refresh = new QPushButton("Refresh Tide", current);
    refresh->setObjectName("btnRefreshTide");
    if (auto* f = qobject_cast<QFormLayout*>(current->layout())) f->addRow(refresh);
    QObject::connect(refresh, &QPushButton::clicked, [this] { Update(); });
  }

  // The "Lookup" and "Graph" pages.
  const auto tabIndex = [this](const char* name) {
    // Pages are found by object name, so their order does not matter, except for the readouts,
    // which go on the page at index 0.
    for (int i = 0; i < form_.pgcTide->count(); ++i)
      if (form_.pgcTide->widget(i)->objectName() == name) return i;
    return -1;
  };
  QWidget* tabLookup = form_.pgcTide->widget(tabIndex("tabLookup"));
  QWidget* tabGraph = form_.pgcTide->widget(tabIndex("tabGraph"));
  lookup_ = new TfrmLookup(tide_, hubtide::StationFolder(installFolder), tabLookup);
  (new QVBoxLayout(tabLookup))->addWidget(lookup_);
  graph_ = new TfrmTideGraph(tide_, {}, tabGraph);
  (new QVBoxLayout(tabGraph))->addWidget(graph_);
  // The page calls this object's ShowMessage at the moment of the message, so replacing that later
  // also redirects the messages of the pages.
  lookup_->ShowMessage = [this](const QString& m) { ShowMessage(m); };
  lookup_->ShowOnScreenKeyboard = [this] { components::ShowOnScreenKeyboard(lookup_); };
  // The first showing of the lookup page starts from the hub's last own position.
  QObject::connect(form_.pgcTide, &QTabWidget::currentChanged, [this, tabLookup](int) {
    if (form_.pgcTide->currentWidget() != tabLookup || lookupShown_) return;
    // Set before the position is read, so a failed read is not tried again. Later showings keep
    // what the user typed.
    lookupShown_ = true;
    double lat = 0, lon = 0;
    if (!link_.ReadPosition(lat, lon)) return;
    // The link may give longitudes from 0 to 360 east, while the lookup takes west as negative:
    // 358.5 becomes -1.5.
    if (lon > 180) lon -= 360;
    lookup_->edtBoatLat->setText(QString::number(lat, 'f', 4));
    lookup_->edtBoatLong->setText(QString::number(lon, 'f', 4));
  });
  lookup_->ShowGraphPage = [this, tabGraph] { form_.pgcTide->setCurrentWidget(tabGraph); };
  lookup_->ShowCurrentTidePage = [this] { form_.pgcTide->setCurrentIndex(0); };
  // The name goes to the visible edit, the settings object and then the store. ReadSettings takes
  // it from the settings object, so without that step the next update would return to the old
  // station.
  lookup_->StoreStationToUse = [this](const std::string& name) {
    form_.Control<QLineEdit>("edtStationToUse")->setText(QString::fromStdString(name));
    form_.Settings().SetString("Tide", "StationToUse", name);
    form_.Settings().Write("Tide", "StationToUse");
  };
  graph_->ShowMessage = [this](const QString& m) { ShowMessage(m); };
  // Showing the graph page reloads it.
  QObject::connect(form_.pgcTide, &QTabWidget::currentChanged, [this, tabGraph](int) {
    // The visibility test avoids engine work when the tab changes while the form itself is not on
    // screen.
    if (form_.pgcTide->currentWidget() == tabGraph && graph_->isVisible()) {
      graph_->LoadStations();
      graph_->DrawGraph();
    }
  });

  // The form's timers and menu reach the tide here.
  form_.OnTideRunning = [this](bool on) {
    // Settings are read before the start, so that the tide begins with the form's present values.
    ReadSettings();
    if (on) tide_.StartTide();
    else tide_.StopTide();
    ShowLabels();
  };
  form_.OnTideTick = [this] {
    // The form's timer may tick while the tide is stopped; such ticks are ignored.
    if (tide_.TideRunning) Update();
  };
  // A handler already in place is kept and called first, because assigning the hook would
  // otherwise drop it.
  auto previousStatus = form_.OnStatusTick;
  form_.OnStatusTick = [this, previousStatus] {
    if (previousStatus) previousStatus();
    // Reading the settings at each status tick lets changes on the form take effect without a
    // restart of the tide.
    ReadSettings();
    tide_.StatusTimerTick();
    ShowLabels();
  };
  form_.OnTideGraph = [this] { TideGraphClick(); };
  if (auto* set = form_.Control<QPushButton>("btnSet"))
    QObject::connect(set, &QPushButton::clicked, [this, tabLookup] { btnSetClick(tabLookup); });

  // The form applied the profile before these hooks were in place.
  tide_.LookupRange = link_.ReadStationRange();
  if (link_.ReadUseTide() != 0) {
    ReadSettings();
    tide_.StartTide();
  } else {
    tide_.TideActive = tide_.TideRunning = false;
  }
  ShowLabels();
}

THubTide::~THubTide() {
  // The hooks capture this object, and the form can go on ticking after it is gone, so they are
  // emptied first.
  form_.OnTideRunning = nullptr;
  form_.OnTideTick = nullptr;
  form_.OnStatusTick = nullptr;
  form_.OnTideGraph = nullptr;
  // Both pages refer to tide_, a member that is destroyed after this body, so they are deleted
  // while it still exists. Qt takes a deleted child out of its parent, so the tab does not delete
  // it again.
  delete lookup_;
  delete graph_;
}

QLabel* THubTide::AddReadout(const char* name, const QString& caption) {
  QWidget* current = form_.pgcTide->widget(0);
  auto* label = new QLabel(current);
  label->setObjectName(name);
  if (auto* f = qobject_cast<QFormLayout*>(current->layout())) {
    // A readout without a caption takes the whole row.
    if (caption.isEmpty()) f->addRow(label);
    else f->addRow(caption, label);
  }
  return label;
}

void THubTide::ReadSettings() {
  // The source is optional; without it the control keeps the GPS time it has.
  if (GpsUtcSource) tide_.GpsUtc = GpsUtcSource();
  auto& s = form_.Settings();
  auto& t = tide_.Settings;
  t.TideEngine = s.Int("Tide", "TideEngine");
  t.AutoStation = s.Bool("Tide", "AutoStation");
  t.StationToUse = s.String("Tide", "StationToUse");
  // Set to 0 first, so that a text stoi rejects does not leave the earlier offset in force. "-15"
  // gives -15, "12.5" gives 12, and an empty text throws and leaves 0.
  t.TideOffsetMinutes = 0;
  try {
    t.TideOffsetMinutes = std::stoi(s.String("Tide", "TideOffset"));
  } catch (const std::exception&) {
    // an unreadable offset is no offset
  }
  // The datum is the edit's text at the moment of the update.
  if (auto* datum = form_.Control<QLineEdit>("edtDatum")) t.TideDatum = datum->text().toStdString();
  t.TideDataFile = s.String("Tide", "TideDataFile");
  t.SecondHarmonicFile = s.String("Tide", "TideDataFile2");
  t.TideCompute = s.Int("Tide", "TideCompute");
  if (auto* show = form_.Control<QCheckBox>("chkDisplayExceptions"))
    t.DisplayHiddenExceptions = show->isChecked();
}

// The routine update of the timer and the refresh button. Labels are shown even when no tide was
// found, so that the warning and status also reach the form.
void THubTide::Update() {
  ReadSettings();
  tide_.GetTide(false, false);
  ShowLabels();
}

void THubTide::ShowLabels() {
  const auto& l = tide_.Labels;
  const auto set = [this](const char* name, const std::string& text) {
    // A label the form does not have is skipped without an error.
    if (auto* label = form_.Control<QLabel>(name)) label->setText(QString::fromStdString(text));
  };
  set("lblWarning", l.lblWarning);
  set("lblCurrentTide", l.lblCurrentTide);
  set("lblTideStation", l.lblTideStation);
  // An empty range is not copied, so the label keeps its last text, unlike the others, which are
  // blanked.
  if (!l.lblStationRange.empty()) set("lblStationRange", l.lblStationRange);
  set("LblLastTide", l.LblLastTide);
  set("lblLastUpdate", l.lblLastUpdate);
  set("lblTimeUsed", l.lblTimeUsed);
  set("lblTideDir", l.lblTideDir);
  set("lblTideSpeed", l.lblTideSpeed);
  set("lblBoatLat", l.lblBoatLat);
  set("lblBoatLong", l.lblBoatLong);
  set("lblTideEngine", TideControl::TTideControl::EngineCaption(tide_.Settings.TideEngine));
  form_.SetDialogTide(l.DialogTide);
  // Start and Stop set the box (and the menu checks) without running its handler.
  if (form_.TideRunning() != tide_.TideRunning) form_.ShowTideRunning(tide_.TideRunning);
  if (auto* status = form_.Control<QLabel>("grpStatus")) {
    status->setText(QString::fromStdString(l.grpStatus));
    status->setStyleSheet(l.grpStatusColor == TideControl::kGreen ? "color: green" : "color: red");
  }
  if (!l.Message.empty()) {
    ShowMessage(QString::fromStdString(l.Message));
    // Cleared once ShowMessage returns; otherwise the next status tick would show the same message
    // again.
    tide_.Labels.Message.clear();
  }
}

void THubTide::btnSetClick(QWidget* tabLookup) {
  ShowMessage("Use lookup function to select a range of stations. Then select a station from the "
              "station list and click [Set Default]");
  // The page is switched first because its first showing may write the link's position into the
  // edits. The boat position set next then wins, and the lookup runs with it.
  form_.pgcTide->setCurrentWidget(tabLookup);
  // Without a known boat position the lookup runs at 0, 0.
  const auto boat = tide_.BoatPosition.value_or(std::make_pair(0.0, 0.0));
  lookup_->edtBoatLat->setText(QString::number(boat.first, 'f', 4));
  lookup_->edtBoatLong->setText(QString::number(boat.second, 'f', 4));
  lookup_->btnLLClick();
}

void THubTide::TideGraphClick() {
  double lat = 0, lon = 0;
  // A latitude or longitude of exactly 0 counts as no position.
  if (!link_.ReadPosition(lat, lon) || lat == 0 || lon == 0) {
    ShowMessage("No lat Long provided by Keelby.");
    return;
  }
  if (lon > 180) lon -= 360;
  tide_.LookupLat = LookupText(lat).toStdString();
  tide_.LookupLong = LookupText(lon).toStdString();
  // False marks the time as local, which NowLocal gives, so the graph request looks up the tide
  // for this moment.
  tide_.SetLookupTime(false, tide_.NowLocal());
  ReadSettings();
  const bool found = tide_.GetTide(true, true);
  // Called before the result is tested, so it runs even when no station was found.
  form_.mnuideAdjustmentClick();
  if (!found) {
    ShowMessage("No tide station found or invalid latitude and longitude.");
    return;
  }
  for (int i = 0; i < form_.pgcTide->count(); ++i)
    if (form_.pgcTide->widget(i)->objectName() == "tabGraph") form_.pgcTide->setCurrentIndex(i);
  // Changing the tab reloads the graph through currentChanged, but that signal is not sent when
  // the graph page is already the current one, so it is reloaded here as well.
  graph_->LoadStations();
  graph_->DrawGraph();
}

}  // namespace hub
