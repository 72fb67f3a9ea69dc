// The main window's frame: what each frame of the 3D view does with the keys held, the live
// vessel data, the live soundings and the readout.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/ORVMenu.h"
#include "plotter/frame/FrameMath.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/mainwindow/View3DNet.h"
#include "plotter/mainwindow/XSection.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

// The last frame's time step, for the program's other parts.
double ProgramDeltaTime = 0;

namespace {

// Lets the live-data step read the vessel through an interface. The pointer is borrowed, and the
// frame makes a new object each time on its stack.
struct ShipSource : frame::IVesselSource {
  TShipData* ship;
  explicit ShipSource(TShipData* s) : ship(s) {}
  bool Read(TVesselReading& r) override { return ship->ReadVesselRecord(r); }
};

// Takes what the live-data step produces and hands it to the height source, which it borrows and
// does not own. onRH may be set by the frame to hear of each seafloor sample.
struct SourceSink : frame::ILiveSink {
  TBQXBitmapHDS* hds;
  explicit SourceSink(TBQXBitmapHDS* h) : hds(h) {}
  bool Ready() const override { return hds->State() == TBQXBitmapHDS::kStateReady; }
  // The interface takes latitude first, while the height source takes longitude first, so the swap
  // is intended.
  void ToGrid(double lat, double lon, double& gx, double& gy) const override { hds->LatLongToGrid(lon, lat, gx, gy); }
  void ToMercator(double gx, double gy, double& mx, double& my) const override {
    hds->GridToMercator(float(gx), float(gy), mx, my);
  }
  void AddDepthPoints(const std::vector<TDepthPoint>& p) override {
    // While the point editor is open its picks stay where they were.
    if (!BenthoraRecord.PointEditorOpen) hds->AddLiveSoundings(p);
  }
  std::function<void(const TRHPoint&)> onRH;
  // Each sample is stored in the source before onRH hears of it, and an empty onRH is skipped.
  void AddRHPoints(const std::vector<TRHPoint>& p) override {
    for (const TRHPoint& r : p) {
      hds->AddLiveRH(r);
      if (onRH) onRH(r);
    }
  }
  bool Regrid(double w, double e, double s, double n, bool seafloor, std::string& error) override {
    // The frame decides whether a failure is shown; the source only reports it.
    auto shown = std::move(hds->OnMessage);
    // A handler that has been moved from is not sure to be empty, so it is emptied here to keep
    // the source quiet during the regrid.
    hds->OnMessage = nullptr;
    // Cleared beforehand, so the text read after the call can only come from this regrid.
    hds->ClearRegridError();
    const bool patched = seafloor ? hds->ReGridRHRaster(w, e, s, n) : hds->ReGridRaster(w, e, s, n);
    error = hds->RegridError();
    // Put back before returning, or later messages from the source would reach nobody.
    hds->OnMessage = std::move(shown);
    return patched;
  }
};

// A value rounded to `decimals` places, with no "-0.0" for a depth a hair above the surface.
double shownValue(double v, int decimals) {
  // With -0.04 and one decimal, k is 10, -0.4 rounds to -0.0, and adding 0.0 turns that into plain
  // 0.0. The addition looks idle but must stay.
  const double k = std::pow(10.0, decimals);
  return std::nearbyint(v * k) / k + 0.0;
}

// Rounds before formatting, so printf never sees a small negative value that it would print as
// "-0.0".
std::string f1(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", shownValue(v, 1));
  return b;
}

// Decided by exclusion: a camera that is neither the sky nor the roaming one counts as bound to
// the boat.
bool boatBound(const TView3Dfrm& w, TGLCamera* c) { return c != w.SkyCamera && c != w.GLCameraRoam; }

}  // namespace

// ---- scene-scale conversions

double TView3Dfrm::DepthToSceneZ(double metres) const {
  // The result depends on the depth scale and the renderer's z scale at the moment of the call, so
  // it should not be kept across a change of either.
  return frame::DepthToSceneZ(metres, BenthoraRecord.DepthScale, TerrainRenderer1->Scale().z);
}
double TView3Dfrm::SceneZToDepth(double z) const {
  return frame::SceneZToDepth(z, BenthoraRecord.DepthScale, TerrainRenderer1->Scale().z);
}
// Until a height source exists, 40 stands in as the cell size.
double TView3Dfrm::MetresToCells(double metres) const { return frame::MetresToCells(metres, hds_ ? hds_->CellSize() : 40); }
double TView3Dfrm::CellsToMetres(double cells) const { return frame::CellsToMetres(cells, hds_ ? hds_->CellSize() : 40); }

// Heights in the source are multiplied by DepthScale, so they are divided here: a height of -250
// at scale 10 gives -25. Without a source or a scale the result is 0, which callers cannot tell
// from a real height of 0.
double TView3Dfrm::DepthAtScenePoint(const TVector3f& p) {
  if (!hds_ || BenthoraRecord.DepthScale == 0) return 0;
  const TVector3f l = TerrainRenderer1->AbsoluteToLocal(p);
  return hds_->InterpolatedHeight(l.x, l.y) / BenthoraRecord.DepthScale;
}

float TView3Dfrm::SkyZoomFactor() const {
  return frame::SkyZoomFactor(ActiveCamera() == SkyCamera, SkyCamera->DistanceToTarget());
}

// Shows the headings held in live_, so new values must be stored there before the call.
void TView3Dfrm::ShowHeadingTexts() {
  hudDisplayInfo->Row(7).Value = frame::HeadingText(live_->BoatHeading);
  hudDisplayInfo->Row(10).Value = frame::HeadingText(live_->CameraHeading);
}

namespace {
// Only the horizontal part of the direction is replaced; the cube keeps its vertical component.
void setCubeHeading(TGLSceneObject* cube, float heading) {
  float x = 0, z = 1;
  frame::CubeHeadingDirection(heading, x, z);
  const TVector3f d = cube->Direction();
  cube->SetDirection({x, d.y, z});
}
}  // namespace

// ---- one frame

void TView3Dfrm::GLCadencer1Progress(double deltaTime, double) {
  // The steps share two flags. "changed" asks for the scene update further down, and "moved" says
  // that the user moved something in this frame. Input comes before live data so that the user's
  // move wins, and the headings come after both because they read the final directions.
  TView3DLive& L = *live_;
  // 1.
  ProgramDeltaTime = deltaTime;
  L.DeltaTime = deltaTime;
  // The time step is stored before this exit, so other code sees it even for a skipped frame.
  // Pending flags stay set and are served by the next frame that gets through.
  if (!hds_ || hds_->State() == TBQXBitmapHDS::kStateWriting || !ActiveCamera() || !shipData_ || L.Busy) return;
  // 2.
  L.Feed.Advance(deltaTime);
  // Read once and kept, so the once-per-tick steps below agree with each other within a frame.
  const bool tick = L.Feed.Tick();
  // 3. The info text fades out.
  if (L.InfoFade) {
    // Alpha drops by 0.1 per unit of deltaTime and snaps to 0 below 0.1, so text that starts at 1
    // is gone after about 9 units.
    hudInfo->ModulateColor[3] -= float(0.1 * deltaTime);
    if (hudInfo->ModulateColor[3] < 0.1f) {
      hudInfo->ModulateColor[3] = 0;
      L.InfoFade = false;
    }
  }
  // 4. The sea flash of the intro.
  if (L.SeaFlash) {
    // The flash runs over many frames. A hidden plane is first shown at alpha 1, then fades by 0.3
    // per unit of time, which takes about 3 units to get below 0.1. Then the user's own setting is
    // restored: SeaAlpha 4 gives alpha 0.4. Without the material the flash simply ends.
    if (TGLLibMaterial* sea = GLMaterialLibrary1->LibMaterialByName("seatex")) {
      float& alpha = sea->Material.FrontDiffuse[3];
      if (SeaPlane->Visible && alpha < 0.1f) {
        L.SeaFlash = false;
        if (BenthoraRecord.SeaLevel) {
          alpha = BenthoraRecord.SeaAlpha / 10.f;
          SeaPlane->SetPosition(SeaPlane->Position().x, 0, SeaPlane->Position().z);
        } else {
          alpha = 0;
          // With the sea level switched off the plane stays Visible but is fully transparent and
          // moved down to -400.
          SeaPlane->SetPosition(SeaPlane->Position().x, -400, SeaPlane->Position().z);
        }
      } else if (!SeaPlane->Visible) {
        SeaPlane->Visible = true;
        alpha = 1;
        SeaPlane->Width = SeaPlane->Height = float(ConfigRecord.GridSize);
      } else {
        alpha -= float(0.3 * deltaTime);
      }
    } else {
      L.SeaFlash = false;
    }
  }
  // 5. A new terrain.
  if (heightChangedPending_.exchange(false)) {
    ApplyTerrainPalette();
    TerrainRenderer1->SetHeightDataSource(nullptr);
    TerrainRenderer1->SetHeightDataSource(hds_.get());
    if (!L.PlaceBoatPending && hds_->AreaChanged() && chkFollow->isChecked())
      SkyCube->SetPosition(BoatCube->Position());
    // Cleared only now, because the test above still needs it, and cleared whether or not the sky
    // cube was moved.
    hds_->SetAreaChanged(false);
    int left = 0, top = 0;
    {
      // Both edges are read under one lock so that they belong to the same window. They are copied
      // out, and the lock is released before the scene is changed.
      TBQXBitmapHDS::TReadLock lock(*hds_);
      left = hds_->WindowLeft();
      top = hds_->WindowTop();
    }
    const int half = ConfigRecord.GridSize / 2;
    // Puts the sea plane at the window's centre. Scene x runs against grid x, hence the minus:
    // with GridSize 1024, left 200 and top 300 it lands at x -712 and z 812.
    SeaPlane->SetPosition(float(-half - left), SeaPlane->Position().y, float(top + half));
    mnuClearallTargetsClick();  // targets stand in the old area's frame: the next reports place them anew
  }
  // 8. New contours.
  if (contoursPending_) ProcessContourChange();

  // 10.
  bool changed = L.ViewJumped;
  // Kept apart from "changed": a mouse move updates the scene without holding back the live fix,
  // while the keys below set "moved" and do hold it back.
  bool moved = false;
  if (L.MouseMoved) {
    changed = true;
    L.MouseMoved = false;
  }
  // 11. The frame-rate test turns the sky camera.
  if (L.tmrTest && L.tmrTest->isActive()) SkyCamera->MoveAroundTarget(0, 1.5f);

  // 12. Keys held, while the viewer has the keyboard.
  TGLCamera* cam = ActiveCamera();
  const frame::TKeyTracker& K = L.Keys;
  if (QApplication::applicationState() == Qt::ApplicationActive && GLSceneViewer1->hasFocus()) {
    const bool shift = K.Down(Qt::Key_Shift);
    const float roamSpeed = float((shift ? 40 : 10) * deltaTime);
    // A distance per frame, not scaled by deltaTime as roamSpeed is: 0.5, or 6 with Shift, and a
    // tenth of that for the sky camera.
    float step = shift ? 6.0f : 0.5f;
    if (cam == SkyCamera) step /= 10;
    if (L.Roaming) {
      const int b = K.Buttons();
      const float y0 = DCRoam->Position().y;
      const TVector3f dir = GLCameraRoam->AbsoluteViewDirection();
      // Left flies forward and right flies back. With both held the forward part is eight times as
      // large, so the net move is seven steps forward: at roamSpeed 0.2 that is 1.6 - 0.2 = 1.4.
      if (b & Qt::LeftButton) DCRoam->SetPosition(DCRoam->Position() + dir * (roamSpeed * ((b & Qt::RightButton) ? 8 : 1)));
      if (b & Qt::RightButton) DCRoam->SetPosition(DCRoam->Position() - dir * roamSpeed);
      // Adds only the height gained by flying in this frame; y0 was read before the two moves.
      L.RoamHeight += DCRoam->Position().y - y0;
      if ((b & Qt::MiddleButton) || K.Down(Qt::Key_Escape)) {
        SetRoamCamera(false);
      } else {
        CentreMouseWhileRoaming();
      }
      // Leaving the roaming mode can change the active camera, so it is fetched again before the
      // keys below use it.
      cam = ActiveCamera();
    }
    if (K.Down(Qt::Key_Z) || K.Down(Qt::Key_X)) {
      // The zoom works on a copy of the two lens values, which is then written back. With both
      // keys held, both zooms are applied in turn.
      frame::TLens lens{cam->SceneScale, cam->FocalLength};
      if (K.Down(Qt::Key_Z)) frame::KeyZoomIn(lens);
      if (K.Down(Qt::Key_X)) frame::KeyZoomOut(lens);
      cam->SceneScale = lens.SceneScale;
      cam->FocalLength = lens.FocalLength;
      moved = true;
      L.CameraChanged = true;
    }
    if (K.Down(Qt::Key_PageUp)) {
      if (cam == SkyCamera) {
        // The limit is tested before the step, so the last step may pass it a little: 3.1 becomes
        // 2.79, and from there the camera comes no closer.
        if (cam->DistanceToTarget() > 3) cam->AdjustDistanceToTarget(0.9f);
      } else if (L.CameraHeightOffset > 0.5f) {
        // The offset and the camera move by the same 0.5. They must change together, or the limits
        // on the offset would no longer fit the camera's height.
        L.CameraHeightOffset -= 0.5f;
        cam->SetPosition(cam->Position() + TVector3f{0, -0.5f, 0});
        changed = true;
      }
      // Set even when a limit stopped the camera, so a held key still keeps the live fix from
      // taking over.
      moved = true;
      L.CameraChanged = true;
    }
    if (K.Down(Qt::Key_PageDown)) {
      if (cam == SkyCamera) {
        const float d = cam->DistanceToTarget();
        // Beyond 512 the depth of view is widened before the camera moves further out. The maximum
        // never narrows a view that is already wider.
        if (d > 512) cam->DepthOfView = std::max(cam->DepthOfView, float(DepthOfViewTable[2][1]));
        if (d < 900) cam->AdjustDistanceToTarget(1.1f);
      } else if (L.CameraHeightOffset < 14000) {
        L.CameraHeightOffset += 0.5f;
        cam->SetPosition(cam->Position() + TVector3f{0, 0.5f, 0});
        changed = true;
      }
      moved = true;
      L.CameraChanged = true;
    }
    const bool up = K.Down(Qt::Key_Up), down = K.Down(Qt::Key_Down), left = K.Down(Qt::Key_Left),
               right = K.Down(Qt::Key_Right);
    if (up || down || left || right) {
      const bool sky = cam == SkyCamera;
      const TVector3f d = sky ? SkyCamera->Position() : BoatCube->Direction();
      // Boat: along its direction; sky: against the camera's offset from its pivot.
      float fx = 0, fz = 0;
      if (sky) {
        // The offset is not normalised, so a distant camera pans faster. With an offset of x 30
        // and z 40 and a step of 0.05, Up moves the pivot by -1.5 and -2. Opposite keys add up to
        // nothing.
        if (up) fx += -d.x, fz += -d.z;
        if (down) fx += d.x, fz += d.z;
        if (left) fx += -d.z, fz += d.x;
        if (right) fx += d.z, fz += -d.x;
        SkyCube->SetPosition(SkyCube->Position() + TVector3f{fx * step, 0, fz * step});
      } else {
        if (up) fx += d.x, fz += d.z;
        if (down) fx += -d.x, fz += -d.z;
        // The signs are the reverse of the sky case because the boat's direction points ahead,
        // while the sky camera's offset points back from its pivot.
        if (left) fx += d.z, fz += -d.x;
        if (right) fx += -d.z, fz += d.x;
        TVector3f p = BoatCube->Position() + TVector3f{fx * step, 0, fz * step};
        // The new place has its own surface height, so y is looked up again after the move.
        p.y = SurfaceHeightAt(p.x, p.z);
        BoatCube->SetPosition(p);
      }
      changed = moved = true;
    }
    if (K.Down(Qt::Key_F11) || K.Down(Qt::Key_F12)) {
      if (boatBound(*this, cam)) {
        // F11 wins if both keys are held.
        L.Cog += K.Down(Qt::Key_F11) ? -2 : 2;
        // Adding 360 first keeps the remainder from going negative: a course of 1 turned by -2
        // gives 359, and 359 turned by 2 gives 1.
        L.Cog = std::fmod(L.Cog + 360, 360);
        setCubeHeading(BoatCube, float(L.Cog));
      }
      changed = moved = true;
    }
  }

  // 13. Live data.
  const bool follow = chkFollow->isChecked();
  // Filled afresh in each frame, so a changed menu or setting acts in the very next one.
  frame::TLiveSettings s;
  s.Inshore = BenthoraRecord.Inshore;
  s.DepthScale = BenthoraRecord.DepthScale;
  s.CellSize = hds_->CellSize();
  s.GridSize = ConfigRecord.GridSize;
  s.BadLLMax = settings_.BadLLMax;
  s.RecordData = L.chkRecordData && L.chkRecordData->isChecked();
  s.DynamicDepth = mnuDynamicDepthRendering->isChecked();
  s.DynamicRH = mnuDynamicRH->isChecked();
  s.SeafloorPoints = RHEditor() && settings_.EnableRH && !BenthoraRecord.PointEditorOpen;
  s.TideHeight = TideHeight;
  s.LakeMode = uORV_Classes::LakeRecord.Active;
  s.LakeAltitude = uORV_Classes::LakeRecord.LakeAltitude;
  s.RegridStep = BenthoraRecord.RegridStep;
  s.ShowErrors = BenthoraRecord.ShowErrors;
  // vessel and sink live only for this frame, so nothing may hold on to them after Step.
  ShipSource vessel(shipData_.get());
  SourceSink sink(hds_.get());
  sink.onRH = [this](const TRHPoint& r) { SeafloorSample(r.Rough, r.Hard); };
  // Following is switched off for this one frame while the user moves or drags the view, or the
  // boat would be pulled back from under them.
  const frame::TLiveResult r = L.Feed.Step(follow && !moved && !L.Dragging, s, vessel, sink);
  if (r.Read && L.Feed.DepthStale()) {
    // The block keeps the last depth after the hub or the sounder has gone: it is no reading.
    hudDisplayInfo->Row(4).Value = "---";
    shpDepth->setVisible(false);
  } else if (r.Read) {
    // The maximum keeps a DepthScale of 0 from dividing by zero. A reading of 120 at scale 10 is
    // shown as 12 metres, while the marker below takes the reading unscaled.
    const double depthM = r.Reading.Depth / std::max(1, BenthoraRecord.DepthScale);
    hudDisplayInfo->Row(4).Value =
        f1(UnitConversion::MetresToDepthUnit(float(depthM))) + " " + UnitConversion::DepthUnitSuffix();
    PlaceDepthMarker(float(r.Reading.Depth));
  }
  // Tested apart from the depth above, because depth and fix grow stale independently: the sounder
  // may still deliver while the position is gone.
  if (r.Read && L.Feed.Stale()) {
    // Speed and course come with the fix: without one for the no-data time they are no reading.
    hudDisplayInfo->Row(8).Value = "---";
    hudDisplayInfo->Row(9).Value = "---";
    SetHeadingVectorLength(0);  // nor is the way ahead the last speed gave
  }
  // Every third and eighth seafloor sample shows on the seafloor view.
  if (r.RHPointQueued && (r.SeafloorSample == 3 || r.SeafloorSample == 8) && s.DynamicRH && btnRoughHard->isChecked())
    RefreshSeafloorTexture();
  if (r.Accepted) {
    const TVesselReading& v = r.Reading;
    L.WaterTemperature = v.WaterTemperature;
    L.Sog = v.Speed;
    L.Cog = v.Course;
    hudDisplayInfo->Row(8).Value = f1(v.Speed);
    hudDisplayInfo->Row(9).Value = std::to_string(int(std::nearbyint(v.Course)));
    const TVector3f sc = TerrainRenderer1->Scale();
    const float bx = float(r.GridX) * sc.x, bz = float(r.GridY) * sc.y;
    L.ShownLat = v.Latitude;
    L.ShownLon = v.Longitude;
    setCubeHeading(BoatCube, float(v.Heading));
    BoatCube->SetPosition({bx, SurfaceHeightAt(bx, bz), bz});
    L.KeepInView = ActiveCamera() == SkyCamera && follow && L.mnuKeepInView && L.mnuKeepInView->isChecked();
    if (L.PlaceBoatPending) {
      // The first placement waits for a ready source. PlaceBoatPending stays set until then, so a
      // later accepted fix tries again.
      if (hds_->State() != TBQXBitmapHDS::kStateReady) return;
      SkyCube->SetPosition(BoatCube->Position());
      // Makes the later steps of this same frame refresh the view round the new place.
      L.ViewJumped = true;
      L.PlaceBoatPending = false;
    }
    if (!r.RegridError.empty()) {
      // The failure is logged in any case; the message box appears only when the live step asks
      // for it.
      uORV_Classes::WriteBootLog("here: " + r.RegridError, true);
      if (r.ShowRegridError) hooks_.ShowMessage("here: " + r.RegridError);
    }
    // The regrid marked its tiles dirty; the shading texture and the colours of the rows it
    // changed are taken over here.
    if (r.ShadingChanged) ApplyShadingTexture();
    if (r.Regridded) RefreshRegriddedTerrain();
    if (r.Regridded && rangeFromNoData_) FollowFirstSoundings();
    changed = true;
  }
  // The heading arrow reaches as far as the boat runs in the chosen minutes, a refused fix too.
  if (r.Valid)
    SetHeadingVectorLength(
        float(frame::MetresToCells(frame::HeadingVectorMetres(r.Reading.Speed, settings_.HVTime), s.CellSize)));

  // 15. A refresh.
  if (L.ViewJumped) {
    if (!isMinimized()) FocusViewer();
    // After a jump the boat keeps its x and z, but its height is read again from the surface below
    // it.
    TVector3f p = BoatCube->Position();
    p.y = SurfaceHeightAt(p.x, p.z);
    BoatCube->SetPosition(p);
  }

  // 16. Range and bearing of the picked mark follow the boat.
  if (tick && PickedObject()) UpdateMarkRangeBearing();

  // 17. Scene update.
  if (changed || L.MapUpdatePending) {
    L.MapUpdatePending = false;
    const TVector3f sc = TerrainRenderer1->Scale();
    const bool skyFree = ActiveCamera() == SkyCamera && !follow;
    // The point the terrain window is kept round: the sky camera when it moves freely, otherwise
    // the boat.
    TVector3f keep = skyFree ? SkyCamera->AbsolutePosition() : BoatCube->AbsolutePosition();
    // From scene to grid: x changes sign and scene z becomes grid y. With a scale of 2, a scene x
    // of -600 is column 300.
    double gx = -keep.x / sc.x, gy = keep.z / sc.y;
    if (std::fabs(gx) > 10000 && hds_->State() == TBQXBitmapHDS::kStateReady) {
      // A new origin at the point kept centred (the fix when following), never at 0 N 0 E.
      double lat = 0, lon = 0;
      if (r.Accepted && !skyFree) {
        lat = r.Reading.Latitude, lon = r.Reading.Longitude;
      } else {
        hds_->GridToLatLong(float(gx), float(gy), lat, lon);
      }
      // Boat and sky cube are turned into latitude and longitude under the old origin, the origin
      // is moved, and both are turned back into grid places. The order matters, because the same
      // grid numbers mean other ground after SetOrigin.
      const TVector3f boatBefore = BoatCube->Position(), skyBefore = SkyCube->Position();
      double blat, blon, slat, slon;
      hds_->GridToLatLong(-boatBefore.x / sc.x, boatBefore.z / sc.y, blat, blon);
      hds_->GridToLatLong(-skyBefore.x / sc.x, skyBefore.z / sc.y, slat, slon);
      hds_->SetOrigin(lon, lat);
      // The feed's last point was measured from the old origin and cannot be compared with new
      // ones.
      L.Feed.ResetLastPoint();
      double x, y;
      hds_->LatLongToGrid(blon, blat, x, y);
      BoatCube->SetPosition(float(-x) * sc.x, boatBefore.y, float(y) * sc.y);
      hds_->LatLongToGrid(slon, slat, x, y);
      SkyCube->SetPosition(float(-x) * sc.x, skyBefore.y, float(y) * sc.y);
      // The cubes have just moved, so the kept point and its grid place are worked out again
      // before the calls below use them.
      keep = skyFree ? SkyCamera->AbsolutePosition() : BoatCube->AbsolutePosition();
      gx = -keep.x / sc.x, gy = keep.z / sc.y;
      // The loaded window's grid numbers now name other ground, however near they look: it is
      // read afresh round the kept point, as Follow Boat does.
      hds_->SetForceRefetch(true);
      jumped_ = true;  // far ground: its own colour range
      // The net's last place is on the ground left behind: nothing measures to it until the
      // net is placed on the new.
      if (net_) net_->HavePosition = false;
      hds_->Recentre(float(gx), float(gy));
    }
    hds_->CheckRecentre(float(gx), float(gy));
    UpdateNet();
    if (hds_->State() == TBQXBitmapHDS::kStateReady) {
      // Heights below the surface are negative, so the display flips the sign. On a lake the
      // altitude is taken off first: ground at 60 under a lake at 100 gives -40, shown as 40
      // metres.
      const double depth = DepthAtScenePoint(BoatCube->AbsolutePosition()) -
                           (uORV_Classes::LakeRecord.Active ? uORV_Classes::LakeRecord.LakeAltitude : 0);
      const float shown = UnitConversion::MetresToDepthUnit(float(-depth));
      hudDisplayInfo->Row(5).Value = f1(shown) + " " + UnitConversion::DepthUnitSuffix();
      // Without following, the marker stands at the chart's depth, multiplied by DepthScale again
      // because the marker expects scaled values.
      if (!follow) PlaceDepthMarker(float(depth * BenthoraRecord.DepthScale));
      char b[32];
      // The rounding uses the same number of decimals as the format, so neither "-0.0" nor "-0"
      // can appear.
      std::snprintf(b, sizeof b, BenthoraRecord.Inshore ? "%.1f" : "%.0f",
                    shownValue(double(shown), BenthoraRecord.Inshore ? 1 : 0));
      txtDepth->setText(QString("Depth: %1 %2").arg(b, UnitConversion::DepthUnitSuffix()));
      if (Xsection1 && Xsection1->isVisible()) {
        // The section follows the boat; without the net display the net is taken at the boat.
        const TVector3f bp = BoatCube->Position();
        // The boat is rounded to whole cells. If the net display is off, this same point serves as
        // both ends of the section.
        const QPointF boat(-std::round(bp.x / sc.x), std::round(bp.z / sc.y));
        const bool net = NetDisplayOn();
        const TVector3f np = NetCube->Position();
        Xsection1->SetSection(net ? QPointF(-np.x / sc.x, np.z / sc.y) : boat, boat,
                              net ? -float(SceneZToDepth(np.y)) : 0.f, float(L.BoatHeading));
      }
    }
    // While the boat simply follows, the position shown is that of the last accepted fix.
    // Otherwise it is worked out from where the boat stands in the scene.
    if (!follow || L.ViewJumped || moved) {
      const TVector3f bp = BoatCube->Position();
      hds_->GridToLatLong(-bp.x / sc.x, bp.z / sc.y, L.ShownLat, L.ShownLon);
    }
    // A zero in either coordinate is taken as "no position yet", which keeps the saved view from
    // being overwritten with it.
    if (L.ShownLat != 0 && L.ShownLon != 0) {
      // The view's position, saved at close.
      settings_.ViewLat = L.ShownLat;
      settings_.ViewLon = L.ShownLon;
      showPosition(L.ShownLat, L.ShownLon);
      hudDisplayInfo->Row(2).Value = uLLFunctions::LatLongDisplayText(true, L.ShownLat);
      hudDisplayInfo->Row(3).Value = uLLFunctions::LatLongDisplayText(false, L.ShownLon);
    }
    PlaceNetDepthText();
    PlaceBoatDepthText();
  }

  // 18. Headings, as compass bearings of the horizontal directions.
  const TVector3f view = ActiveCamera()->AbsoluteViewDirection();
  const double camHeading = frame::ScreenBearing(view.x, view.z);
  double boatHeading = live_->BoatHeading;
  {
    const TVector3f d = BoatCube->Direction();
    boatHeading = frame::ScreenBearing(d.x, d.z);
  }
  // The small tolerance keeps rounding noise from rewriting the texts and moving the light in each
  // frame.
  const bool headingsChanged =
      std::fabs(camHeading - L.CameraHeading) > 1e-6 || std::fabs(boatHeading - L.BoatHeading) > 1e-6;
  if (headingsChanged) {
    // Stored before ShowHeadingTexts, which reads both values from here.
    L.CameraHeading = camHeading;
    L.BoatHeading = boatHeading;
    ShowHeadingTexts();
    if (settings_.LightAuto) PlaceLight(float(std::nearbyint(boatHeading)), true);
  }
  MapFrameStep(moved || r.Accepted || L.ViewJumped, headingsChanged);

  // 19. Marks and lines of a newly loaded area.
  CheckMarkTable();

  linksFrameStep(tick, follow, r);

  // 20.
  if (tick) SkyCube->SetPosition(SkyCube->Position().x, BoatCube->Position().y, SkyCube->Position().z);
  // The tick holds the net figures to a slower pace than the frames.
  if (tick && NetDisplayOn() && NetInfoWindow()) UpdateNetInfo();
  // Stays behind the last use of the tick and the live result. ViewJumped is cleared later still,
  // since several steps above ask for it.
  L.Feed.EndFrame();
  // 21.
  L.ViewJumped = false;
}

// ---- the readout

void TView3Dfrm::SetInfoPanelSize(int size) {
  // The layout depends on the window's width as well as on the chosen size, so a change of width
  // needs a new call.
  const frame::TPanelSize p = frame::InfoPanelSize(size, width());
  hudDisplayInfo->IsVisible = p.Visible;
  hudDisplayInfo->SetTitleWidth(p.TitleWidth);
  // Fonts are made once per point size and kept in live_. f refers to the cache entry, so filling
  // it stores the font, and the display only borrows the pointer.
  auto font = [this](int points) {
    auto& f = live_->ReadoutFonts[points];
    if (!f) {
      QFont q("DejaVu Sans");
      q.setPointSize(points);
      f = std::make_unique<TGLBitmapFont>(q);
    }
    return f.get();
  };
  hudDisplayInfo->FontTitle = font(p.TitleFont);
  hudDisplayInfo->Font = font(p.TextFont);
}

// Takes the choices from the stored profile, with each row's default where nothing is stored.
void TView3Dfrm::ApplyReadoutRows() {
  using namespace uORV_Functions;
  applyReadoutRows([](const char* key, bool def) { return VarToBool(ReadProfileValue(key, "b", def)); });
}

// Walks one table for both sources of choices, the stored profile and the open dialog's boxes.
// "shown" is called only while this runs, so it may refer to the caller's locals.
void TView3Dfrm::applyReadoutRows(const std::function<bool(const char* key, bool def)>& shown) {
  struct RowKey {
    const char* key;
    bool def;
    std::initializer_list<int> rows;
    bool classicOff;  // roughness/hardness and net rows stay off in the Classic interface
  };
  // Rows 2 to 25 each appear in just one entry, so the order of the entries does not matter. A new
  // entry must not reuse a row, or the later one would override the earlier.
  static const RowKey keys[] = {
      {"DisplayInfoLL", true, {2, 3}, false},          {"DisplayInfoSDepth", true, {4}, false},
      {"DisplayInfoMDepth", false, {5}, false},        {"DisplayInfoTide", true, {6}, false},
      {"DisplayInfoBoatHeading", false, {7}, false},   {"DisplayInfoCamHeading", false, {10}, false},
      {"DisplayInfoCursorPos", false, {19, 20}, false}, {"DisplayInfoCursor", false, {21, 22, 23}, false},
      {"DisplayInfoSOG", false, {8}, false},           {"DisplayInfoCOG", false, {9}, false},
      {"DisplayRHInfoCursor", false, {25}, true},      {"DisplayInfoRHDesc", false, {18}, true},
      {"DisplayInfoRH", false, {17}, true},            {"DisplayInfoNetDepth", false, {12}, true},
      {"DisplayInfoNetHeight", false, {13}, true},     {"DisplayInfoNetTemp", false, {14}, true},
      {"DisplayInfoNetSpread", false, {15}, true},     {"DisplayInfoNetOpening", false, {16}, true},
      {"DisplayInfoNetWireout", false, {11}, true},    {"DisplayInfoNetCatchSensor", false, {24}, true}};
  for (const RowKey& k : keys) {
    // In the Classic interface the marked rows are hidden without asking "shown". The stored
    // choice is left alone and counts again once Classic is off.
    const bool on = k.classicOff && ConfigRecord.Classic ? false : shown(k.key, k.def);
    for (int row : k.rows) hudDisplayInfo->Row(row).Show = on;
  }
}
