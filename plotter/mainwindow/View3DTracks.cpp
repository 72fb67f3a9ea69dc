// Boat and net track recording in the main window: the start and stop actions, the track thread
// and its codes, the two growing lines, the limit dialog and the track colours.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <cmath>

#include "Common/components/ColourMenuItems.h"
#include "Common/database/DbSvcDM.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/Shapes.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/TimerDialog.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/TrackLines.h"

using namespace tracks;

namespace {

// The colour is an integer with red in the lowest byte, then green, then blue, and -1 counts as
// white. 0x8000 therefore gives red 0, green 128/255 (about 0.5) and blue 0; alpha is fixed at
// opaque.
void setColour(float* dst, int32_t colour) {
  const uint32_t c = uint32_t(colour == -1 ? 0xFFFFFF : colour);
  dst[0] = float(c & 0xFF) / 255.f;
  dst[1] = float((c >> 8) & 0xFF) / 255.f;
  dst[2] = float((c >> 16) & 0xFF) / 255.f;
  dst[3] = 1;
}

// Splits the integer the same way as setColour, so a menu swatch matches the line drawn in the
// scene.
QColor qcolour(int32_t colour) {
  const uint32_t c = uint32_t(colour == -1 ? 0xFFFFFF : colour);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// A click on a lamp opens the track menu.
class TLampClick : public QObject {
public:
  // The lamp is passed as the parent, so Qt deletes the filter together with the lamp it watches.
  TLampClick(QObject* parent, std::function<void(QPoint)> f) : QObject(parent), f_(std::move(f)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      f_(static_cast<QMouseEvent*>(e)->position().toPoint());
      // A press ends here and does not reach the lamp itself; other events pass through.
      return true;
    }
    return false;
  }

private:
  std::function<void(QPoint)> f_;
};

// The texts also serve as keys: trackCleared hands ClosePleaseWait the same string that
// ShowPleaseWait was given.
const char* const kSavingBoat = "Saving boat trackline please wait...";
const char* const kSavingNet = "Saving net trackline please wait...";

}  // namespace

void TView3Dfrm::buildTrackControls() {
  actTrackBoat->setShortcut(Qt::Key_F9);
  actTrackNet->setShortcut(Qt::Key_F10);
  actTrackNet->setEnabled(false);  // the net display enables it
  connect(actTrackBoat, &QAction::triggered, this, [this] { actTrackBoatExecute(); });
  connect(actTrackNet, &QAction::triggered, this, [this] { actTrackNetExecute(); });

  ppmTrackLines = new QMenu(this);
  ppmTrackLines->setObjectName("ppmTrackLines");
  ppmTrackLines->addAction(actTrackBoat);
  mnuTrackBoat = actTrackBoat;
  ppmTrackLines->addAction(actTrackNet);
  QMenu* colours = ppmTrackLines->addMenu("Default Colours  ");
  mnuTrackBoatColour = colours->addAction("Track Boat...");
  mnuTrackBoatColour->setObjectName("mnuTrackBoatColour");
  mnuTrackNetColour = colours->addAction("Track Net...");
  mnuTrackNetColour->setObjectName("mnuTrackNetColour");
  connect(mnuTrackBoatColour, &QAction::triggered, this, [this] { mnuTrackBoatColourClick(); });
  connect(mnuTrackNetColour, &QAction::triggered, this, [this] { mnuTrackNetColourClick(); });
  TColourMenuItems::Install(colours);
  // The swatches are set when the submenu opens, because the colours in settings_ can change in
  // between, through the colour dialog or the Apply...TrackDetails methods.
  connect(colours, &QMenu::aboutToShow, this, [this] {
    TColourMenuItems::SetItemColour(mnuTrackBoatColour, qcolour(settings_.BoatTrackColour));
    TColourMenuItems::SetItemColour(mnuTrackNetColour, qcolour(settings_.NetTrackColour));
  });
  btnTracking->setToolTip("Boat or Net tracking");
  connect(btnTracking, &QToolButton::clicked, this,
          [this] { ppmTrackLines->popup(btnTracking->mapToGlobal(QPoint(0, btnTracking->height()))); });
  for (QFrame* lamp : {shpBoatTracking, shpNetTracking}) {
    lamp->installEventFilter(new TLampClick(lamp, [this](QPoint at) {
      const QPoint g = shpBoatTracking->mapToGlobal(at);
      ppmTrackLines->popup(QPoint(g.x() - 20, g.y() + pnlTools->height() - 10));
    }));
    setLamp(lamp, false);
  }
  // The track core holds its own copy of the selected plot, with -2 when the entry carries no
  // number. Before the track object exists there is nothing to update; TrackCommand reads the
  // combo box itself when it makes one.
  connect(cbxPlots, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!trackLines_) return;
    bool ok = false;
    const int plot = cbxPlots->currentData().toInt(&ok);
    trackLines_->Core().SelectedPlot = ok ? plot : -2;
  });
}

void TView3Dfrm::setLamp(QFrame* lamp, bool recording) {
  lamp->setStyleSheet(QString("background-color: %1; border-radius: 5px; border: 1px solid black;")
                          .arg(recording ? "#00ff00" : "#ff0000"));
  // The property keeps the state readable as a plain bool, without taking the style sheet apart.
  lamp->setProperty("recording", recording);
}

bool TView3Dfrm::TrackThreadBusy() const { return trackLines_ && trackLines_->Running(); }

void TView3Dfrm::TrackSetClosing() {
  if (trackLines_) trackLines_->SetClosing(true);
}

void TView3Dfrm::SetTrackNetSource(int netSystem, bool netDisplayOn) {
  if (!trackLines_) return;
  trackLines_->NetSystem = netSystem;
  trackLines_->NetDisplayOn = netDisplayOn;
}

void TView3Dfrm::SetNetFix(bool netDisplayOn, double lat, double lon, double depth) {
  if (trackLines_) trackLines_->NetFix.Set(netDisplayOn, lat, lon, depth);
}

// Requests to the track thread pass through here. For the boat 4 starts, 7 saves, 8 discards and 9
// empties the drawn line; the net uses the same codes plus 10; 1 terminates the thread. The first
// command other than 1 makes the track object. Starting, saving and discarding just change a state
// in the core; the thread's answers come back later as codes to WMTrackLines.
void TView3Dfrm::TrackCommand(int command) {
  if (command == 1) {
    if (trackLines_) trackLines_->Terminate();
    return;
  }
  if (!trackLines_) {
    // Codes come back as queued calls on this window's thread; a code the thread waits for is
    // answered once handled.
    auto deliver = [this](const TTrackLines::TEvent& ev, std::function<void()> handled) {
      QMetaObject::invokeMethod(
          this,
          [this, ev, handled] {
            // A save result is taken from the event itself; the same codes passed straight to
            // WMTrackLines read it from the core instead.
            if (ev.Code == kBoatSaved || ev.Code == kNetSaved) {
              TrackSaved(ev.Saved);
            } else {
              WMTrackLines(ev.Code);
            }
            if (handled) handled();
          },
          Qt::QueuedConnection);
    };
    auto error = [this](const std::string& text) {
      // Errors are queued as well, since a message box has to be opened on the window's thread;
      // the text is copied into the call.
      QMetaObject::invokeMethod(this, [this, text] { hooks_.ShowMessage(text); }, Qt::QueuedConnection);
    };
    trackLines_ = std::make_unique<TTrackLines>(dm_ ? dm_->DatabaseName() : std::string(), deliver, error);
    TTrackCore& core = trackLines_->Core();
    // The core is reset and filled before Start, so the thread finds the distance, colours and
    // plot in place when it begins to run.
    core.Reset();
    core.TrackMetres = settings_.TrackMetres;
    core.BoatTrackColour = settings_.BoatTrackColour;
    core.NetTrackColour = settings_.NetTrackColour;
    bool ok = false;
    const int plot = cbxPlots->currentData().toInt(&ok);
    core.SelectedPlot = ok ? plot : -2;
    trackLines_->Start();
    for (auto [line, marker, colour] : {std::tuple{BoatTrackLine, frtBoatStart, settings_.BoatTrackColour},
                                        std::tuple{NetTrackLine, frtNetStart, settings_.NetTrackColour}}) {
      setColour(line->LineColor, colour);
      setColour(marker->Material.FrontDiffuse, colour);
      line->LinePattern = 0xFFFF;
      line->LineWidth = float(settings_.TrackWidth);
      line->Nodes.clear();
    }
  }
  TTrackCore& core = trackLines_->Core();
  switch (command) {
    case 4:
      // Move takes the expected state and the wanted one. Colours and lamp change when it reports
      // success, so a second start during a recording leaves the running line as it is.
      if (core.Boat.Move(kIdle, kStart)) {
        setColour(BoatTrackLine->LineColor, core.BoatTrackColour.load());
        setColour(frtBoatStart->Material.FrontDiffuse, core.BoatTrackColour.load());
        setLamp(shpBoatTracking, true);
      }
      break;
    // The user may stop before the thread has taken up the start, so a track still in kStart can
    // be saved as well as one in kRecording.
    case 7: core.Boat.Move(kRecording, kSave) || core.Boat.Move(kStart, kSave); break;
    case 8: core.Boat.Move(kRecording, kClear) || core.Boat.Move(kStart, kClear); break;
    case 9: BoatTrackLine->Nodes.clear(); break;
    case 14:
      if (core.Net.Move(kIdle, kStart)) {
        setColour(NetTrackLine->LineColor, core.NetTrackColour.load());
        setColour(frtNetStart->Material.FrontDiffuse, core.NetTrackColour.load());
        setLamp(shpNetTracking, true);
      }
      break;
    case 17: core.Net.Move(kRecording, kSave) || core.Net.Move(kStart, kSave); break;
    case 18: core.Net.Move(kRecording, kClear) || core.Net.Move(kStart, kClear); break;
    case 19: NetTrackLine->Nodes.clear(); break;
  }
}

void TView3Dfrm::actTrackBoatExecute() {
  // A checkable action has already changed its mark when triggered arrives: checked means a track
  // was just asked for, unchecked that it was just ended. Answering no discards the points; it
  // does not carry on recording.
  if (actTrackBoat->isChecked()) {
    TrackCommand(4);
    return;
  }
  TrackCommand(hooks_.AskYesNo("Do you wish to save your boat track line?") ? 7 : 8);
  actTrackBoat->setEnabled(false);  // until the track is cleared
}

void TView3Dfrm::actTrackNetExecute() {
  if (actTrackNet->isChecked()) {
    TrackCommand(14);
    return;
  }
  TrackCommand(hooks_.AskYesNo("Do you wish to save your net track line?") ? 17 : 18);
  // Keeps a new start from the menu away while the thread is still saving or clearing;
  // trackCleared decides when the action can be used again.
  actTrackNet->setEnabled(false);
}

void TView3Dfrm::StopBoatTrack() {
  // For ending the track from somewhere other than its menu entry: the mark is still set here, and
  // trackCleared takes it off. Without a mark there is nothing to stop and no question is asked.
  if (!actTrackBoat->isChecked()) return;
  TrackCommand(hooks_.AskYesNo("Do you wish to save your boat track line?") ? 7 : 8);
}

void TView3Dfrm::StopNetTrack() {
  if (!actTrackNet->isChecked()) return;
  TrackCommand(hooks_.AskYesNo("Do you wish to save your net track line?") ? 17 : 18);
}

// The thread's codes arrive as queued calls, so this runs on the window's thread and may touch
// scene objects and widgets directly.
void TView3Dfrm::WMTrackLines(int code) {
  if (!trackLines_) return;
  TTrackCore& core = trackLines_->Core();
  switch (code) {
    case kNetPoint: RedrawNetTrack(); break;
    case kBoatPoint: RedrawBoatTrack(); break;
    case kNetSaveBegins: ShowPleaseWait(kSavingNet); break;
    case kBoatSaveBegins: ShowPleaseWait(kSavingBoat); break;
    case kNetCleared: trackCleared(false); break;
    case kBoatCleared: trackCleared(true); break;
    case kNetDropped: trackLimit(false); break;
    case kBoatDropped: trackLimit(true); break;
    case kNetSaved:
    case kBoatSaved:
      TrackSaved(code == kBoatSaved ? core.SavedBoat() : core.SavedNet());
      break;
    case 1000:
      if (auto* apply = findChild<QToolButton*>("btnApply")) apply->click();
      break;
    case kAfterJumps:
      RefreshLines(false);  // the live tracks with them
      break;
  }
}

// Puts one track back to idle once the thread is done with it. The order matters: while the state
// is kCleared, redrawTrack refuses to fill the line again and a start is not accepted. The Move to
// kIdle comes last, so a new track cannot begin before the line is empty and the action reset.
void TView3Dfrm::trackCleared(bool boat) {
  TLiveTrack& t = boat ? trackLines_->Core().Boat : trackLines_->Core().Net;
  ClosePleaseWait(boat ? kSavingBoat : kSavingNet);
  const int state = t.State.load();
  if (state == kIdle || state == kCleared) setLamp(boat ? shpBoatTracking : shpNetTracking, false);
  TrackCommand(boat ? 9 : 19);
  (boat ? BoatTrackLine : NetTrackLine)->Visible = false;
  QAction* action = boat ? actTrackBoat : actTrackNet;
  action->setChecked(false);
  // A net placed from the boat stays without a track while Follow Boat is off.
  action->setEnabled(boat || chkFollow->isChecked() || !netPlacedFromBoat());
  t.Move(kCleared, kIdle);
}

void TView3Dfrm::trackLimit(bool boat) {
  TLiveTrack& t = boat ? trackLines_->Core().Boat : trackLines_->Core().Net;
  TGLLines* line = boat ? BoatTrackLine : NetTrackLine;
  // The line follows the list first, so a dialog that stays up a while never leaves it a point
  // out of step.
  redrawTrack(boat);
  // LimitState 1 means the limit is reached but not yet asked about. The first dropped point turns
  // it to 2 and asks; the next one finds 2 and goes straight to the colour. The change comes
  // before the dialog opens, because its event loop can deliver further dropped codes meanwhile.
  const bool ask = t.Update([](TMarkRecord& r) {
    if (r.LimitState != 1) return false;
    r.LimitState = 2;
    return true;
  });
  if (ask && AskTrackLimit(boat ? 0 : 1)) {
    (boat ? actTrackBoat : actTrackNet)->setChecked(false);
    return;
  }
  // Reached when the track goes on, whether the user has just been asked or was asked earlier. The
  // half-strength green marks a line that is losing its oldest points.
  setColour(line->LineColor, 0x8000);
}

// Track 0 is the boat, another number the net. Returns true when the track was ended here, saved
// for result 6 or discarded for 7; with another result recording goes on.
bool TView3Dfrm::AskTrackLimit(int track) {
  int result = 1;
  // A function set here replaces the dialog and must return the same result codes.
  if (RunTrackLimitDialog) {
    result = RunTrackLimitDialog(track);
  } else {
    TdlgTimerDialog dlg(track, this);
    result = dlg.exec();
  }
  const bool boat = track == 0;
  if (result == 6) {
    (boat ? actTrackBoat : actTrackNet)->setChecked(false);
    // setChecked does not emit triggered, so the menu handler does not run and its yes/no question
    // is not asked on top of the dialog.
    TrackCommand(boat ? 7 : 17);
    return true;
  }
  if (result == 7) {
    (boat ? actTrackBoat : actTrackNet)->setChecked(false);
    TrackCommand(boat ? 8 : 18);
    return true;
  }
  return false;
}

void TView3Dfrm::RedrawBoatTrack() { redrawTrack(true); }
void TView3Dfrm::RedrawNetTrack() { redrawTrack(false); }

// The line mirrors the list: it holds the track's points from sequence `first` on, so points
// dropped at the front go from the line's front and only points not yet drawn are added.
void TView3Dfrm::redrawTrack(bool boat) {
  // No point can be placed without ready height data or during a resolution change. Returning
  // loses nothing: the points stay in the list, and the next call adds whatever the line still
  // lacks.
  if (!trackLines_ || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady || mapResolutionChanging_) return;
  TLiveTrack& t = boat ? trackLines_->Core().Boat : trackLines_->Core().Net;
  if (!t.Record().OnPlotter || t.State.load() == kCleared) return;
  TGLLines* line = boat ? BoatTrackLine : NetTrackLine;
  uint64_t& first = boat ? boatLineFirst_ : netLineFirst_;
  const TVector3f s = TerrainRenderer1->Scale();
  // The lock is held to the end, so the points and the dropped count belong together while the
  // line is compared with them.
  auto locked = t.Points.Lock();
  const auto& pts = locked.Points();
  const uint64_t dropped = locked.Dropped();
  // The line is rebuilt when it is empty or cannot be a stretch of this list: it starts after the
  // list's first point or ends beyond its last, as after a restart of the list.
  if (line->Nodes.empty() || first > dropped || first + line->Nodes.size() > dropped + pts.size()) {
    line->Nodes.clear();
    first = dropped;
  } else if (first < dropped) {
    // Example: first 0 with 100 nodes, 10 points dropped and 95 left. Ten nodes go from the front,
    // 90 stay, first becomes 10, and the loop below adds points 90 to 94.
    const size_t n = std::min<size_t>(line->Nodes.size(), size_t(dropped - first));
    line->Nodes.erase(line->Nodes.begin(), line->Nodes.begin() + long(n));
    first = dropped;
  }
  for (size_t i = line->Nodes.size(); i < pts.size(); ++i) {
    const TTrackPoint& p = pts[i];
    double gx = 0, gy = 0;
    // The pass stops at a point that cannot be placed. Skipping it would break the match between
    // node index and point index; the next call resumes at this same point.
    if (!vesselGrid(p.Lat, p.Lon, gx, gy)) return;
    const float bed = terrainSceneHeight(gx, gy);
    // The track floats 5 metres above the bed. The net is drawn at its own depth unless that is
    // lower: at 30 metres over a bed of 32, the floor of 27 metres wins.
    float y = bed + depthToSceneHeight(5);
    if (!boat) y = std::max(-depthToSceneHeight(p.Depth), y);
    const TVector3f at{float(-gx * s.x), y, float(gy * s.y)};
    // The first point becomes the line's position, where its child, the start marker, sits too;
    // later nodes are offsets from it. Nodes dropped at the front do not move that origin, so the
    // remaining offsets stay valid.
    if (line->Nodes.empty()) {
      line->SetPosition(at);
      line->Nodes.push_back({0, 0, 0});
      line->Visible = true;
    } else {
      line->Nodes.push_back(at - line->Position());
    }
  }
}

// Empties the drawing but not the recorded points, so a later redrawTrack builds the line again
// from the list.
void TView3Dfrm::hideLiveTrackLines() {
  for (TGLLines* line : {BoatTrackLine, NetTrackLine})
    if (line) {
      line->Visible = false;
      line->Nodes.clear();
    }
}

void TView3Dfrm::RefreshLiveTracks() {
  if (!trackLines_ || !hds_) return;
  const TBQXBitmapHDS::TExtent e = hds_->WindowExtent();
  for (bool boat : {true, false}) {
    TLiveTrack& t = boat ? trackLines_->Core().Boat : trackLines_->Core().Net;
    if (t.State.load() != kRecording) continue;
    const TMarkRecord r = t.Record();
    const bool inside = IsInsideLoadedArea(r.Lat, r.Lon, e.South, e.North, e.West, e.East) ||
                        IsInsideLoadedArea(r.LastLat, r.LastLon, e.South, e.North, e.West, e.East);
    TGLLines* line = boat ? BoatTrackLine : NetTrackLine;
    // Old nodes were placed on the previous window's grid and heights, so the line is emptied and
    // built anew for the present window.
    line->Nodes.clear();
    // OnPlotter has to be set before redrawTrack, which returns at once for a track that is off
    // the plotter.
    t.Update([inside](TMarkRecord& rec) { rec.OnPlotter = inside ? 1 : 0; });
    line->Visible = inside;
    if (inside) redrawTrack(boat);
  }
}

void TView3Dfrm::mnuTrackBoatColourClick() {
  int32_t colour = settings_.BoatTrackColour;
  // A cancelled dialog leaves the setting, the stored profile value and the core untouched.
  if (!chooseColour(colour)) return;
  settings_.BoatTrackColour = colour;
  uORV_Functions::WriteProfileValue("BoatTrackColour", "i", colour);
  if (trackLines_) trackLines_->Core().BoatTrackColour = colour;  // from the next start
}

void TView3Dfrm::mnuTrackNetColourClick() {
  int32_t colour = settings_.NetTrackColour;
  if (!chooseColour(colour)) return;
  settings_.NetTrackColour = colour;
  uORV_Functions::WriteProfileValue("NetTrackColour", "i", colour);
  if (trackLines_) trackLines_->Core().NetTrackColour = colour;
}

void TView3Dfrm::ApplyBoatTrackDetails(int colour, const std::string& text) {
  if (!trackLines_) return;
  // Unlike the menu's colour choice, this also changes the record of the current track and
  // recolours its line and marker at once.
  trackLines_->Core().Boat.Update([&](TMarkRecord& r) {
    r.Colour = colour;
    r.Desc = text;
  });
  settings_.BoatTrackColour = colour;
  trackLines_->Core().BoatTrackColour = colour;
  setColour(BoatTrackLine->LineColor, colour);
  setColour(frtBoatStart->Material.FrontDiffuse, colour);
}

void TView3Dfrm::ApplyNetTrackDetails(int colour, const std::string& text) {
  if (!trackLines_) return;
  trackLines_->Core().Net.Update([&](TMarkRecord& r) {
    r.Colour = colour;
    r.Desc = text;
  });
  // The setting and the core's copy change together, so the next start, which colours the line
  // from the core, keeps this colour.
  settings_.NetTrackColour = colour;
  trackLines_->Core().NetTrackColour = colour;
  setColour(NetTrackLine->LineColor, colour);
  setColour(frtNetStart->Material.FrontDiffuse, colour);
}
