// Cameras and navigation of the main window: the mouse on the 3D view (orbit, pan, zoom, the
// cursor readout, picking), keys, choosing and resetting cameras, Point North, Follow Boat,
// Goto Location, the roam camera and the camera saved between runs ("lastcamera.txt").
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/Shapes.h"
#include "plotter/chart/MouseInfo.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/frame/FrameMath.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/vessel/MarksLines.h"
#include "platform/system/Files.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

namespace {
// Blocks the caller for at least ms milliseconds but keeps running the pump about every 5 ms, so
// the window still answers. An empty pump just sleeps. The steady clock keeps a change of the
// system time from stretching or cutting the wait.
void pause(const std::function<void()>& pump, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

// ---- helpers

void TView3Dfrm::FocusViewer() {
  // A hidden or disabled viewer is left without focus. The focus matters to mouse drags too,
  // because the mouse-move handler restarts its offset while the viewer does not hold it.
  if (GLSceneViewer1 && GLSceneViewer1->isEnabled() && GLSceneViewer1->isVisible()) GLSceneViewer1->setFocus();
}

// Turns the window pixel into a ray through the scene and meets it with the terrain. The hit may
// be used after a true return; false means there was no ray for the pixel or the ray missed the
// bed.
bool TView3Dfrm::ScreenToTerrain(int x, int y, TVector3f& hit) {
  TVector3f start, dir;
  if (!GLSceneViewer1->ScreenRay(float(x), float(y), start, dir)) return false;
  return TerrainRenderer1->RayCastIntersect(start, dir, &hit);
}

// ---- the camera table and the boat markers

void TView3Dfrm::StoreCameras() {
  // The index is the camera number used by SelectCamera, so slot 0 stays empty and the loop starts
  // at 1. The two orders must stay the same, since RecallCamera is called with these numbers (2
  // for the sky camera).
  TGLCamera* cams[] = {nullptr, FishingCamera, SkyCamera, FromBoatCamera, UnderBoatCamera, BehindCamera, NetCamera,
                       AtBottomCamera};
  for (int i = 1; i <= 7; ++i) StoreCamera(cams[i], i);
  live_->CamerasStored = true;
}

// ShowBoat is a set of bits: bit 0 shows both disks, bit 1 the heading arrow. A value of 3 shows
// all of them and 2 the arrow alone.
void TView3Dfrm::ApplyShowBoat() {
  if (GLDisk1) GLDisk1->Visible = (settings_.ShowBoat & 1) != 0;
  if (GLDisk2) GLDisk2->Visible = (settings_.ShowBoat & 1) != 0;
  // The heading arrow, hidden too while the camera sits on the bottom.
  if (TGLSceneObject* arrow = SceneObject("GLHeadingVector"))
    arrow->Visible = (settings_.ShowBoat & 2) != 0 && ActiveCamera() != AtBottomCamera;
}

// The exaggeration shrinks as the camera climbs above its target (VEMode 2).
void TView3Dfrm::ApplyOrbitExaggeration(TGLCamera* cam) {
  // h / d is the sine of the camera's elevation over its target. With an exaggeration of 4, a
  // camera 30 above a target 60 away gives 4 - 4 * 0.5 = 2; straight overhead it would reach 0 and
  // is held at 0.1. A camera below its target, or one at zero distance, leaves the present value
  // alone.
  if (!cam || !cam->TargetObject) return;
  const float h = cam->AbsolutePosition().y - cam->TargetObject->AbsolutePosition().y;
  const float d = cam->DistanceToTarget();
  const float ve = float(VEEdit->value());
  if (h >= 0 && d > 0) {
    verticalExaggeration_ = std::max(0.1f, ve - ve * (h / d));
    ApplyVerticalScale();
  }
}

// ---- choosing cameras

void TView3Dfrm::SelectCamera(int number) {
  // The low byte picks the camera. An unknown number keeps the current one, yet still shows Lines1
  // and reports a jump of the view.
  TView3DLive& L = *live_;
  switch (number & 0xFF) {
    case 1:
      // The pivot takes the boat's place and heading, and the zeroed distance lets FrameBoatAndNet
      // work out the framing afresh from there.
      FishCameraCube->SetPosition(BoatCube->Position());
      FishCameraCube->SetDirection(BoatCube->Direction());
      L.FishingDistance = 0;
      GLSceneViewer1->Camera = FishingCamera;
      break;
    case 2:
      // Panning moves SkyCube away from the boat, so choosing the sky camera first brings its
      // pivot back.
      SkyCube->SetPosition(BoatCube->Position());
      GLSceneViewer1->Camera = SkyCamera;
      break;
    case 3: GLSceneViewer1->Camera = FromBoatCamera; break;
    case 4: GLSceneViewer1->Camera = UnderBoatCamera; break;
    case 5: GLSceneViewer1->Camera = BehindCamera; break;
    case 6: GLSceneViewer1->Camera = NetCamera; break;
    case 7: GLSceneViewer1->Camera = AtBottomCamera; break;
    default: break;
  }
  Lines1->Visible = (number & 0xFF) != 4;
  L.ViewJumped = true;
}

// A zero from the dialog means no camera was chosen. The follow-up still runs, so the boat markers
// and the focus are renewed in either case.
void TView3Dfrm::btnCamerasClick() {
  const int chosen = OpenCameraDialog(false);
  if (chosen != 0) SelectCamera(chosen);
  afterCameraSwitch();
}

// Numbers 5 and 6, the behind and net cameras, are not selected from here and leave the active
// camera in place. The height offset is dropped whatever was pressed. Goto Location also ends with
// this call, after it has moved the boat and the sky pivot.
void TView3Dfrm::actResetCamExecute() {
  const int pressed = OpenCameraDialog(true);
  if (pressed >= 1 && pressed <= 7 && pressed != 5 && pressed != 6) SelectCamera(pressed);
  live_->ViewJumped = true;
  live_->CameraHeightOffset = 0;
  afterCameraSwitch();
}

// Must run after the camera is set: the heading arrow's visibility depends on which camera is
// active.
void TView3Dfrm::afterCameraSwitch() {
  ApplyShowBoat();
  live_->CameraChanged = true;  // boat and marks rescale at the next one-second tick
  if (settings_.VEMode == 2) ApplyOrbitExaggeration(SkyCamera);
  if (!isMinimized()) FocusViewer();
}

// Used when the net is cancelled, because the net and behind cameras would then have nothing to
// show. Other cameras are left as they are. Lines1 is switched on as SelectCamera would do for the
// sky camera.
void TView3Dfrm::FallBackToSkyCamera() {
  if (ActiveCamera() != NetCamera && ActiveCamera() != BehindCamera) return;
  SkyCube->SetPosition(BoatCube->Position());
  GLSceneViewer1->Camera = SkyCamera;
  Lines1->Visible = true;
}

void TView3Dfrm::btnNorthClick() {
  TGLCamera* cam = ActiveCamera();
  if (!cam || !cam->TargetObject) return;
  const TVector3f v = cam->AbsoluteViewDirection();
  // Turn about the target until the horizontal view points north (scene +z).
  const double bearing = frame::ScreenBearing(v.x, v.z);
  // A view bearing of 90 is turned by 90. If the camera turns the other way, the view ends at 180,
  // and the second turn of -180 takes back the first and goes on to 0.
  cam->MoveAroundTarget(0, float(bearing));
  const TVector3f after = cam->AbsoluteViewDirection();
  // Both ends of the circle are tested because 359.6 is as close to north as 0.4. Within one
  // degree the first turn is accepted.
  if (std::fabs(frame::ScreenBearing(after.x, after.z) - 0) > 1 && std::fabs(frame::ScreenBearing(after.x, after.z) - 360) > 1)
    cam->MoveAroundTarget(0, float(-2 * bearing));  // the turn's sense differs with the camera's frame
  live_->MouseMoved = true;
}

// ---- the position edits and the cursor readout

bool TView3Dfrm::positionEditEvent(QObject* o, QEvent* e) {
  // An event filter: true swallows the event, false lets the widget have it. The cast gives null
  // for anything but a line edit, which then fails the isEdit test.
  auto* edit = qobject_cast<QLineEdit*>(o);
  const bool isEdit = edit && (edit == Lat_1 || edit == Lat_2 || edit == Long_1 || edit == Long_2);
  if (isEdit && e->type() == QEvent::KeyPress && edit->isReadOnly()) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Moving between controls and the modifiers alone are not typing.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Shift || key == Qt::Key_Control ||
        key == Qt::Key_Alt || key == Qt::Key_Meta)
      return false;
    // The key is swallowed whatever the answer, so the first character has to be typed again. The
    // click handler is called by hand because setChecked does not emit clicked(); it is what makes
    // the edits writable.
    if (hooks_.AskYesNo("Do you wish to stop \"Follow Boat\"?")) {
      chkFollow->setChecked(false);
      chkFollowClick();
      edit->setFocus();
    }
    return true;
  }
  // The right button gives the decimal degrees instead of the edit's own menu.
  if (isEdit && (edit == Lat_1 || edit == Long_1) && e->type() == QEvent::ContextMenu) return true;
  // The degrees edit is paired with the minutes edit of the same axis, and the two are converted
  // together.
  if (isEdit && (edit == Lat_1 || edit == Long_1) && e->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
    std::string degrees, fraction;
    QLineEdit* minutes = edit == Lat_1 ? Lat_2 : Long_2;
    uLLFunctions::DegMinToDecimalTexts(degrees, fraction, minutes->text().toDouble(), int(edit->text().toDouble()));
    hooks_.ShowMessage("Decimal degrees: " + degrees + " " + fraction);
    return true;
  }
  if (o == Long_2 && e->type() == QEvent::MouseButtonPress &&
      (static_cast<QMouseEvent*>(e)->modifiers() & Qt::ShiftModifier)) {
    live_->SeaFlash = true;  // the intro's sea-surface fade
    return false;
  }
  // The window is shown before the reading is sent, since ShowCursorReading skips a mouse window
  // that is not visible.
  if (o == txtMouse && e->type() == QEvent::MouseButtonRelease) {
    TfrmMouseInfo* info = MouseInfo();
    info->show();
    info->raise();
    ShowCursorReading();
    return true;
  }
  return false;
}

// ---- Follow Boat and Goto Location

void TView3Dfrm::chkFollowClick() {
  TView3DLive& L = *live_;
  // A load still running is waited for before the origin and the cell size change under it.
  hds_->WaitReady();
  const bool on = chkFollow->isChecked();
  // While the boat is followed the four edits are read-only, and this state is what
  // positionEditEvent tests before it asks whether to stop.
  for (QLineEdit* e : {Lat_1, Lat_2, Long_1, Long_2}) e->setReadOnly(on);
  QPalette pal = chkFollow->palette();
  pal.setColor(QPalette::WindowText, on ? QColor(0, 0x80, 0) : Qt::black);
  chkFollow->setPalette(pal);
  followBoatChangedForNet(on);
  // Stays set when no position can be read, so the placing of the boat is still outstanding after
  // this method returns.
  L.PlaceBoatPending = on;
  double lat = 0, lon = 0;
  uint16_t f1 = 0;
  const bool read = shipData_->ReadPosition(lat, lon, f1);
  if (read) ShowDataStatus();
  if (on && read) {
    startLat_ = lat, startLon_ = lon;
    // The order counts: the cell size depends on the latitude, the origin is set with that cell
    // size, and LatLongToGrid gives cells counted from that origin. Converting earlier would give
    // a place in the old frame.
    hds_->SetCellSize(CellSizeAtLatitude(lat));
    BenthoraRecord.CellSizeInUse = hds_->CellSize();
    hds_->SetOrigin(lon, lat);
    L.Feed.ResetLastPoint();
    double gx = 0, gy = 0;
    hds_->LatLongToGrid(lon, lat, gx, gy);
    hds_->StartLoading(float(gx), float(gy));
    // Events go on being handled for half a second after the load has started, before the boat is
    // put in place.
    pause(hooks_.ProcessMessages, 500);
    placeAtGrid(BoatCube, float(gx), float(gy), BoatCube->Position().y);
    SkyCube->SetPosition(BoatCube->Position());
    // The sky camera is number 2 in the table of StoreCameras; before that table is filled there
    // is no pose to recall.
    if (L.CamerasStored) RecallCamera(SkyCamera, 2);
    hds_->CheckRecentre(float(gx), float(gy));
    hds_->WaitReady();
  }
  L.ViewJumped = on;
  if (isVisible() && !isMinimized()) FocusViewer();
}

void TView3Dfrm::btnAcceptposClick() {
  TView3DLive& L = *live_;
  GLSceneViewer1->setEnabled(false);
  // The destructor enables the viewer again on any way out of the method, an exception included.
  // Until then GLSceneViewer1MouseDown ignores presses, so no drag can start while the ground is
  // being replaced.
  struct Enable {
    TGLSceneViewer* v;
    ~Enable() { v->setEnabled(true); }
  } enable{GLSceneViewer1};
  // Text that is not a number reads as 0, so an empty minutes field counts as no minutes. 59
  // degrees and 30 minutes with "S" chosen give -59.5.
  double lat = Lat_1->text().toInt() + Lat_2->text().toDouble() / 60.0;
  if (cbxN->currentText() == "S") lat = -lat;
  double lon = Long_1->text().toInt() + Long_2->text().toDouble() / 60.0;
  if (cbxE->currentText() == "W") lon = -lon;
  // Written as a negated range so that a NaN, which fails each comparison, is refused as well. The
  // poles themselves are refused, while 180 east or west is accepted.
  if (!(lat > -90 && lat < 90 && lon >= -180 && lon <= 180) || !std::isfinite(lat) || !std::isfinite(lon)) {
    hooks_.ShowMessage("Invalid position set: must be in range 90S:90N, 180W:180E");
  } else {
    {
      // With its signals blocked the box changes quietly, without the follow handler reacting. The
      // edits therefore have to be made writable by hand just below.
      const QSignalBlocker b(chkFollow);
      chkFollow->setChecked(false);
    }
    for (QLineEdit* e : {Lat_1, Lat_2, Long_1, Long_2}) e->setReadOnly(false);
    // The scene's origin moves: whatever stands in the old frame leaves until the new area is in
    // (the live track lines would otherwise grow from their old place to the new position).
    UnhighlightPicked();
    if (TMarksLines* m = MarksLines()) {
      m->ClearMarks();
      m->ClearLines();
    }
    hideLiveTrackLines();
    CancelBearing();
    CancelPointToPoint();
    startLat_ = lat, startLon_ = lon;
    // The same order as when following starts: cell size, origin, then the grid position, which is
    // counted from that origin.
    hds_->SetCellSize(CellSizeAtLatitude(lat));
    BenthoraRecord.CellSizeInUse = hds_->CellSize();
    hds_->SetForceRefetch(true);
    hds_->SetOrigin(lon, lat);
    L.Feed.ResetLastPoint();
    double gx = 0, gy = 0;
    hds_->LatLongToGrid(lon, lat, gx, gy);
    L.PlaceBoatPending = true;
    // The new ground takes its own colour range; a reload at the same place for a new
    // resolution keeps the skipper's.
    if (!mapResolutionChanging_) jumped_ = true;
    hds_->StartLoading(float(gx), float(gy));
    hds_->WaitReady();
    placeAtGrid(BoatCube, float(gx), float(gy), 0);
    L.ViewJumped = true;
    // The sky pivot goes to the new place before the camera dialog opens, so a sky view left
    // active looks at the new ground.
    SkyCube->SetPosition(BoatCube->Position());
    actResetCamExecute();
    hds_->CheckRecentre(float(gx), float(gy));
    hds_->WaitReady();
    L.ShownLat = lat, L.ShownLon = lon;
  }
  if (!isMinimized()) FocusViewer();
}

// ---- mouse

void TView3Dfrm::GLSceneViewer1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, int x, int y) {
  // A press is offered in turn to the drift line, the mark tools, the boat and target menus and
  // the mark menu. What none of them takes becomes the start of a camera drag. Nothing happens
  // while roaming or until the terrain is ready.
  TView3DLive& L = *live_;
  if (!GLSceneViewer1->isEnabled() || !ActiveCamera() || L.Roaming || !hds_ ||
      hds_->State() != TBQXBitmapHDS::kStateReady)
    return;
  // Recorded before anything can claim the press, so the first move of a drag is measured from
  // here.
  L.LastMousePos = QPoint(x, y);
  if (!isMinimized()) GLSceneViewer1->setFocus();
  const bool right = button == Qt::RightButton;
  if (button == Qt::LeftButton) {
    TVector3f hit;  // "Drift Angle" waits for a click on the terrain
    // DriftLineTowards returns false unless a drift line is awaited, so an ordinary press goes on
    // to the tools.
    if (ScreenToTerrain(x, y, hit) && DriftLineTowards(hit)) return;
  }
  // The mark, line and bearing tools take a left press first: in a tool mode it acts on the bed,
  // otherwise it may pick a mark, line or track, which a drag then moves instead of the camera.
  if (button == Qt::LeftButton) {
    // The readout is hidden during the pick so that its text does not lie over the scene. It is
    // shown again after an exception too, and then the press counts as not taken.
    hudDisplayInfo->Visible = false;
    bool taken = false;
    try {
      taken = MarksMouseDown(x, y, mods & Qt::ShiftModifier);
    } catch (...) {
    }
    hudDisplayInfo->Visible = true;
    if (taken) {
      // Keeps the camera still until the button is released; GLSceneViewer1MouseMove goes on
      // passing the moves to the marks.
      L.DragRejected = true;
      return;
    }
  }
  if (!MarksLines() || MarksLines()->Mode() == 0) {
    hudDisplayInfo->Visible = false;
    TGLSceneObject* picked = nullptr;
    try {
      picked = GLSceneViewer1->GetPickedObject(x, y);
    } catch (...) {
      hudDisplayInfo->Visible = true;
      return;
    }
    hudDisplayInfo->Visible = true;
    // A pick may return a part of a larger object, so the parents are climbed until the boat or a
    // target is found. Either button ends the press there, but the menu opens for the right one
    // alone.
    for (TGLSceneObject* o = picked; o; o = o->Parent()) {
      if (o == BoatForm) {
        if (right && popScaleBoat) popScaleBoat->popup(GLSceneViewer1->mapToGlobal(QPoint(x, y)));
        return;
      }
      // The rfind at 0 is a test for a name beginning with "Target", and the object must hang
      // directly under dcTargets. Its key is kept in PickedTarget before the menu opens.
      if (o->Parent() == dcTargets && o->Name.rfind("Target", 0) == 0) {
        PickedTarget = int(o->Key);
        if (right && PopTarget) PopTarget->popup(GLSceneViewer1->mapToGlobal(QPoint(x, y)));
        return;
      }
    }
    // Ctrl with the right button is the pan gesture, so no menu may open for it.
    if (right && !(mods & Qt::ControlModifier) && picked) {
      hudDisplayInfo->Visible = false;
      bool popped = false;
      try {
        popped = MarksRightDown(x, y);
      } catch (...) {
      }
      hudDisplayInfo->Visible = true;
      if (popped) return;
    }
  }
  if (button == Qt::LeftButton) GLSceneViewer1->setCursor(cursorLeft_);
  else if (right && !(mods & Qt::ControlModifier)) GLSceneViewer1->setCursor(cursorRight_);
  else GLSceneViewer1->setCursor(Qt::SizeAllCursor);
}

// Spreads the stored reading over the status text, rows 19 to 23 of the readout and the mouse
// window if it is open. An invalid reading changes none of them; emptying them is the work of
// ClearCursorReading.
void TView3Dfrm::ShowCursorReading() {
  const TCursorReading& c = cursorReading_;
  if (!c.Valid) return;
  const bool metric = settings_.BearingMeas != 0;
  // Heights are negative below the surface, so -50 becomes a depth of 50 m before it is converted
  // to the display unit.
  const float depth = UnitConversion::MetresToDepthUnit(float(-c.Height));
  const QString text = QString::fromStdString(
      frame::CursorText(c.Range, metric, c.Bearing, depth, UnitConversion::DepthUnitSuffix()));
  // The text is set only when it differs, which spares the widget needless work on each mouse
  // move.
  if (txtMouse->text() != text) txtMouse->setText(text);
  hudDisplayInfo->Row(19).Value = uLLFunctions::LatLongDisplayText(true, c.Lat);
  hudDisplayInfo->Row(20).Value = uLLFunctions::LatLongDisplayText(false, c.Lon);
  char d[32];
  std::snprintf(d, sizeof d, "%.1f %s", double(depth), UnitConversion::DepthUnitSuffix());
  hudDisplayInfo->Row(21).Value = d;
  hudDisplayInfo->Row(22).Value = frame::BearingText(c.Bearing);
  hudDisplayInfo->Row(23).Value = frame::RangeText(c.Range, metric);
  if (mouseInfo_ && mouseInfo_->isVisible()) {
    // The window takes nautical miles: 3704 m becomes 2. Its depth is given as the signed height
    // in metres, not as the converted depth above.
    mouseInfo_->SetRange(float(c.Range / 1852.0));
    mouseInfo_->SetBearing(float(c.Bearing));
    mouseInfo_->SetDepth(float(c.Height));
    mouseInfo_->lblLat->setText(QString::fromStdString(uLLFunctions::LatLongText(true, c.Lat)));
    mouseInfo_->lblLong->setText(QString::fromStdString(uLLFunctions::LatLongText(false, c.Lon)));
  }
}

// True means that the pointer is on terrain, not that a new reading was stored. Ground beyond the
// range limit returns true and leaves the previous reading, so a caller that needs a fresh one
// must clear Valid first.
bool TView3Dfrm::ReadCursorAt(int x, int y) {
  TVector3f hit;
  if (!ScreenToTerrain(x, y, hit)) return false;
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f boat = BoatCube->AbsolutePosition();
  double blat, blon, clat, clon;
  // Scene x runs against grid x. With both scales at 2, a scene point of x -10 and z 6 is grid
  // cell (5, 3).
  hds_->GridToLatLong(-boat.x / sc.x, boat.z / sc.y, blat, blon);
  hds_->GridToLatLong(-hit.x / sc.x, hit.z / sc.y, clat, clon);
  const double range = uLLFunctions::Distance(blat, blon, clat, clon);
  // The limit is the grid's size in metres: 500 cells of 40 m would allow 20,000 m.
  if (range <= double(hds_->CellSize()) * ConfigRecord.GridSize) {
    double depth = DepthAtScenePoint(hit);
    // On a lake the height is taken from the lake's surface: a bed at 150 m under a lake at 200 m
    // reads -50.
    if (uORV_Classes::LakeRecord.Active) depth -= uORV_Classes::LakeRecord.LakeAltitude;
    cursorReading_ = {true, range, frame::ScreenBearing(hit.x - boat.x, hit.z - boat.z), depth, clat, clon};
    ShowCursorReading();
  }
  return true;
}

// The reading is marked invalid as well as wiped from the displays, so a later ShowCursorReading
// cannot bring it back.
void TView3Dfrm::ClearCursorReading() {
  cursorReading_.Valid = false;
  txtMouse->clear();
  for (int row = 19; row <= 23; ++row) hudDisplayInfo->Row(row).Value.clear();
  if (mouseInfo_)
    for (QLabel* l : {mouseInfo_->lblRange, mouseInfo_->lblbearing, mouseInfo_->lblDepth, mouseInfo_->lblLat,
                      mouseInfo_->lblLong})
      l->clear();
}

void TView3Dfrm::RefreshCursorReading() {
  // The figures under a pointer that has not moved belong to the ground that was there before.
  const QPoint global = QCursor::pos();
  const QPoint at = GLSceneViewer1->mapFromGlobal(global);
  // The viewer must be the topmost widget under the pointer. A dialog lying over the view counts
  // as not resting on it.
  const bool resting = QApplication::widgetAt(global) == GLSceneViewer1 && GLSceneViewer1->rect().contains(at);
  // Cleared first because ReadCursorAt can return true without storing anything; the test below
  // therefore asks for both the return value and Valid.
  cursorReading_.Valid = false;
  if (resting && hds_ && hds_->State() == TBQXBitmapHDS::kStateReady && ReadCursorAt(at.x(), at.y()) &&
      cursorReading_.Valid)
    return;
  ClearCursorReading();
}

void TView3Dfrm::GLSceneViewer1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, int x, int y) {
  TView3DLive& L = *live_;
  TGLCamera* cam = ActiveCamera();
  if (!cam || L.Roaming) return;
  // Without focus the stored position may be from long ago. Setting it to the pointer gives this
  // move an offset of zero instead of a jump.
  if (!GLSceneViewer1->hasFocus()) L.LastMousePos = QPoint(x, y);
  L.MouseMoved = true;

  // The cursor readout. Far beyond the loaded area only the readout is skipped.
  if (hds_ && hds_->State() == TBQXBitmapHDS::kStateReady && GLSceneViewer1->isEnabled() && !ReadCursorAt(x, y))
    ClearCursorReading();

  SendCursorToPlotter(buttons, x, y);

  // Navigation.
  const QPoint last = L.LastMousePos;
  // With no button held, an interrupted drag is closed here as well. CameraSettled is raised only
  // if the camera really moved.
  if (buttons == Qt::NoButton) {
    if (L.Navigating) {
      L.Navigating = false;
      GLSceneViewer1->unsetCursor();
      if (L.CameraMoved) {
        L.CameraSettled = true;
        L.CameraMoved = false;
      }
    }
    return;
  }
  // The marks get the move before the rejected-drag test, since a rejected drag may be the very
  // one that moves a mark.
  if (buttons & Qt::LeftButton) MarksMouseMove(x, y);
  if (L.DragRejected) return;
  L.Navigating = true;
  L.Dragging = true;
  if ((buttons & Qt::MiddleButton) || (mods & Qt::ControlModifier)) {
    const float dY = float(last.y() - y), dX = float(x - last.x());
    if (cam == SkyCamera) {
      const TVector3f c = SkyCamera->Position();
      // The forward direction runs from the camera to the pivot in the ground plane. Exactly
      // overhead it has no length and north, scene +z, is used.
      const float len = std::hypot(c.x, c.z);
      // The pivot moves in the ground plane, forward along the view and sideways.
      const float cx = len > 0 ? -c.x / len : 0, cz = len > 0 ? -c.z / len : 1;
      // Panning grows with the distance so that far views move as readily as near ones. At
      // distance 140 the factor is 2, so dragging up 10 pixels in a view to the north moves the
      // pivot 20 units north.
      const float k = std::max(1.f, SkyCamera->DistanceToTarget()) / 70.f;
      SkyCube->SetPosition(SkyCube->Position() + TVector3f{(dY * cx - dX * cz) * k, 0, (dY * cz + dX * cx) * k});
    } else {
      // With any other camera it is the boat cube that moves, one scene unit a pixel along and
      // across its heading.
      const TVector3f h = BoatCube->Direction();
      BoatCube->SetPosition(BoatCube->Position() + TVector3f{dY * h.x - dX * h.z, 0, dY * h.z + dX * h.x});
    }
    L.CameraMoved = true;
  } else if (buttons & Qt::LeftButton) {
    // The differences are last minus current, so a pixel of movement turns the camera by one
    // degree about its target.
    cam->MoveAroundTarget(float(last.y() - y), float(last.x() - x));
    if (settings_.VEMode == 2) ApplyOrbitExaggeration(cam);
    L.CameraMoved = true;
  } else if (buttons & Qt::RightButton) {
    if (cam == SkyCamera) {
      // Dragging down 50 pixels gives a factor of 1.1. SkyMouseZoom turns it into a new distance,
      // and the camera wants the ratio to the old one, hence nd / d; an unchanged distance is
      // skipped.
      const float factor = float(y - last.y()) / 500.f + 1;
      const float d = cam->DistanceToTarget();
      const float nd = frame::SkyMouseZoom(d, factor);
      if (nd != d && d > 0) cam->AdjustDistanceToTarget(nd / d);
    } else {
      // The other cameras keep their distance and zoom through the lens, and here it is dragging
      // up that gives the factor above 1.
      frame::TLens lens{cam->SceneScale, cam->FocalLength};
      frame::MouseZoom(lens, float(last.y() - y) / 500.f + 1);
      cam->SceneScale = lens.SceneScale;
      cam->FocalLength = lens.FocalLength;
    }
    L.CameraChanged = true;
    L.CameraMoved = true;
  }
  // Each navigating move is measured from the one before. The early returns above skip this, but
  // the next press sets the position again.
  L.LastMousePos = QPoint(x, y);
}

// Ends whatever the press began, a dragged mark included, and then offers the point to the depth
// pick of the palette bar.
void TView3Dfrm::GLSceneViewer1MouseUp(int x, int y) {
  TView3DLive& L = *live_;
  MarksMouseUp();
  L.CameraChanged = true;
  L.Navigating = false;
  L.DragRejected = false;
  L.Dragging = false;
  // A tool still waiting for its click keeps its cursor.
  if (!MarksLines() || MarksLines()->Mode() == 0) GLSceneViewer1->unsetCursor();
  collectPickedDepth(x, y);
}

// The palette bar's pick: two depths of the bed, the shallower the minimum, then applied. The
// boxes hold the display unit.
void TView3Dfrm::collectPickedDepth(int x, int y) {
  TVector3f hit;
  // A click that misses the terrain is not counted and the pick stays armed.
  if (!depthPickArmed_ || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady || !ScreenToTerrain(x, y, hit)) return;
  const double metres = -DepthAtScenePoint(hit);
  // Depths are kept as whole display units. Picks of 37.4 and 12.6 are stored as 37 and 13, and
  // the boxes then get 13 as minimum and 37 as maximum, whichever was picked first.
  pickedDepths_.push_back(std::to_string(int(std::nearbyint(UnitConversion::MetresToDepthUnit(float(metres))))));
  if (pickedDepths_.size() < 2) return;
  const int a = std::stoi(pickedDepths_[0]), b = std::stoi(pickedDepths_[1]);
  pickedDepths_.clear();
  depthPickArmed_ = false;
  minDepth->setEditText(QString::number(std::min(a, b)));
  maxDepth->setEditText(QString::number(std::max(a, b)));
  btnApply->click();
}

void TView3Dfrm::GLSceneViewer1DblClick(int x, int y) {
  TView3DLive& L = *live_;
  // The mark tools have first claim on a double click. Otherwise it must fall in the inset, a
  // square as wide as hudPinP centred on its position, and it swaps the cameras of the inset and
  // the main view.
  if (MarksDblClick()) return;
  if (!BenthoraRecord.PinPDisplay || !hudPinP->Visible || !memoryViewer_ || !memoryViewer_->viewer) return;
  const float half = hudPinP->Width / 2;
  const TVector3f c = hudPinP->Position();
  if (x > c.x - half && x < c.x + half && y > c.y - half && y < c.y + half) {
    TGLCamera* main = GLSceneViewer1->Camera;
    GLSceneViewer1->Camera = memoryViewer_->viewer->Camera;
    memoryViewer_->viewer->Camera = main;
    BenthoraRecord.PinPFrameCounter = int16_t(std::max<int>(1, BenthoraRecord.PinPFrameRate));  // the next frame refreshes it
    L.ViewJumped = true;
    GLSceneViewer1->update();
  }
}

// ---- keys

void TView3Dfrm::FormKeyDown(int key, Qt::KeyboardModifiers mods) {
  TView3DLive& L = *live_;
  const frame::TKeyTracker& K = L.Keys;
  // Cleared when F9 or F10 goes down and set again by FormKeyUp on the release of a key.
  if (key == Qt::Key_F9 || key == Qt::Key_F10) L.TrackKeyReady = false;
  L.ShiftAtKeyDown = (mods & Qt::ShiftModifier) != 0;
  // The press of Shift itself may arrive before the modifiers include it, so the key is tested
  // too.
  MarksKeyDown(L.ShiftAtKeyDown || key == Qt::Key_Shift);
  if (key == Qt::Key_F1) Help2Click();
  if (key == Qt::Key_PageUp) AdjustNetHeight(0.5);
  if (key == Qt::Key_PageDown) AdjustNetHeight(-0.5);
  // Keys held together.
  if (K.Down(Qt::Key_Shift) && K.Down(Qt::Key_D) && K.Down(Qt::Key_B) && (key == Qt::Key_D || key == Qt::Key_B)) {
    const bool show = !mnuDebug->menuAction()->isVisible();
    mnuDebug->menuAction()->setVisible(show);
    if (show) hooks_.ShowMessage("Warning! this menu is used at your own risk");
    return;
  }
  // With Shift held the same keys can arrive as plus or equals and as minus or underscore, so both
  // codes are taken. The return keeps them from also stepping the wire-out spinner below.
  if (K.Down(Qt::Key_Shift) && K.Down(Qt::Key_B)) {
    if (key == Qt::Key_Plus || key == Qt::Key_Equal) ScaleBoatModel(0);
    if (key == Qt::Key_Minus || key == Qt::Key_Underscore) ScaleBoatModel(1);
    if (key == Qt::Key_R) ScaleBoatModel(2);
    return;
  }
  if (key == Qt::Key_E && L.Recording) {
    StopRecording(false);
    if (L.CameraRecord1) L.CameraRecord1->setChecked(false);
    hooks_.ShowMessage("Recording stopped. Output to " + ConfigRecord.DataPath + "/BenthoraMov.avi");
    return;
  }
  // The keys step the spinner only while it is shown and writable.
  if (!spnWireOut->isReadOnly() && spnWireOut->isVisible()) {
    if (key == Qt::Key_Minus) spnWireOut->stepBy(-1);
    if (key == Qt::Key_Plus || key == Qt::Key_Equal) spnWireOut->stepBy(1);
  }
}

void TView3Dfrm::FormKeyUp(int key, Qt::KeyboardModifiers mods) {
  live_->DropKeyReady = true;
  live_->TrackKeyReady = true;
  // Letting go of Shift ends a line drawn node by node.
  MarksKeyUp((mods & Qt::ShiftModifier) && key != Qt::Key_Shift);
}

// ---- the roam camera

void TView3Dfrm::SetRoamCamera(bool on) {
  // Entering puts the roam pivot over the boat at height 20, facing its heading. Leaving goes to
  // the sky camera, whichever camera was active before.
  TView3DLive& L = *live_;
  L.Roaming = on;
  if (on) {
    const TVector3f b = BoatCube->AbsolutePosition();
    DCRoam->SetPosition(b.x, 20, b.z);
    DCRoam->SetDirection(BoatCube->Direction());
    L.RoamHeight = 20;
    GLSceneViewer1->Camera = GLCameraRoam;
    GLSceneViewer1->setCursor(Qt::BlankCursor);
    CentreMouseWhileRoaming();
  } else {
    GLSceneViewer1->unsetCursor();
    GLSceneViewer1->Camera = SkyCamera;
  }
  if (L.mnuRoamCamera) L.mnuRoamCamera->setChecked(on);
  L.ViewJumped = true;
}

// The pointer's offset from the middle of the screen steers at a quarter degree a pixel: 40 pixels
// to the left turn the camera by 10 degrees. The pointer is then put back, so the next call
// measures new movement alone and the screen's edge does not stop a turn.
void TView3Dfrm::CentreMouseWhileRoaming() {
  QScreen* s = GLSceneViewer1->screen();
  if (!s) return;
  const QRect g = s->geometry();
  const QPoint centre(g.x() + g.width() / 2, g.y() + g.height() / 2);
  const QPoint now = QCursor::pos(s);
  const float pitch = float(centre.y() - now.y()) * 0.25f, turn = float(centre.x() - now.x()) * 0.25f;
  if (pitch != 0 || turn != 0) GLCameraRoam->MoveAroundTarget(pitch, turn);
  QCursor::setPos(s, centre);
}

// ---- the camera between runs

namespace {
// These numbers belong to the file and differ from SelectCamera's: the sky camera is 1 here and 2
// there. They must agree with the switch in RestoreLastCamera, or a saved camera comes back as
// another one.
int fileNumber(const TView3Dfrm& w, const TGLCamera* c) {
  if (c == w.SkyCamera) return 1;
  if (c == w.FishingCamera) return 2;
  if (c == w.FromBoatCamera) return 3;
  if (c == w.UnderBoatCamera) return 4;
  if (c == w.AtBottomCamera) return 5;
  if (c == w.NetCamera) return 6;
  if (c == w.BehindCamera) return 7;
  return 1;
}
}  // namespace

void TView3Dfrm::SaveLastCamera() {
  TGLCamera* c = ActiveCamera();
  if (!c) return;
  const std::string file = ConfigRecord.DataPath + "/lastcamera.txt";
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << fileNumber(*this, c) << "\n";
  char b[64];
  auto put = [&](float v) {
    std::snprintf(b, sizeof b, "%.3f\n", double(v));
    out << b;
  };
  const TVector3f p = c->Position(), d = c->Direction();
  // The order is what RestoreLastCamera expects after the camera number: position in values 1 to
  // 3, direction in 4 to 6, then scene scale and focal length.
  put(p.x), put(p.y), put(p.z), put(d.x), put(d.y), put(d.z), put(c->SceneScale), put(c->FocalLength);
  // Written whole or not at all.
  const std::string tmp = file + ".tmp";
  {
    std::ofstream f(tmp, std::ios::trunc);
    f << out.str();
    if (!f) {
      std::remove(tmp.c_str());
      return;
    }
  }
  // The mode is set on the temporary file, so the final name appears with it already in place.
  platform::giveFolderMode(tmp);
  std::rename(tmp.c_str(), file.c_str());
}

void TView3Dfrm::RestoreLastCamera() {
  std::ifstream in(ConfigRecord.DataPath + "/lastcamera.txt");
  if (!in) return;
  std::vector<double> v;
  std::string line;
  // One number a line, at most nine; anything after them is not read.
  while (v.size() < 9 && std::getline(in, line)) {
    std::istringstream ls(line);
    ls.imbue(std::locale::classic());
    double x = 0;
    if (!(ls >> x)) return;  // a damaged file leaves the camera as it is
    v.push_back(x);
  }
  if (v.empty()) return;
  const int n = int(v[0]);
  TGLCamera* c = SkyCamera;
  switch (n) {
    case 2: c = FishingCamera; break;
    case 3: c = FromBoatCamera; break;
    case 4: c = UnderBoatCamera; break;
    case 5: c = AtBottomCamera; break;
    default: break;
  }
  // The net and behind cameras are not restored. The view starts with the sky camera in its own
  // pose, since the saved one was relative to another camera's parent.
  if (n == 6 || n == 7) {
    GLSceneViewer1->Camera = SkyCamera;
    return;
  }
  // A file with fewer than nine values changes nothing, not even the choice of camera.
  if (v.size() < 9) return;
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e6) return;
  const TVector3f pos{float(v[1]), float(v[2]), float(v[3])}, dir{float(v[4]), float(v[5]), float(v[6])};
  // A pose the scene cannot show (no direction, no scale, a lens beyond any camera's) is refused.
  if (Length(dir) < 1e-6f || v[7] <= 0 || v[7] > 1000 || v[8] < 1 || v[8] > 1000) return;
  GLSceneViewer1->Camera = c;
  c->SetPosition(pos);
  c->SetDirection(dir);
  c->SceneScale = float(v[7]);
  c->FocalLength = float(v[8]);
}
