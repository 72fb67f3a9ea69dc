// The main window's links to the rest of the suite: the status lights of the hub, the logging
// service, the database server and the incoming data; "Record Data" and the suite-wide logging
// word; the logging service's mode check; the ten-minute system tick (restart marker, backup
// reminder); the navigator's go-to; the start of the other programs.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QThread>
#include <QToolButton>
#include <filesystem>

#include "Common/components/ORVLED.h"
#include "Common/database/DbSvcDM.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/system/Process.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/dialogs/PlotterHost.h"
#include "plotter/frame/FrameLights.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using namespace uORV_Functions;

namespace {
const std::string kLoggerService = uORV_Functions::kLoggerServiceName;
const char kDatabaseService[] = "FirebirdServerDefaultInstance";
// A lit light is green; the position light is lit blue while fixes are refused or missing.
const QColor kLightOn(0, 200, 0), kLightWarning(0, 0, 255);

// The parent widget owns the light through Qt, so the raw pointers kept in TView3DLinks need no
// delete. A light starts unlit; the first refresh then counts as a change if its source is up.
TORVLED* led(QWidget* parent, const char* name, const char* hint) {
  auto* l = new TORVLED(parent);
  l->setObjectName(name);
  l->SetColorOn(kLightOn);
  l->SetColorOff(QColor(220, 0, 0));
  l->SetStatus(false);
  l->setToolTip(hint);
  return l;
}

// Busy cursor while a service is polled.
struct BusyCursor {
  // Qt stacks override cursors, so each one set needs its own restore. The destructor gives it
  // back on an early return or an exception too.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

// Dereferences links_ without a test, so it may be called only after buildLinkControls has run.
TView3DLinks& TView3Dfrm::Links() const { return *links_; }

// Creates links_ and the controls it points to. The tool panels, the menus, tmrSystem and live_
// must exist before the call, because they are used here unchecked.
void TView3Dfrm::buildLinkControls() {
  links_ = std::make_unique<TView3DLinks>();
  TView3DLinks& K = *links_;
  K.panStatus = new QWidget(pnlTools);
  K.panStatus->setObjectName("panStatus");
  auto* row = new QHBoxLayout(K.panStatus);
  row->setContentsMargins(2, 0, 2, 0);
  row->setSpacing(3);
  K.ledKeelby = led(K.panStatus, "ledKeelby", "ORVKeelby");
  K.ledBrineDBLog = led(K.panStatus, "ledBrineDBLog", "BrineDBLog");
  K.ledFirebird = led(K.panStatus, "ledFirebird", "Database Server");
  K.ledGPS = led(K.panStatus, "ledGPS", "Incoming GPS status");
  K.ledDepth = led(K.panStatus, "ledDepth", "Incoming sounder status");
  K.ledRH = led(K.panStatus, "ledRH", "Incoming roughness or hardness status");
  for (TORVLED* l : {K.ledKeelby, K.ledBrineDBLog, K.ledFirebird, K.ledGPS, K.ledDepth, K.ledRH}) row->addWidget(l);
  if (auto* tools = pnlTools->findChild<QHBoxLayout*>("toolsRow")) {
    // Places the lights just right of the Record Data box: with the box at index 3 they go in at
    // 4. Without a box they go to the end of the row; a box outside this layout gives -1 + 1 = 0,
    // the front.
    const int at = live_->chkRecordData ? tools->indexOf(live_->chkRecordData) + 1 : tools->count();
    tools->insertWidget(at, K.panStatus);
  }
  // toggled also fires when code changes the box, not just on a user's click; SyncRecordDataBox
  // relies on that.
  if (live_->chkRecordData) connect(live_->chkRecordData, &QCheckBox::toggled, this, [this] { chkRecordDataClick(); });

  K.mnuDataMaintenance = mnuSystem->addMenu("Data Maintenance");
  K.mnuDataMaintenance->setObjectName("mnuDataMaintenance");
  auto add = [this](QMenu* m, const char* name, const char* caption, links::TProgramCommand c) {
    QAction* a = m->addAction(caption);
    a->setObjectName(name);
    // The command is captured by value because the connection outlives this call of add.
    connect(a, &QAction::triggered, this, [this, c] { RunProgram(c); });
    return a;
  };
  K.mnuBackup = add(K.mnuDataMaintenance, "mnuBackup", "Backup Database", links::TProgramCommand::Backup);
  K.mnuRestore = add(K.mnuDataMaintenance, "mnuRestore", "Restore Database", links::TProgramCommand::Restore);
  K.ValidateDatabase1 =
      add(K.mnuDataMaintenance, "ValidateDatabase1", "Validate Database", links::TProgramCommand::Validate);
  K.mnuGridWright = add(mnuTools, "mnuGridWright", "Grid Wright", links::TProgramCommand::GridWright);
  K.actBoatPainter = add(mnuTools, "actBoatPainter", "Boat Model Editor", links::TProgramCommand::BoatPainter);
  K.btnNavigator = new QToolButton(pnlLeftToolbar);
  K.btnNavigator->setObjectName("btnNavigator");
  K.btnNavigator->setText("Navigator");
  if (auto* left = qobject_cast<QVBoxLayout*>(pnlLeftToolbar->layout())) left->addWidget(K.btnNavigator);
  connect(K.btnNavigator, &QToolButton::clicked, this, [this] { RunProgram(links::TProgramCommand::Navigator); });

  // Connects the timer without starting it; FormShow does that at its end.
  connect(tmrSystem, &QTimer::timeout, this, [this] { tmrSystemTimer(); });
  buildPlotterLinks();
}

// ---- lights

void TView3Dfrm::SetLight(TORVLED* l, bool on) {
  // Accepts a null light, and leaves one alone that already shows the wanted state.
  if (l && l->Status() != on) l->SetStatus(on);
}

// Polls the two services and the hub. It does nothing before the controls are built, so the show
// event may call it at any time.
void TView3Dfrm::RefreshServiceLights() {
  if (!links_) return;
  TView3DLinks& K = *links_;
  SetLight(K.ledBrineDBLog, uService::GetServiceState(kLoggerService) == 4);
  // Must be read before the next line changes the light: the pair of old and new state is what
  // reveals a server that has come back.
  const bool wasOn = K.ledFirebird->Status();
  SetLight(K.ledFirebird, uService::GetServiceState(kDatabaseService) == 4);
  // Off to on is the trigger, so a server that stays up causes no reconnect at each poll. The
  // height source must be ready and a database module present, otherwise the change passes without
  // one.
  if (!wasOn && K.ledFirebird->Status() && hds_ && hds_->State() == TBQXBitmapHDS::kStateReady && dm_) {
    // The server came back: a fresh attachment instead of one that died with it.
    try {
      // The old attachment goes first. If either call throws, the failure is logged and the window
      // carries on.
      dm_->Disconnect();
      dm_->Connect();
    } catch (const std::exception& e) {
      uORV_Classes::WriteBootLog(std::string("Reconnect to the database failed: ") + e.what(), true);
    }
  }
  // Stays false if the lookup throws, so a hub that cannot be looked for is shown as not running.
  bool hub = false;
  try {
    hub = winmsg::IsProgramRunning("orvkeelby3d");
  } catch (const std::exception&) {
  }
  SetLight(K.ledKeelby, hub);
  ShowTideInfo();
}

namespace {
void applyHint(TORVLED* l, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (l->toolTip() != t) l->setToolTip(t);
}
}  // namespace

// A light whose Set flag is off keeps its state, but both hints are written regardless. Callers
// test links_ first, as it is dereferenced here.
void TView3Dfrm::applyDataLights(const links::TDataLights& r) {
  TView3DLinks& K = *links_;
  if (r.Gps.Set) SetLight(K.ledGPS, r.Gps.On);
  if (r.Depth.Set) SetLight(K.ledDepth, r.Depth.On);
  applyHint(K.ledGPS, r.GpsHint);
  applyHint(K.ledDepth, r.SounderHint);
}

void TView3Dfrm::UpdateDataLights(uint16_t status, bool following, bool suspended, double depth) {
  if (links_) applyDataLights(links::UpdateDataLights(status, following, suspended, depth));
}

// Applies the three parts of a change independently: colour, status and hint. Colour comes before
// status, so a light that is switched on by the same change lights up in its new colour at once.
void TView3Dfrm::applyLight(TORVLED* l, const frame::TLightChange& c) {
  if (!l) return;
  using C = frame::TLightChange::TOnColour;
  if (c.OnColour != C::Keep) {
    // Whatever is neither Keep nor Warning gives the normal green.
    const QColor on = c.OnColour == C::Warning ? kLightWarning : kLightOn;
    if (l->ColorOn() != on) {
      l->SetColorOn(on);
      if (l->Status()) l->Redraw();  // the light shows a new colour only when drawn again
    }
  }
  if (c.SetStatus) SetLight(l, c.On);
  if (c.SetHint) applyHint(l, c.Hint);
}

// Acts only while EnableRH is off. linksFrameStep updates this light only while it is on, so the
// two do not overwrite each other.
void TView3Dfrm::ShowSeafloorLightDisabled() {
  if (links_ && !settings_.EnableRH) applyLight(links_->ledRH, frame::SeafloorLightDisabled());
}

void TView3Dfrm::ShowDataStatus(uint16_t status) {
  if (links_) applyDataLights(links::ShowDataStatus(status));
}

// Reads the vessel record itself and passes on its F1 word. With no live-data link or a failed
// read the lights stay as they are.
void TView3Dfrm::ShowDataStatus() {
  TVesselReading r;
  if (shipData_ && shipData_->ReadVesselRecord(r)) ShowDataStatus(r.F1);
}

// ---- Record Data

void TView3Dfrm::ShowLoggingState() {
  if (shipData_) SyncRecordDataBox(shipData_->RecordingSuspended());
}

void TView3Dfrm::SyncRecordDataBox(bool suspended) {
  QCheckBox* box = live_ ? live_->chkRecordData : nullptr;
  if (!box) return;
  // The box is the inverse of the suspended state, so equal values mean they disagree. Suspended =
  // true with a checked box unchecks it, and the handler then writes 1 to channel 16. The next
  // call finds them different and does nothing, so no loop arises.
  if (suspended == box->isChecked()) box->setChecked(!suspended);  // its handler writes the word back
}

void TView3Dfrm::chkRecordDataClick() {
  QCheckBox* box = live_->chkRecordData;
  // Channel 16 holds the inverse of the box: 0 when it is checked, 1 when it is not. Without a
  // live-data link only the caption on the scene changes.
  if (shipData_) shipData_->SetIntChannel(16, box->isChecked() ? 0 : 1);
  hudInfo->Text = box->isChecked() ? "Benthora 3D" : "Benthora 3D. Record Data is Off";
}

// ---- the logging service's mode

void TView3Dfrm::CheckLoggerMode() {
  try {
    TTideStatus s;
    if (!shipData_ || !shipData_->ReadTideStatus(s)) return;
    // A correct order leaves the question pending, so a mismatch that appears later can still be
    // asked about.
    if (links::LoggerOrderRight(BenthoraRecord.Inshore, s.PeanoLevel) || !links_->LoggerModeQuestionPending) return;
    // Cleared before asking: if frames run on while the question is open, a second call stops at
    // the test above. A "no" therefore also settles it.
    links_->LoggerModeQuestionPending = false;
    QApplication::beep();
    if (!hooks_.AskYesNo(links::LoggerModeQuestion(BenthoraRecord.Inshore))) return;
    BusyCursor busy;
    // Restarts the service only from state 4; in another state it is left alone, although the user
    // said yes.
    if (uService::GetServiceState(kLoggerService) == 4) {
      uService::StopServiceByName(kLoggerService);
      uService::StartServiceByName(kLoggerService);
    }
  } catch (...) {
  }
}

// ---- the system tick

void TView3Dfrm::tmrSystemTimer() {
  // The timer rests during the tick because the messages and the reminder below can keep it open
  // for long, and a new tick must not start inside it. Restart's destructor starts it again on
  // every way out, so the full interval counts from the end of the work.
  tmrSystem->stop();
  struct Restart {
    QTimer* t;
    ~Restart() { t->start(); }
  } restart{tmrSystem};
  try {
    const std::string marker = ConfigRecord.DataPath + "/RestartBrineDBLog.txt";
    // With an error code the test does not throw; a path that cannot be examined counts as no
    // marker.
    std::error_code ec;
    const bool exists = std::filesystem::exists(marker, ec);
    // Handed to Tick, which decides whether the marker is to be deleted. remove returns false
    // without an error code when the file is already gone, hence the fallback text "not removed".
    auto remove = [&](std::string& error) {
      std::error_code rc;
      if (std::filesystem::remove(marker, rc)) return true;
      error = rc ? rc.message() : "not removed";
      return false;
    };
    const int days = BenthoraRecord.BackupReminder;
    std::optional<double> lastBackup;
    // With a reminder period of 0 or less the setting is not read and lastBackup stays empty.
    if (days > 0) {
      const TSettingValue v = ReadAllUsersValue("LastBackup", "d", TShipData::Now(), false);
      if (!std::holds_alternative<std::monostate>(v)) lastBackup = VarToFloat(v, TShipData::Now());
    }
    const double now = SystemClock ? SystemClock() : TShipData::Now();
    // Tick only decides; the result's fields are acted on below, in the order error, restart,
    // reminder.
    const links::TSystemTick::TResult r = links_->SystemTick.Tick(now, exists, remove, days, lastBackup);
    if (!r.MarkerError.empty()) {
      uORV_Classes::WriteBootLog(r.MarkerError, true);
      hooks_.ShowMessage(r.MarkerError);
    }
    if (r.RestartService) {
      // This scope ends before the reminder opens, so its dialog does not appear under a busy
      // cursor. The two-second pause blocks the window's thread.
      BusyCursor busy;
      uService::StopServiceByName(kLoggerService);
      QThread::msleep(2000);
      uService::StartServiceByName(kLoggerService);
    }
    if (r.ShowReminder) {
      QApplication::beep();
      ShowBackupReminder(r.DaysSinceBackup);
    }
  } catch (const std::exception& e) {
    uORV_Classes::WriteBootLog(std::string("System tick: ") + e.what(), true);
  }
}

void TView3Dfrm::ShowBackupReminder(int days) {
  int result = 5;
  // RunBackupReminder, when set, replaces the dialog and supplies the result in its place.
  if (RunBackupReminder) {
    result = RunBackupReminder(days);
  } else {
    TdlgBkTimerDialog dlg(this);
    dlg.lblBkText->setText(QString::fromStdString(BackupReminderText(days)));
    result = dlg.exec();
  }
  // Only result 6 starts the backup program; other results just end the reminder.
  if (result == 6) RunProgram(links::TProgramCommand::Backup);
}

// ---- the navigator

void TView3Dfrm::CheckNavigatorRequest() {
  if (!shipData_ || !live_) return;
  std::optional<links::TGoToRequest> g;
  // Goes on only if the exchange succeeded and also delivered a request.
  if (!links::ExchangeWithNavigator(*shipData_, live_->ShownLat, live_->ShownLon, g) || !g) return;
  // click() emits clicked as well as toggled, so the box's handlers run as for a user; setChecked
  // would emit toggled alone.
  if (chkFollow->isChecked()) chkFollow->click();
  // The request takes the path of a typed position: it fills the edit boxes, then
  // btnAcceptposClick reads them. All six must be set before that call.
  cbxN->setCurrentText(QString::fromStdString(g->NS));
  cbxE->setCurrentText(QString::fromStdString(g->EW));
  Lat_1->setText(QString::fromStdString(g->Lat1));
  Lat_2->setText(QString::fromStdString(g->Lat2));
  Long_1->setText(QString::fromStdString(g->Lon1));
  Long_2->setText(QString::fromStdString(g->Lon2));
  if (hooks_.ProcessMessages) hooks_.ProcessMessages();
  btnAcceptposClick();
  SyncPlotterPlots(true);
}

// ---- other programs

void TView3Dfrm::RunProgram(links::TProgramCommand command) {
  // Supplies the window's side of a program start as callbacks. They live in h on this stack frame
  // and serve for the length of the call.
  links::TLaunchHooks h;
  h.Start = StartProgram ? StartProgram : [](const std::string& path, const std::vector<std::string>& args) {
    // The argument list begins with the program's path, followed by its arguments. startDetached
    // returning 0 becomes true.
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::startDetached(argv) == 0;
  };
  h.Ask = [this](const std::string& q, bool yesNo) { return yesNo ? hooks_.AskYesNo(q) : hooks_.AskOkCancel(q); };
  h.Message = [this](const std::string& m) { hooks_.ShowMessage(m); };
  // Closing waits for the event loop, so RunProgramCommand and its callers return before
  // closeEvent runs FormClose. With this as the context the call is dropped if the window is gone
  // by then.
  h.CloseWindow = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
  links::RunProgramCommand(command, ConfigRecord.InstallPath + "/bin", ConfigRecord.Classic, h);
}

bool TView3Dfrm::ForcedWritesOn() { return DialogHost()->GetForcedWrites(); }

void TView3Dfrm::SetForcedWrites(bool on) {
  BusyCursor busy;
  DialogHost()->SetForcedWrites(on);
}

// ---- the frame's share

void TView3Dfrm::linksFrameStep(bool tick, bool following, const frame::TLiveResult& r) {
  // Later blocks may overwrite what earlier ones set, so their order matters: the position light
  // first, then the depth cases without a valid fix, and the accepted fix last.
  if (!links_) return;
  TView3DLinks& K = *links_;
  // Passes on whether the light is blue now, so the decision can depend on the warning already
  // shown.
  if (r.Read) applyLight(K.ledGPS, frame::PositionLight(r.Light, K.ledGPS->ColorOn() == kLightWarning));
  // Without records from the hub its status words stand still too: the sounder light may not go
  // on saying "good" for a depth that no longer comes.
  if (r.Read && r.Light == frame::TGpsLight::gpsNoData && live_->Feed.DepthStale()) {
    SetLight(K.ledDepth, false);
    applyHint(K.ledDepth, "No depth data. ");
  }
  // A record whose position the hub refused still brings the depth: the sounder light follows
  // its depth bits, as it does with a fix taken.
  if (r.Read && !r.Valid && r.Reading.Fresh && following) {
    // Clears the two lowest bits of F1 and keeps the rest: 23 (binary 10111) becomes 20 (10100).
    // Only the depth part of the result is used, so the position light keeps what was set above.
    const links::TDataLights d =
        links::UpdateDataLights(std::uint16_t(r.Reading.F1 & ~3u), true, r.Reading.RecordingSuspended, r.Reading.Depth);
    if (d.Depth.Set) SetLight(K.ledDepth, d.Depth.On);
    applyHint(K.ledDepth, d.SounderHint);
  }
  if (r.Valid && settings_.EnableRH) {
    const TVesselReading& v = r.Reading;
    // The light's present status goes in as well, since the outcome may depend on it.
    applyLight(K.ledRH, frame::SeafloorLight(v.F2, v.Roughness, v.Hardness, K.ledRH->Status()));
  }
  // Only a taken fix speaks for the data: a frame without a new one reads no status words, and
  // judging it would flicker the lights and hide the missing-fix warning above.
  if (r.Accepted && following) {
    UpdateDataLights(r.Reading.F1, true, r.Reading.RecordingSuspended, r.Reading.Depth);
    SyncRecordDataBox(r.Reading.RecordingSuspended);
  }
  if (tick) {
    if (!following) {
      // While the boat is not followed, the lights are judged once per tick from zero values
      // instead of a live reading.
      UpdateDataLights(0, false, false, 0);
      // Another program may switch logging while the boat is not followed.
      if (shipData_) SyncRecordDataBox(shipData_->RecordingSuspended());
    }
    if (BenthoraRecord.SharedMemoryVersion >= 2) SyncPlotterPlots(false);
    CheckPlotterCursor();
  }
  // Runs at each step, not just on a tick, so the plotter's objects are checked against the
  // present scene frame.
  keepPlotterObjectsInFrame();
  // Comes last because the check may open a question and restart a service; by then the step's
  // lights and plots are up to date.
  if (live_->ViewJumped) CheckLoggerMode();
}
