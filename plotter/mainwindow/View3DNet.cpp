// The trawl net in the 3D view: the net dialog and the trawl window, the net model with its doors
// and cables, its place every frame for each net system, the search area of the terrain-matching
// estimate, and what is published for the track recorder, the chart plotter and the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "Common/components/IASciEdit.h"
#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/Shapes.h"
#include "plotter/frame/FrameMath.h"
#include "plotter/mainwindow/NetDlg.h"
#include "plotter/mainwindow/NetInfo.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DNet.h"
#include "plotter/mainwindow/XSection.h"
#include "plotter/vessel/TrackCore.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Thrown when no net position can be worked out from the sensor, and shown by UpdateNet once
// rather than in each frame.
const char* const kNoNetParameters = " no net parameters (sweep size) setup. See File|net parameters";

void setColour(float* c, float r, float g, float b, float a = 1) { c[0] = r, c[1] = g, c[2] = b, c[3] = a; }

// The two nodes are placeholders; placeDoorsAndPublish sets them from the door and the net's mouth
// in each placed frame. The line is not pickable, so clicks pass through it.
TGLLines* cable(TGLSceneObject* parent, const char* name) {
  auto* l = parent->AddNewChild<TGLLines>();
  l->Name = name;
  setColour(l->LineColor, 0, 0, 0);
  l->LineWidth = 1;
  l->Nodes = {{0, 0, 0}, {0, 0, 0}};
  l->Pickable = false;
  return l;
}

// Position and scale are starting values. LoadNetModel sets the scale from the model's size and
// placeDoorsAndPublish moves the doors apart and ahead.
TGLPlane* door(TGLSceneObject* parent, const char* name, float x, float zScale, float dirZ) {
  auto* d = parent->AddNewChild<TGLPlane>();
  d->Name = name;
  setColour(d->Material.FrontEmission, 0.557f, 0.137f, 0.137f);
  setColour(d->Material.FrontDiffuse, 0.557f, 0.137f, 0.137f);
  d->SetPosition(x, 0, 6);
  d->SetScale(0.1f, 0.3f, zScale);
  d->SetDirection({0.940f, 0, dirZ});
  return d;
}

// Keys on the wire-out spinner: '+', '-' and '=' are the 3D view's; any other restarts the
// two-second wait before the value is taken.
class TWireKeys : public QObject {
public:
  TWireKeys(QObject* parent, std::function<void()> restart) : QObject(parent), restart_(std::move(restart)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const QString t = static_cast<QKeyEvent*>(e)->text();
      if (t == "+" || t == "-" || t == "=") return true;
      restart_();
    }
    return QObject::eventFilter(o, e);
  }
private:
  std::function<void()> restart_;
};

// Initial great-circle bearing from the first point to the second, in degrees from north. Along
// the equator, a point one degree east gives 90; one degree west gives -90 from atan2 and is
// returned as 270.
double bearingDegrees(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kPi / 180, p2 = lat2 * kPi / 180, dl = (lon2 - lon1) * kPi / 180;
  const double y = std::sin(dl) * std::cos(p2), x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double b = std::atan2(y, x) * 180 / kPi;
  return b < 0 ? b + 360 : b;
}

std::string f1m(double metres) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1fm", metres);
  return b;
}

}  // namespace

TNetFrm* TView3Dfrm::NetDialog() const { return net_ ? net_->Dialog.data() : nullptr; }
TfrmNetInfo* TView3Dfrm::NetInfoWindow() const { return net_ ? net_->Info.data() : nullptr; }
// False before the net parts are built, so it may be asked at any time.
bool TView3Dfrm::NetDisplayOn() const { return net_ && net_->On; }

// Creates net_, which most net methods use without a test, so it has to run before them. The doors
// and cables hang under NetCube and move with it; the search area, the GLITINet sphere and the
// depth label stand at the scene's root, and the drift line goes with the boat.
void TView3Dfrm::buildNetParts() {
  net_ = std::make_shared<TNetDisplay>();
  TNetDisplay& N = *net_;
  N.PortDoor = door(NetCube, "Port_door", 2, 2.5f, -0.342f);
  N.StarboardDoor = door(NetCube, "StarBoard_Door", -2, 4, 0.342f);
  N.PortCable = cable(NetCube, "PortCable");
  N.PortCableLower = cable(NetCube, "PortCableLower");
  N.StarboardCable = cable(NetCube, "StarboardCable");
  N.StarboardCableLower = cable(NetCube, "StarboardCableLower");
  TGLSceneObject& root = GLScene1->Objects();
  N.GLSearchArea = root.AddNewChild<TGLPolygon>();
  N.GLSearchArea->Name = "GLSearchArea";
  setColour(N.GLSearchArea->Material.FrontDiffuse, 0.25f, 0.25f, 0.25f, 0.3f);
  N.GLSearchArea->Material.BlendingMode = TBlendingMode::bmTransparency;
  N.GLSearchArea->Material.FaceCulling = false;  // seen from above whichever way the arc runs
  N.GLSearchArea->Pickable = false;
  N.GLSearchArea->Visible = false;
  N.GLITINet = root.AddNewChild<TGLSphere>();
  N.GLITINet->Name = "GLITINet";
  N.GLITINet->Visible = false;
  N.DriftLine = BoatForm->AddNewChild<TGLLines>();
  N.DriftLine->Name = "DriftLine";
  N.DriftLine->Visible = false;
  setColour(N.DriftLine->LineColor, 1, 0.25f, 0);
  N.DriftLine->LinePattern = 0xCCCC;
  N.DriftLine->LineWidth = 3;
  N.DriftLine->Nodes = {{0, 0, 0}, {0, -2000, 0}};
  N.hudNetDepth = root.AddNewChild<TGLHUDText>();
  N.hudNetDepth->Name = "hudNetDepth";
  N.hudNetDepth->BitmapFont = GLWindowsBitmapFont3.get();
  N.hudNetDepth->Visible = false;
  for (TGLSceneObject* o : std::initializer_list<TGLSceneObject*>{N.PortDoor, N.StarboardDoor, N.PortCable, N.PortCableLower,
                                                                  N.StarboardCable, N.StarboardCableLower})
    o->Visible = false;

  // Menus and the net button.
  mnuDisplayDepth->setText("Display Model Depth");
  mnuDisplayWireout->setText("Display Wireout");
  mnuTrawlInfo->setText("Display Trawl Info");
  mnuTrawlInfo->setCheckable(true);
  mnuTrawlInfo->setEnabled(false);
  DriftAngle1 = mnuTools->addAction("Drift Angle");
  DriftAngle1->setObjectName("DriftAngle1");
  DriftAngle1->setCheckable(true);
  connect(mnuDisplayDepth, &QAction::triggered, this, [this] { mnuDisplayDepthClick(); });
  connect(mnuDisplayWireout, &QAction::triggered, this, [this] { mnuDisplayWireoutClick(); });
  connect(mnuTrawlInfo, &QAction::triggered, this, [this] { mnuTrawlInfoClick(); });
  connect(DriftAngle1, &QAction::triggered, this, [this] { DriftAngle1Click(); });
  // The item is enabled when the menu opens, so it follows the net display without each change
  // having to update it.
  connect(mnuTools, &QMenu::aboutToShow, this, [this] { mnuTrawlInfo->setEnabled(NetDisplayOn()); });
  connect(btnNetOut, &QToolButton::clicked, this, [this] { btnNetOutClick(); });

  spnWireOut->setRange(0, 10000);
  spnWireOut->setReadOnly(true);
  N.tmrSaveWireLenght = new QTimer(this);
  N.tmrSaveWireLenght->setObjectName("tmrSaveWireLenght");
  // A single shot started again by each typed key: typing 2, 5 and 0 applies the value once, two
  // seconds after the last digit.
  N.tmrSaveWireLenght->setInterval(2000);
  N.tmrSaveWireLenght->setSingleShot(true);
  connect(N.tmrSaveWireLenght, &QTimer::timeout, this, [this] { tmrSaveWireLenghtTimer(); });
  // The filter is a child of the spinner and is deleted with it.
  spnWireOut->installEventFilter(new TWireKeys(spnWireOut, [this] { net_->tmrSaveWireLenght->start(); }));
  connect(spnWireOut, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { spnWireOutChange(); });
  // Zero stands for no net system until the dialog is first opened and the stored choice is read.
  NetSystem = 0;
  UseNetOpening = uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("UseNetOpening", "b", false));
  UseNetSpread = uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("UseNetSpread", "b", false));
}

// ---- the dialog and the window

void TView3Dfrm::btnNetOutClick() {
  if (BenthoraRecord.MapResolution == 5) {
    QApplication::beep();
    hooks_.ShowMessage("Net display not available at max resolution");
    return;
  }
  TNetDisplay& N = *net_;
  // The dialog is made on the first click and kept. Its callbacks are the way it reaches the view,
  // so they must be complete before it is constructed.
  if (!N.Dialog) {
    TNetDialogHost host;
    host.ApplyNetSettings = [this] { ApplyNetSettings(); };
    host.SetNetDisplay = [this](bool on) { SetNetDisplay(on); };
    host.NetDisplayOn = [this] { return NetDisplayOn(); };
    // The plotter's position is withdrawn and the net's objects are hidden before the cube goes
    // back to height 0. A camera tied to the net is then exchanged for the sky camera.
    host.CancelNet = [this] {
      ClearNetPositionForPlotter();
      SetNetDisplay(false);
      NetCube->SetPosition(NetCube->Position().x, 0, NetCube->Position().z);
      FallBackToSkyCamera();
      CancelBearing();
    };
    host.Repaint = [this] { if (GLSceneViewer1) GLSceneViewer1->update(); };
    // Only a note is made here; the model file is read at the next LoadNetModel.
    host.RequestModelReload = [this] { net_->ReloadPending = true; };
    host.ShowMessage = [this](const std::string& t) { hooks_.ShowMessage(t); };
    host.ShowWarning = [this](const std::string& t) { hooks_.ShowWarning(t); };
    host.DataFolder = [] { return ConfigRecord.DataPath; };
    host.WireSpinner = spnWireOut;
    host.FormScale = ScalePercent();
    N.Dialog = new TNetFrm(std::move(host), this);
    // The stored option counts from 0 and NetSystem from 1, so a stored 0 becomes system 1.
    NetSystem = uORV_Functions::VarToInt(uORV_Functions::ReadProfileValue("NetOption", "i", 0)) + 1;
  }
  TNetFrm* d = N.Dialog;
  // The fields are filled from the applied settings at each opening, so edits left unapplied last
  // time do not return.
  d->SetEditMetres(d->NetLength, settings_.NetLength, false);
  d->SetEditMetres(d->SweepEdit, settings_.Sweepsize, false);
  d->cbxNettype->setCurrentIndex(std::clamp(N.NetType, 0, 2));
  d->DisplayDepthBox->setChecked(N.DisplayNetDepth);
  d->PortRBtn->setChecked(N.SensorPort);
  d->StarRBtn->setChecked(N.SensorStarboard);
  d->HeadLineRBtn->setChecked(N.SensorHeadline);
  d->CodEndRBtn->setChecked(N.SensorCodend);
  if (NetSystem == 1) spnWireOut->setReadOnly(false);
  d->show();
  d->raise();
}

void TView3Dfrm::ApplyNetSettings() {
  TNetDisplay& N = *net_;
  TNetFrm* d = N.Dialog;
  if (!d) return;
  // Lengths are kept as whole metres; 24.6 is stored as 25.
  settings_.NetLength = int(std::lround(d->NetLengthMetres()));
  settings_.Sweepsize = int(std::lround(d->EditMetres(d->SweepEdit)));
  N.Opening = std::round(d->OpeningMetres());
  N.Spread = std::round(d->SpreadMetres());
  // The kind letter is the type held before this apply.
  if (!UseNetOpening && shipData_) shipData_->WriteNetOpening(N.NetType == net::kMidwater ? 'M' : 'B', float(N.Opening));
  // The new type is passed in because N.NetType still holds the old one, which the line above
  // needed for its kind letter.
  LoadNetModel(d->cbxNettype->currentIndex(), settings_.NetLength, N.Opening);
  N.NetType = d->cbxNettype->currentIndex();
  N.DisplayNetDepth = d->DisplayNetDepth();
  N.SensorPort = d->PortRBtn->isChecked();
  N.SensorStarboard = d->StarRBtn->isChecked();
  N.SensorHeadline = d->HeadLineRBtn->isChecked();
  N.SensorCodend = d->CodEndRBtn->isChecked();
  N.SystemIndex = d->cbxNetOpt->currentIndex();
  N.hudNetDepth->Visible = N.Shown && N.DisplayNetDepth;
  // Makes the next computed placing take the boat's heading at once instead of swinging the net
  // round towards it. UpdateNet then shows the result without waiting for a frame.
  N.JustApplied = true;
  UpdateNet();
}

// Both directions forget the old position and the last accepted depth, so a net switched on again
// does not start from stale figures.
void TView3Dfrm::SetNetDisplay(bool on) {
  TNetDisplay& N = *net_;
  N.On = on;
  N.HavePosition = false;
  N.GoodDepth = 0;
  if (on) {
    // Systems 3, 5 and 6 report the net's position and do not use the wire-out spinner.
    // netPlacedFromBoat leaves out the same three, and the lists must agree.
    const bool spinner = NetSystem != 3 && NetSystem != 5 && NetSystem != 6;
    for (QWidget* w : std::initializer_list<QWidget*>{spnWireOut, lblWireout, lblUnit}) w->setVisible(spinner);
    if (NetSystem == 2) live_->OneSecTicks = 19;  // the next tick samples the heading
  } else {
    for (QWidget* w : std::initializer_list<QWidget*>{spnWireOut, lblWireout, lblUnit}) w->setVisible(false);
    N.Matching.ResetNetMatch();
    StopNetTrack();
    ShowNetObjects(false);
    // ShowNetObjects does not cover the search area, so it is hidden separately.
    N.GLSearchArea->Visible = false;
  }
  // With Follow Boat off the net track's action keeps its state; followBoatChangedForNet looks
  // after it when following changes.
  if (chkFollow->isChecked()) actTrackNet->setEnabled(on);
  SetTrackNetSource(NetSystem, on);
  if (Xsection1) Xsection1->SetShowNet(on);
  // N.On is already set, so switching on takes the spinner's value straight away for systems 1 and
  // 2. Switching off makes this return at once.
  spnWireOutChange();
  setNetColour(net::kDefault);
  if (N.Dialog) {
    N.Dialog->lblNetStatus->setText(on ? "Applied" : "Cancelled");
    N.Dialog->lblNetStatus->setStyleSheet(on ? "color: green" : "color: red");
  }
}

bool TView3Dfrm::netPlacedFromBoat() const {
  return NetDisplayOn() && NetSystem != 3 && NetSystem != 5 && NetSystem != 6;
}

void TView3Dfrm::followBoatChangedForNet(bool following) {
  // A net placed from the boat (not reported by a sensor) means nothing while the boat is not
  // followed: its track stops and cannot start again until Follow Boat is back on.
  const bool placedFromBoat = netPlacedFromBoat();
  // Called from chkFollowClick. Losing the boat clears the depth label for any net system, but the
  // track is stopped only for a net computed from the boat.
  if (!following) {
    net_->hudNetDepth->Text.clear();
    if (placedFromBoat) StopNetTrack();
  }
  if (placedFromBoat) actTrackNet->setEnabled(following);
}

void TView3Dfrm::mnuTrawlInfoClick() {
  TNetDisplay& N = *net_;
  // The menu item is a toggle: a second click closes the window. Closing it in any way runs
  // OnClosed, which takes the tick off.
  if (N.Info) {
    N.Info->close();
    return;
  }
  auto* w = new TfrmNetInfo(this);
  w->MetricRange = settings_.BearingMeas != 0;
  w->OnClosed = [this] { mnuTrawlInfo->setChecked(false); };
  w->GiveFocusBack = [this] {
    if (isActiveWindow() || isVisible()) FocusViewer();
  };
  w->SetNightColours(nightFlag_);
  // Stored before UpdateNet below, which fills the window through this pointer.
  N.Info = w;
  // The first time (no placement kept yet) it opens in the 3D view's top-right corner, not over
  // the menus.
  if (!w->PlacementRestored()) {
    // The size must be settled first, since the window is placed by its width: with the view's
    // right edge at 1900 and a width of 300 it goes to 1592.
    w->adjustSize();
    const QPoint corner = GLSceneViewer1->mapToGlobal(QPoint(GLSceneViewer1->width(), 0));
    w->move(corner.x() - w->width() - 8, corner.y() + 8);
  }
  w->show();
  mnuTrawlInfo->setChecked(true);
  // It opens with the net's figures, not with zeros until the boat next moves.
  UpdateNet();
  UpdateNetInfo();
}

void TView3Dfrm::mnuDisplayDepthClick() {
  const bool on = mnuDisplayDepth->isChecked();
  // Set before the label is placed, because PlaceBoatDepthText does nothing for a hidden label.
  hudBoatDepth->Visible = on;
  PlaceBoatDepthText();
  uORV_Functions::WriteProfileValue("DisplayDepthData", "b", on);
}

void TView3Dfrm::mnuDisplayWireoutClick() {
  const bool on = mnuDisplayWireout->isChecked();
  uORV_Functions::WriteProfileValue("DisplayWireData", "b", on);
  // The choice is saved even without a net, but the text appears only while the net display is on.
  HUDWire->Visible = on && NetDisplayOn();
}

// Works in two stages. With no line shown, a click arms the next left press on the terrain; with a
// line shown, it removes the line and disarms.
void TView3Dfrm::DriftAngle1Click() {
  TNetDisplay& N = *net_;
  if (N.DriftLine->Visible) {
    DriftAngle1->setChecked(false);
    N.DriftLine->Visible = false;
    N.DriftPending = false;
    return;
  }
  DriftAngle1->setChecked(false);  // ticked once the line is placed
  N.DriftPending = true;
}

bool TView3Dfrm::DriftLineTowards(const TVector3f& hit) {
  TNetDisplay& N = *net_;
  // Returning false leaves the press to the mark tools and the camera. The request is good for one
  // hit and is dropped before the line is built.
  if (!N.DriftPending) return false;
  N.DriftPending = false;
  // The point is stored in the boat's own coordinates, so the line turns with the boat afterwards.
  // Its height is set to 0 to keep the line level with the hull.
  const TVector3f local = BoatForm->AbsoluteToLocal(hit);
  N.DriftLine->Nodes = {{0, 0, 0}, {local.x, 0, local.z}};
  N.DriftLine->Visible = true;
  DriftAngle1->setChecked(true);
  return true;
}

// The lift cannot go below 0. It is used where the net's depth is taken from the bed: four presses
// of Page Up, 0.5 each, hold the net 2 m higher.
void TView3Dfrm::AdjustNetHeight(double metres) { net_->UserHeight = std::max(0.0, net_->UserHeight + metres); }

// ---- the wire-out spinner

void TView3Dfrm::spnWireOutChange() {
  // Systems 1 and 2 take the wire from the spinner; for the others a change has no effect here.
  if (!net_ || !net_->Dialog || (NetSystem != 1 && NetSystem != 2) || !NetDisplayOn()) return;
  tmrSaveWireLenghtTimer();
}

void TView3Dfrm::tmrSaveWireLenghtTimer() {
  TNetDisplay& N = *net_;
  // Stops a wait still running, since the value is being taken now.
  N.tmrSaveWireLenght->stop();
  if (!N.Dialog || N.ApplyingWire) return;
  // A guard against re-entry: the dialog holds the same spinner, and a change of it while applying
  // would come back here through valueChanged.
  N.ApplyingWire = true;
  N.Dialog->SetWireOut(spnWireOut->value());
  N.Dialog->ApplySettings();
  N.ApplyingWire = false;
  FocusViewer();
}

// ---- the model

void TView3Dfrm::LoadNetModel() {
  if (net_) LoadNetModel(net_->NetType, settings_.NetLength, net_->Opening);
}

void TView3Dfrm::LoadNetModel(int type, double length, double opening) {
  if (closed_ || !net_) return;
  TNetDisplay& N = *net_;
  // Under the sky camera the net is enlarged with the zoom so that it stays visible from afar;
  // other cameras see it at its own size.
  const double z = ActiveCamera() == SkyCamera ? SkyZoomFactor() : 1;
  // The cells are Mercator metres: a metre of net spans 1/cos(latitude) of them, as its doors do.
  double c = hds_ ? hds_->CellSize() : 40;
  if (hds_ && hds_->State() == TBQXBitmapHDS::kStateReady && BoatCube && TerrainRenderer1) {
    const TVector3f sc = TerrainRenderer1->Scale(), bp = BoatCube->Position();
    double lat = 0, lon = 0;
    hds_->GridToLatLong(float(-bp.x / sc.x), float(bp.z / sc.y), lat, lon);
    // At 60 degrees the cosine is 0.5, so a 40 m Mercator cell covers 20 m of real ground. The
    // floor of 0.01 keeps later divisions sound close to the poles.
    c *= std::max(0.01, std::cos(lat * kPi / 180));
  }
  const double width = N.Dialog ? N.Dialog->NetWidthMetres() : 114;
  N.Model = net::NetModelSize(type, length, opening, width, z, c);
  // Remembers the opening the model was built for, so updateNetFrame resizes it only when a
  // reported opening differs.
  N.ModelOpening = opening;
  // The file is read only on request; the usual call just sets new scales, cheap enough for a
  // frame.
  if (N.ReloadPending) {
    static const char* const files[3] = {"/models/net.3ds", "/models/Bottomnet.3ds", "/models/doublenet.3ds"};
    const std::string path = ConfigRecord.InstallPath + files[std::clamp(type, 0, 2)];
    if (!Netform->LoadFromFile(path)) {
      // Without the file the net is drawn as it was; named once in the boot log.
      uORV_Classes::WriteBootLog("Net model not loaded: " + Netform->LastError(), true);
    }
    // Cleared after a failure too, so a missing file is not tried again at the next resize.
    N.ReloadPending = false;
  }
  // The models lie along z with the mouth forward: length on z, opening on y, width on x.
  Netform->SetScale(float(N.Model.ScaleZ), float(N.Model.ScaleY), float(N.Model.ScaleX));
  Netform->SetPosition(0, 0, float(N.Model.NetZ));
  for (TGLPlane* d : {N.PortDoor, N.StarboardDoor}) d->SetScale(float(N.Model.DoorLength), float(N.Model.DoorHeight), 1);
}

void TView3Dfrm::ShowNetObjects(bool on) {
  TNetDisplay& N = *net_;
  // Frames call this repeatedly; only a change of state goes further. The lower cables belong to a
  // midwater net, and the depth label also needs its own option.
  if (N.Shown == on) return;
  N.Shown = on;
  for (TGLSceneObject* o : std::initializer_list<TGLSceneObject*>{Netform, N.PortDoor, N.StarboardDoor, N.PortCable, N.StarboardCable})
    o->Visible = on;
  N.PortCableLower->Visible = on && N.NetType == net::kMidwater;
  N.StarboardCableLower->Visible = on && N.NetType == net::kMidwater;
  N.hudNetDepth->Visible = on && N.DisplayNetDepth;
}

// The default kind shows the model's own materials. Any other paints the whole net in one colour:
// red for an unusable reading, blue for a missing depth, magenta for a net placed at its last
// known distance.
void TView3Dfrm::setNetColour(int kind) {
  TNetDisplay& N = *net_;
  N.Colour = kind;
  float r = 0, g = 0, b = 0;
  switch (kind) {
    case net::kRed: r = 1; break;
    case net::kBlue: b = 1; break;
    case net::kMagenta: r = 1, b = 1; break;
    case net::kGreen: g = 0.5f; break;
    case net::kOrange: r = 1, g = 0.25f; break;
    default: break;
  }
  Netform->UseMeshMaterials = kind == net::kDefault;
  setColour(Netform->Material.FrontEmission, r, g, b);
  if (kind == net::kDefault) setColour(Netform->Material.FrontAmbient, 0.2f, 0.2f, 0.2f);
  else setColour(Netform->Material.FrontAmbient, r, g, b);
  setColour(Netform->Material.FrontDiffuse, r, g, b);
}

void TView3Dfrm::ClearNetPositionForPlotter() {
  livedata::TPlotterDataBlock* view = nullptr;
  if (!shipData_ || !shipData_->GetPlotterData(view) || !view) return;
  TORVSharedMemory& block = shipData_->SharedBlock(TShipData::PlotterDataBlock);
  // Latitude and longitude are written under one lock, so a reader that takes the lock does not
  // get half a position. If the lock cannot be had, the old values stay.
  if (!block.Lock()) return;
  view->NetLatitude = 0;
  view->NetLongitude = 0;
  block.Unlock();
}

// ---- one frame

void TView3Dfrm::UpdateNet() {
  // Nothing is placed until the terrain is ready, because each path below needs grid positions and
  // bed heights.
  if (closed_ || !net_ || !NetCube || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  try {
    updateNetFrame();
    // After the net has been placed, so the label stands at this frame's position.
    PlaceNetDepthText();
  } catch (const std::exception& e) {
    // Shown once, not every frame.
    if (net_->ShownFrameError != e.what()) {
      net_->ShownFrameError = e.what();
      uORV_Classes::WriteBootLog(std::string("Net display: ") + e.what(), true);
      if (BenthoraRecord.ShowErrors) hooks_.ShowMessage(e.what());
    }
  }
}

// The caller must set N.FixDepth and N.NetHeight first: the trawl window's sensor depth comes from
// those fields, not from the arguments.
void TView3Dfrm::netReadouts(const TNetRecord& rec, double depth, bool noDepth, double spread, double opening, double wire) {
  TNetDisplay& N = *net_;
  const std::string unit = UnitConversion::DepthUnitSuffix();
  char b[64];
  if (noDepth) {
    hudDisplayInfo->Row(12).Value = "No reading";
  } else {
    std::snprintf(b, sizeof b, "%.1f%s", double(UnitConversion::MetresToDepthUnit(float(depth))), unit.c_str());
    hudDisplayInfo->Row(12).Value = b;
  }
  std::snprintf(b, sizeof b, "%.1f%s", double(UnitConversion::MetresToDepthUnit(float(rec.Height))), unit.c_str());
  // A height of 0 means there is none; updateNetFrame zeroes the height of a reading it does not
  // accept.
  hudDisplayInfo->Row(13).Value = rec.Height > 0 ? b : "No reading";
  std::snprintf(b, sizeof b, "%.1f", rec.WaterTemperature);
  hudDisplayInfo->Row(14).Value = b;
  hudDisplayInfo->Row(15).Value = f1m(spread);
  hudDisplayInfo->Row(16).Value = f1m(opening);
  hudDisplayInfo->Row(11).Value = f1m(wire);
  if (TfrmNetInfo* w = N.Info) {
    w->SetDepth(depth);
    w->SetTemperature(rec.WaterTemperature);
    w->SetSpread(spread);
    w->SetHeading(rec.Heading);
    w->SetNetHeight(rec.Height);
    w->SetOpening(opening);
    w->SetWireOut(wire);
    w->SetSensorDepth(netSensorDepth());
  }
  N.hudNetDepth->Text = UnitConversion::DepthText(false, float(depth));
}

// The frame's readouts and the one-second refresh show the same figure: the net's height above
// the bottom plus its depth, 0 without a height.
double TView3Dfrm::netSensorDepth() const {
  // A net 5 m above the bottom at a depth of 80 m gives 85 m.
  const TNetDisplay& N = *net_;
  return N.NetHeight > 0 ? N.NetHeight + N.FixDepth : 0;
}

// Takes one of three ways. Systems 2 to 6 use a net reading and need Follow Boat; systems 1 and 7
// compute the place from the wire and the boat; otherwise the net goes behind the boat, hidden
// unless the last reading was unusable.
void TView3Dfrm::updateNetFrame() {
  TNetDisplay& N = *net_;
  NetCube->SetDirection(BoatCube->Direction());
  const bool follow = chkFollow->isChecked();
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f bp = BoatCube->Position();
  const double boatGx = -bp.x / sc.x, boatGy = bp.z / sc.y;
  double boatLat = 0, boatLon = 0;
  hds_->GridToLatLong(float(boatGx), float(boatGy), boatLat, boatLon);
  // Real metres per Mercator metre at the boat. Lengths such as the sweep are divided by it before
  // they are used on the grid: at 60 degrees 100 m of sweep span 200 Mercator metres.
  const double k = std::max(0.01, std::cos(boatLat * kPi / 180));
  const double c = hds_->CellSize();
  TVesselReading vessel;
  const bool haveVessel = shipData_ && shipData_->ReadVesselRecord(vessel);
  // Without a vessel record the heading the view already holds is used.
  const double boatHeading = haveVessel ? vessel.Heading : live_->BoatHeading;

  TNetRecord rec;
  double mean = 0;
  bool invalid = false, noDepth = false;

  if (NetSystem >= 2 && NetSystem <= 6 && follow && N.On && shipData_) {
    const bool ok = shipData_->ReadNetData(false, rec, mean, invalid, noDepth);
    // A depth the spike filter holds back leaves the last one it passed.
    if (ok && rec.Valid == 1) N.GoodDepth = rec.Depth;
    else if (ok) rec.Depth = N.GoodDepth;
    const net::TNetReadingUse use =
        net::NetReadingUse(NetSystem, rec.F2, N.GoodDepth > 0, rec.NetLatitude, rec.NetLongitude);
    if (!use.HeightGood) rec.Height = 0;
    N.LastInvalid = !ok || !use.Usable;
    N.NoNetDepth = noDepth;
    // LastInvalid is set by now, and placeNetBehindBoat shows the red net because of it. The
    // figures are cleared last, so nothing of this frame's reading remains on show.
    if (N.LastInvalid) {
      setNetColour(net::kRed);
      placeNetBehindBoat();
      showNoNetPosition();
      return;
    }
    // "ITI" (and Notus below) follow a reported opening.
    if (NetSystem == 3 && UseNetOpening) {
      // A missing opening falls back to the one from the dialog, and the model is resized only if
      // the figure differs from its present one.
      const double o = rec.Opening > 0 ? rec.Opening : N.Opening;
      if (o != N.ModelOpening) LoadNetModel(N.NetType, settings_.NetLength, o);
    }
    // Stored before netReadouts, which reads both for the sensor depth.
    N.FixDepth = rec.Depth;
    N.NetHeight = rec.Height;
    const double configured = N.Spread;
    double spread = net::EffectiveSpread(rec.Spread, configured);
    const double opening = UseNetOpening && rec.Opening > 0 ? rec.Opening : N.Opening;
    netReadouts(rec, rec.Depth, noDepth, spread, rec.Opening > 0 ? rec.Opening : opening, N.Dialog ? N.Dialog->WireMetres() : 0);
    bool havePosition = false;
    double gx = 0, gy = 0;
    if (NetSystem == 2) {
      const double heading = net::EstimateHeading(boatHeading, haveVessel ? vessel.Course : boatHeading);
      net::TTerrainMatching::TInput in;
      in.NetDepth = rec.Depth;
      in.NetHeight = rec.Height;
      in.Wire = N.Dialog ? N.Dialog->GetWireOut() : spnWireOut->value();
      in.Sweep = settings_.Sweepsize;
      in.K = k;
      // The matching works in absolute Mercator metres. With the boat at cell 10, an origin of
      // 5000 and 40 m cells, the position is 200,400 m; the result is taken back to cells the same
      // way below.
      in.BoatX = (boatGx + hds_->OriginX()) * c;
      in.BoatY = (boatGy + hds_->OriginY()) * c;
      in.Heading = heading;
      net::TTerrainMatching::TOutput out;
      bool ok2 = false;
      {
        // The view points straight at the loaded heights, so the read lock must last as long as
        // the matching. The braces release it before the slower drawing work.
        TBQXBitmapHDS::TReadLock lock(*hds_);
        net::TGridView view;
        view.Heights = hds_->HeightGridData();
        view.Size = hds_->GridSize();
        view.Cell = c;
        view.OriginX = double(hds_->OriginX() + hds_->WindowLeft()) * c;
        view.OriginY = double(hds_->OriginY() + hds_->WindowBottom()) * c;
        view.DepthScale = std::max(1, BenthoraRecord.DepthScale);
        ok2 = N.Matching.EstimateNetPosition(view, in, out);
      }
      // A failed estimate counts as code 2 for the net's colour and leaves havePosition false,
      // which sends the net to its last distance.
      N.LastCode = ok2 ? out.Code : 2;
      N.LastScore = out.Score;
      N.LastCoverage = out.Coverage;
      setNetColour(N.Colours.Step(N.LastCode));
      if (ok2) {
        gx = out.X / c - hds_->OriginX();
        gy = out.Y / c - hds_->OriginY();
        havePosition = true;
      }
    } else {
      double rgx = 0, rgy = 0;
      hds_->LatLongToGrid(rec.NetLongitude, rec.NetLatitude, rgx, rgy);
      N.ReportedLat = rec.NetLatitude, N.ReportedLon = rec.NetLongitude;
      N.GLITINet->SetPosition(float(-rgx * sc.x), float(DepthToSceneZ(-rec.Depth)), float(rgy * sc.y));
      // Both doors: the block holds their midpoint and the spread between them.
      if (NetSensor == net::kBothDoors && rec.Spread < 25) spread = configured;
      // All lengths go in as Mercator metres, hence the division by k. The result is the net's own
      // place, worked out from the place of the sensor that reported.
      const auto p = net::NetPositionFromSensor(NetSensor, {rgx * c, rgy * c}, boatHeading, spread / k,
                                                settings_.Sweepsize / k, settings_.NetLength / k,
                                                N.NetType == net::kTwinrig);
      if (!p) {
        // The exception ends the frame and is shown by UpdateNet. With errors switched off the net
        // is put at its last distance instead.
        if (BenthoraRecord.ShowErrors) throw std::runtime_error(kNoNetParameters);
      } else {
        gx = p->X / c, gy = p->Y / c;
        havePosition = true;
      }
      setNetColour(net::kDefault);
    }
    if (!havePosition) {
      placeNetAtLastDistance(rec.Depth, !noDepth);
    } else {
      ShowNetObjects(true);
      // In cells, and doubled inshore. A net farther from the boat than this is not believed and
      // goes to its last accepted distance.
      const double limit = ConfigRecord.GridSize * (BenthoraRecord.Inshore ? 2 : 1);
      if (std::hypot(gx - boatGx, gy - boatGy) <= limit) {
        placeNetAt(gx, gy, rec.Depth, noDepth);
      } else {
        placeNetAtLastDistance(rec.Depth, !noDepth);
      }
    }
    TVector3f np = NetCube->Position();
    // placeDoorsAndPublish finds the net's foot by taking MetresToCells of the opening from this
    // height. After the shift, with the set opening in use, the foot comes out at the net's scene
    // height less DepthToSceneZ of the opening.
    np.y += float(MetresToCells(opening) - DepthToSceneZ(opening));
    NetCube->SetPosition(np);
    // Only system 2, whose position is an estimate made here, is passed on to the chart plotter.
    placeDoorsAndPublish(NetSystem == 3 && UseNetSpread ? rec.Spread : configured, rec.Depth, NetSystem == 2,
                         rec.NetLatitude, rec.NetLongitude);
    return;
  }

  if ((NetSystem == 1 || NetSystem == 7) && N.Dialog && N.On) {
    const bool ok = shipData_ && shipData_->ReadNetData(false, rec, mean, invalid, noDepth);
    const bool twin = N.NetType == net::kTwinrig;
    double wire = N.Dialog->WireMetres();
    double notusWire = 0;
    double opening = N.Opening;
    if (NetSystem == 7 && ok) {
      // A result of 0 means that no wire length was reported; the spinner and the dialog's wire
      // then stay in use.
      notusWire = net::NotusWire(rec.NetSensors, twin);
      hudDisplayInfo->Row(24).Value = net::NotusSensorText(twin, twin ? rec.Nttrp480 == 1 : rec.Ntddt448 == 1,
                                                           twin ? rec.Nttrs484 == 1 : rec.Ntddt452 == 1);
      if (UseNetOpening && rec.Opening > 0) {
        opening = rec.Opening;
        if (opening != N.ModelOpening) LoadNetModel(N.NetType, settings_.NetLength, opening);
      }
      if (notusWire != 0) {
        // The reported wire is only displayed. Blocking the signal keeps it from being handled as
        // a value the user entered.
        QSignalBlocker block(spnWireOut);
        spnWireOut->setValue(int(std::lround(UnitConversion::MetresToDepthUnit(float(notusWire)))));
        HUDWire->Text = "W:" + spnWireOut->text().toStdString() + " " + UnitConversion::DepthUnitSuffix();
        wire = notusWire;
      }
    }
    // A depth counts as fresh only with a valid reading while the boat is followed. Otherwise the
    // geometry starts from the depth kept in the last frame.
    const bool fresh = ok && follow && !noDepth && rec.Valid == 1;
    double D = fresh ? rec.Depth : N.NetDepth;
    net::TNetGeometry g;
    if (NetSystem == 7 && notusWire != 0) {
      // A wire no longer than the depth could not reach the net. With 80 m reported at a depth of
      // 95 m, 105 m is used.
      const double w = notusWire <= D ? std::round(D + 10) : notusWire;
      g = N.Dialog->NotusGeometry(w, D);
    } else {
      g = N.Dialog->VirtualGeometry(D);
    }
    // The geometry comes in real metres and is stretched to Mercator metres before it becomes
    // cells.
    g.P /= k, g.Q /= k;
    double behind = 0, side = 0;
    net::ComputedNetPlace(g, behind, side);
    // Heading: the boat's after an apply, else the net turns towards the boat.
    const TVector3f boatDir = Normalized(TVector3f{BoatCube->Direction().x, 0, BoatCube->Direction().z});
    TVector3f dir = boatDir;
    if (!N.JustApplied) {
      const TVector3f np = NetCube->Position();
      TVector3f towards{bp.x - np.x, 0, bp.z - np.z};
      // A net right at the boat has no direction towards it, so the boat's heading stays.
      if (Length(towards) > 1e-3f) {
        towards = Normalized(towards);
        // A product of 0.75 is an angle of about 41 degrees. Within it the net swings after the
        // boat; beyond it, as after a sharp turn, it takes the boat's heading at once.
        if (towards.x * boatDir.x + towards.z * boatDir.z >= 0.75f) dir = towards;
      }
    }
    N.JustApplied = false;
    NetCube->SetDirection(dir);
    // Read after SetDirection, since the sideways axis depends on the heading just given to the
    // cube.
    const TVector3f port = Normalized(NetCube->LocalToAbsoluteVector({1, 0, 0}));
    // Mercator metres to cells to scene units: 200 m behind with 40 m cells and a scale of 2 is 10
    // units.
    const float b = float(behind / c * sc.x), s = float(side / c * sc.x);
    TVector3f pos{bp.x - dir.x * b - port.x * s, 0, bp.z - dir.z * b - port.z * s};
    // Depth from the terrain when there is no fresh reading.
    const double bed = -DepthAtScenePoint(pos);
    if (!fresh) {
      // The net is hung just over the bed: with the bed at 120 m, an opening of 15 m and a lift of
      // 2.5 m the depth is 102.5 m and the height 17.5 m. In shallow water the depth stops at 0.
      D = std::max(0.0, bed - opening - N.UserHeight);
      rec.Height = bed - D;
    }
    // Kept as the starting depth for the next frame that has no fresh reading.
    N.NetDepth = D;
    pos.y = float(DepthToSceneZ(-D));
    NetCube->SetPosition(pos);
    ShowNetObjects(true);
    // A twin rig on system 7 reports a spread for each side, and the two are added. Without a
    // reading the zero goes to EffectiveSpread together with the configured spread.
    double spread = ok ? (NetSystem == 7 && twin ? rec.PortSensors[0] + rec.StarboardSensors[0] : rec.Spread) : 0;
    spread = net::EffectiveSpread(spread, N.Spread);
    N.FixDepth = D;
    N.NetHeight = rec.Height;
    netReadouts(rec, D, false, spread, opening, wire);
    // Replaces the text netReadouts has just set with a plain whole number in the display unit.
    N.hudNetDepth->Text = std::to_string(std::lround(UnitConversion::MetresToDepthUnit(float(D))));
    placeDoorsAndPublish(N.Spread, D, false, 0, 0);
    return;
  }
  // No usable reading, Follow Boat off, or no net system.
  N.HavePosition = false;
  hudDisplayInfo->Row(12).Value.clear();
  hudDisplayInfo->Row(13).Value.clear();
  // Here the net is normally hidden; it stays in view only if the display is on and the last
  // reading was unusable.
  placeNetBehindBoat();
}

// Puts the net at a grid position and remembers its distance from the boat in cells. That distance
// is what placeNetAtLastDistance falls back on when a later position fails.
void TView3Dfrm::placeNetAt(double gx, double gy, double depth, bool noDepth) {
  TNetDisplay& N = *net_;
  const TVector3f sc = TerrainRenderer1->Scale();
  NetCube->SetPosition(float(-gx * sc.x), float(DepthToSceneZ(-depth)), float(gy * sc.y));
  if (noDepth) setNetColour(net::kBlue);
  const TVector3f bp = BoatCube->Position();
  // The plus sign is right: the boat's grid x is -bp.x / sc.x, so subtracting it adds the scene
  // term.
  N.LastDistance = std::hypot(gx + bp.x / sc.x, gy - bp.z / sc.y);
  N.NetDepth = depth;
}

// Keeps the net on a line straight astern at the last accepted distance, magenta to show that the
// place is assumed.
void TView3Dfrm::placeNetAtLastDistance(double depth, bool haveDepth) {
  TNetDisplay& N = *net_;
  const TVector3f bp = BoatCube->Position();
  const TVector3f dir = Normalized(TVector3f{BoatCube->Direction().x, 0, BoatCube->Direction().z});
  const float d = float(N.LastDistance * TerrainRenderer1->Scale().x);
  TVector3f p{bp.x - dir.x * d, 0, bp.z - dir.z * d};
  const double bed = DepthAtScenePoint(p);
  // Without a depth the net stands its opening above the bed: a bed height of -120 and an opening
  // of 15 give -105.
  p.y = haveDepth ? float(DepthToSceneZ(-depth)) : float(DepthToSceneZ(bed + N.Opening));
  NetCube->SetPosition(p);
  NetCube->SetDirection(dir);
  ShowNetObjects(true);
  setNetColour(net::kMagenta);
}

void TView3Dfrm::placeNetBehindBoat() {
  TNetDisplay& N = *net_;
  const TVector3f bp = BoatCube->Position();
  float x = 0, z = 1;
  // Uses the course over ground rather than the boat cube's direction, and a fixed 25 cells
  // astern.
  frame::CubeHeadingDirection(float(live_->Cog), x, z);
  const float d = 25 * TerrainRenderer1->Scale().x;
  TVector3f p{bp.x - x * d, 0, bp.z - z * d};
  p.y = float(DepthToSceneZ(DepthAtScenePoint(p) + N.Opening));
  NetCube->SetPosition(p);
  NetCube->SetDirection({x, 0, z});
  // The net is shown here only as the sign of an unusable reading; in the other cases this call
  // hides it.
  ShowNetObjects(N.LastInvalid && N.On);
  if (N.Info) N.Info->SetDepth(0);
}

// An unusable reading leaves no figure of a net that is not there: no depth beside the red net,
// no fix for the net track, no position for the chart plotter, and a trawl window that says so.
void TView3Dfrm::showNoNetPosition() {
  TNetDisplay& N = *net_;
  N.HavePosition = false;
  N.hudNetDepth->Text = "No reading";
  hudDisplayInfo->Row(12).Value.clear();
  hudDisplayInfo->Row(13).Value.clear();
  SetNetFix(false, 0, 0, 0);
  // System 2 is the one that publishes a position, so it is the one that has to withdraw it.
  if (NetSystem == 2) ClearNetPositionForPlotter();
  if (N.Info) N.Info->ShowNoReading();
}

void TView3Dfrm::placeDoorsAndPublish(double spreadM, double netDepth, bool toPlotter, double reportedLat, double reportedLon) {
  TNetDisplay& N = *net_;
  const TVector3f sc = TerrainRenderer1->Scale();
  const double c = hds_->CellSize();
  const double zoom = SkyZoomFactor();
  const TVector3f np0 = NetCube->Position();
  double lat = 0, lon = 0;
  hds_->GridToLatLong(float(-np0.x / sc.x), float(np0.z / sc.y), lat, lon);
  // Taken at the net's own latitude, not the boat's.
  const double k = std::max(0.01, std::cos(lat * kPi / 180));
  net::TDoors doors = net::PlaceDoors(spreadM, settings_.Sweepsize, N.NetType == net::kTwinrig);
  // When PlaceDoors had to lengthen the sweep, the length it used goes back to the settings and
  // the dialog, so the figures shown match the net drawn.
  if (doors.SweepRaised) {
    settings_.Sweepsize = int(std::lround(doors.Sweep));
    if (N.Dialog) N.Dialog->SetEditMetres(N.Dialog->SweepEdit, doors.Sweep, true);
  }
  // Real metres to scene units: half a spread of 50 m with 40 m cells, no zoom, k at 0.5 and a
  // scale of 2 gives 5 units.
  const float half = float(doors.Half / c * zoom / k * sc.x), ahead = float(doors.Ahead / c * zoom / k * sc.x);
  N.PortDoor->SetPosition(half, 0, ahead);
  N.StarboardDoor->SetPosition(-half, 0, ahead);
  {
    // One read lock covers the net and both doors, as InterpolatedHeightLocked expects the caller
    // to hold it. It is released before the cables and the publishing.
    TBQXBitmapHDS::TReadLock lock(*hds_);
    auto terrainAt = [&](const TVector3f& abs) {
      return hds_->InterpolatedHeightLocked(-abs.x / sc.x, abs.z / sc.y) / 128.f * sc.z;
    };
    TVector3f np = NetCube->Position();
    const float bottom = np.y - float(MetresToCells(N.Opening));
    const float ground = terrainAt(np);
    // A net whose foot would be under the ground is raised by the difference: with the foot at -34
    // and the ground at -32 it goes up 2 units. It is not lowered.
    if (ground > bottom) {
      np.y += ground - bottom;
      NetCube->SetPosition(np);
    }
    // After the net has been lifted, because the doors are its children and their absolute
    // positions moved with it.
    for (TGLPlane* d : {N.PortDoor, N.StarboardDoor}) {
      const TVector3f a = d->AbsolutePosition();
      const float lift = terrainAt(a) + float(N.Model.DoorHeight / 2) - NetCube->Position().y;
      TVector3f p = d->Position();
      // A door rests half its height above the ground, measured from the cube, but does not go
      // below the net's own level.
      p.y = std::max(0.f, lift);
      d->SetPosition(p);
    }
  }
  // Cables from the doors to the net's mouth.
  const net::TNetModelSize& m = N.Model;
  // Both ends are in NetCube's coordinates. The cables must come after the doors have their final
  // height, or they would end beside them.
  auto attach = [&](TGLLines* l, TGLPlane* d, float side, float y) {
    l->Nodes = {d->Position(), {side, y, float(m.CableX)}};
  };
  attach(N.PortCable, N.PortDoor, float(m.CableSide), float(m.CableUpperY));
  attach(N.StarboardCable, N.StarboardDoor, float(-m.CableSide), float(m.CableUpperY));
  attach(N.PortCableLower, N.PortDoor, float(m.CableSide), float(m.CableLowerY));
  attach(N.StarboardCableLower, N.StarboardDoor, float(-m.CableSide), float(m.CableLowerY));
  FrameBoatAndNet(BoatCube->AbsolutePosition(), NetCube->AbsolutePosition(), FishCameraCube, FishingCamera);

  const TVector3f np = NetCube->Position();
  // The fix is read back from the place where the net was finally drawn, and the track and the
  // plotter receive that same fix.
  hds_->GridToLatLong(float(-np.x / sc.x), float(np.z / sc.y), N.FixLat, N.FixLon);
  N.HavePosition = true;
  N.FixDepth = netDepth;
  SetNetFix(N.On, N.FixLat, N.FixLon, netDepth);
  livedata::TPlotterDataBlock* view = nullptr;
  if (shipData_ && shipData_->GetPlotterData(view) && view) {
    TORVSharedMemory& block = shipData_->SharedBlock(TShipData::PlotterDataBlock);
    if (block.Lock()) {
      // For the other systems zeros are written, so an estimate from earlier does not stay in the
      // block.
      view->NetLatitude = toPlotter ? N.FixLat : 0;
      view->NetLongitude = toPlotter ? N.FixLon : 0;
      block.Unlock();
    }
  }
  if (N.Info) {
    // Systems 1, 2 and 7 show the fix computed here; the rest show the position exactly as it was
    // reported.
    N.Info->SetLatitude(toPlotter || NetSystem == 1 || NetSystem == 7 ? N.FixLat : reportedLat);
    N.Info->SetLongitude(toPlotter || NetSystem == 1 || NetSystem == 7 ? N.FixLon : reportedLon);
  }
}

// ---- the fishing camera on boat and net

void TView3Dfrm::FrameBoatAndNet(const TVector3f& boat, const TVector3f& net, TGLSceneObject* pivot, TGLCamera* camera) {
  if (!pivot || !camera) return;
  const bool inPicture = memoryViewer_ && memoryViewer_->viewer && memoryViewer_->viewer->Camera == camera;
  // Nothing is framed while the camera is neither in the main view nor in the inset. Its pivot
  // then waits at the sky pivot.
  if (ActiveCamera() != camera && !inPicture) {
    if (SkyCube) pivot->SetPosition(SkyCube->Position());
    return;
  }
  const net::TFishingFrame f = net::FrameFishing({boat.x, boat.y, boat.z}, {net.x, net.y, net.z}, net_ && net_->On,
                                                 live_->FishingDistance, camera->Position().z);
  pivot->SetPosition(float(f.Pivot.X), float(f.Pivot.Y), float(f.Pivot.Z));
  // The camera's distance is written only when the framing had to widen, so a frame that already
  // fits leaves the camera alone.
  if (f.Widened) {
    live_->FishingDistance = float(f.Distance);
    TVector3f p = camera->Position();
    p.z = float(f.CameraZ);
    camera->SetPosition(p);
  }
  const TVector3f at = camera->AbsolutePosition();
  // Checked last, since the camera's absolute position depends on the pivot and the distance just
  // set. The camera is lifted when the terrain would be too close below it.
  const double lift = net::CameraLiftAboveTerrain(at.y, TerrainRenderer1->TerrainHeightAt(at));
  if (lift > 0) camera->SetPosition(camera->Position() + TVector3f{0, float(lift), 0});
}

// ---- readouts of the frame and the ticks

// A HUD label 16 pixels above the screen point of p; off the screen (or behind the camera) it is
// not drawn at all.
void TView3Dfrm::placeLabelAbove(TGLHUDText* label, TVector3f p) {
  TGLCamera* cam = GLSceneViewer1 ? GLSceneViewer1->Camera : nullptr;
  if (!cam || GLSceneViewer1->width() <= 0) return;
  if (cam == BehindCamera) p = p + TVector3f{-1, -0.6f, 0};
  const int w = GLSceneViewer1->width(), h = GLSceneViewer1->height();
  const TVector3f ndc = (cam->ProjectionMatrix(w, h) * cam->ViewMatrix()).Project(p);
  // The visible range runs from -1 to 1 on both axes. The finite test catches a point that has no
  // usable projection.
  const bool onScreen = std::isfinite(ndc.x) && std::fabs(ndc.x) <= 1 && std::fabs(ndc.y) <= 1 && ndc.z <= 1;
  // For a view 800 by 600, a projected point (0.5, 0) puts the label at x 600 and y 284. The -1000
  // moves it out of the picture, and PlaceBoatDepthText reads a negative x as not on screen.
  label->SetPosition(onScreen ? (ndc.x + 1) / 2 * float(w) : -1000.f, (1 - ndc.y) / 2 * float(h) - 16, 0);
}

void TView3Dfrm::PlaceNetDepthText() {
  TNetDisplay& N = *net_;
  // A hidden label is not projected at all.
  if (N.hudNetDepth->Visible) placeLabelAbove(N.hudNetDepth, NetCube->AbsolutePosition());
}

void TView3Dfrm::PlaceBoatDepthText() {
  // "Display Model Depth": the depth of the sea bed model under the boat, beside the boat's hull
  // (over it the text would stand on the hull's colours).
  if (!hudBoatDepth->Visible || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  const TVector3f p = BoatCube->AbsolutePosition();
  hudBoatDepth->Text = UnitConversion::DepthText(false, float(-DepthAtScenePoint(p)));
  placeLabelAbove(hudBoatDepth, p);
  TGLCamera* cam = GLSceneViewer1 ? GLSceneViewer1->Camera : nullptr;
  // A negative x means placeLabelAbove found the boat off the screen; the label then stays out of
  // sight.
  if (!cam || !BoatForm || BoatForm->Meshes.empty() || hudBoatDepth->Position().x < 0) return;
  TVector3f lo, hi;
  BoatForm->GetExtents(lo, hi);
  const int w = GLSceneViewer1->width(), h = GLSceneViewer1->height();
  const TMatrix4f m = cam->ProjectionMatrix(w, h) * cam->ViewMatrix();
  float right = hudBoatDepth->Position().x;
  // The three bits of c choose the low or high end of each axis: 5 is high x, low y, high z. The
  // corners cover the hull at any heading, and the one farthest right on the screen sets the
  // label's place.
  for (int c = 0; c < 8; ++c) {
    const TVector3f corner{c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z};
    const TVector3f ndc = m.Project(BoatForm->LocalToAbsolute(corner));
    if (std::isfinite(ndc.x)) right = std::max(right, (ndc.x + 1) / 2 * float(w));
  }
  // Adding 16 takes back the lift of placeLabelAbove, so the text stands level with the boat, 6
  // pixels clear of it.
  hudBoatDepth->SetPosition(right + 6, hudBoatDepth->Position().y + 16, 0);
}

void TView3Dfrm::NetOneSecondTick(bool twentieth) {
  if (!net_) return;
  TNetDisplay& N = *net_;
  const bool estimating = NetSystem == 2 && N.On;
  // On one tick in twenty the course is handed to the terrain matching, but only while system 2 is
  // switched on. SetNetDisplay arranges for the first sample to come at the next tick.
  if (twentieth && estimating) N.Matching.AddHeadingSample(int(std::lround(live_->Cog)));
  if (estimating && N.Dialog && N.Dialog->chkSearchArea->isChecked()) {
    UpdateNetSearchArea();
  } else if (N.GLSearchArea->Visible) {
    N.GLSearchArea->Visible = false;
  }
}

void TView3Dfrm::UpdateNetSearchArea() {
  TNetDisplay& N = *net_;
  float nearD = 0, farD = 0;
  int turning = 0;
  N.Matching.GetNetSearchArea(nearD, farD, turning);
  // No far distance means there is no area to draw yet; the polygon is left as it was.
  if (farD <= 0) return;
  // The sector spans 18 degrees to either side and opens to 60 on the side of a turn: turning 1
  // gives -60 to 18, turning 2 gives -18 to 60.
  const int a = turning == 1 ? -60 : -18, b = turning == 2 ? 60 : 18;
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f bp = BoatCube->Position();
  const double heading = frame::ScreenBearing(BoatCube->Direction().x, BoatCube->Direction().z);
  const double c = hds_->CellSize();
  // At the net's height in the scene (a net held up by the terrain takes the area with it).
  const float y = std::max(float(DepthToSceneZ(-N.NetDepth)), NetCube->Position().y);
  std::vector<TVector3f> nodes;
  auto node = [&](int angle, float dist) {
    // The arc astern: mathematical angle of the heading plus the offset, taken back from the boat.
    const double t = (90.0 - heading + angle) * kPi / 180;
    // With heading 0 and no offset t is 90 degrees, so the point lies dist / c cells south of the
    // boat, directly astern.
    const double gx = -bp.x / sc.x - std::cos(t) * dist / c, gy = bp.z / sc.y - std::sin(t) * dist / c;
    nodes.push_back({float(-gx * sc.x), y, float(gy * sc.y)});
  };
  // The near arc runs one way and the far arc back, which makes one closed outline that does not
  // cross itself.
  for (int t = a; t <= b; ++t) node(t, nearD);
  for (int t = b; t >= a; --t) node(t, farD);
  N.GLSearchArea->SetNodes(std::move(nodes));
  N.GLSearchArea->Visible = true;
}

void TView3Dfrm::UpdateNetInfo() {
  TNetDisplay& N = *net_;
  TfrmNetInfo* w = N.Info;
  if (!w || !N.On) return;
  // Without a fix the window says so, rather than going on showing the last range and bearing.
  if (!N.HavePosition) {
    w->ShowNoReading();
    return;
  }
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f bp = BoatCube->Position();
  double boatLat = 0, boatLon = 0;
  hds_->GridToLatLong(float(-bp.x / sc.x), float(bp.z / sc.y), boatLat, boatLon);
  const double range = uLLFunctions::Distance(boatLat, boatLon, N.FixLat, N.FixLon);
  // The range needs no terrain, so it is set even for a net outside the loaded area; the figures
  // below then keep their old values.
  w->SetRange(range);
  const TBQXBitmapHDS::TExtent e = hds_->WindowExtent();
  // The area's bounds run 0..360 (west beyond 0 below it) while the net's longitude runs -180..180.
  if (!tracks::IsInsideLoadedArea(N.FixLat, N.FixLon, e.South, e.North, e.West, e.East)) return;
  w->SetBearing(bearingDegrees(boatLat, boatLon, N.FixLat, N.FixLon));
  w->SetCourse(frame::ScreenBearing(BoatCube->Direction().x, BoatCube->Direction().z));
  w->UpdateOffset();
  // This is the depth of the bed model under the net, while the sensor depth after it is built
  // from the net's own readings, so the two can be compared.
  w->SetModelDepth(-DepthAtScenePoint(NetCube->AbsolutePosition()));
  w->SetSensorDepth(netSensorDepth());
}
