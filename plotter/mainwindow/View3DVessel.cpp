// The own vessel in the 3D view: its model with colours and configuration, the user scale, the
// rings under it, the tide line and the rough-sea status; and the scene objects and menus of
// the vessel, its targets and its tracks.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/Materials.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/Shapes.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/BoatModel.h"
#include "plotter/vessel/Targets.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

namespace {

// Red is the lowest byte, so 255 is pure red and 0xFF00FF magenta; -1 becomes white.
void setColour(float* dst, int32_t colour, float alpha = 1) {
  const uint32_t c = uint32_t(colour == -1 ? 0xFFFFFF : colour);
  dst[0] = float(c & 0xFF) / 255.f;
  dst[1] = float((c >> 8) & 0xFF) / 255.f;
  dst[2] = float((c >> 16) & 0xFF) / 255.f;
  dst[3] = alpha;
}

// The vessel helpers have a vector type of their own; these two overloads convert between it and
// the scene's at the border.
TVector3f vec(const vessel::TVec3& v) { return {v.x, v.y, v.z}; }
vessel::TVec3 vec(const TVector3f& v) { return {v.x, v.y, v.z}; }

}  // namespace

// Has to run before a boat model is loaded, since LoadBoatModel uses MLBoats without a check, and
// before a track command, which needs the two lines and markers made here.
void TView3Dfrm::buildVesselParts() {
  MLBoats = std::make_unique<TGLMaterialLibrary>();
  BoatForm->MaterialLibrary = MLBoats.get();
  for (TGLDisk* d : {GLDisk1, GLDisk2}) {
    // With its direction along the vertical y axis the disk lies flat, as a ring under the boat.
    d->SetDirection({0, 1, 0});
    d->SetUp({0, 0, 1});
    d->SweepAngle = 360;
    d->Material.Lighting = false;
    d->Pickable = false;
  }
  // A red ring from 0.3 to 0.6 and a white one from 0.8 to 1.0, with a gap of 0.2 between them.
  GLDisk1->InnerRadius = 0.3f, GLDisk1->OuterRadius = 0.6f;
  setColour(GLDisk1->Material.FrontDiffuse, 255);
  GLDisk2->InnerRadius = 0.8f, GLDisk2->OuterRadius = 1.0f;
  setColour(GLDisk2->Material.FrontDiffuse, 0xFFFFFF);

  // The heading arrow: its own frame runs along the boat's direction and is centred on the
  // arrow, so that it reaches from the boat forward once moved half its length ahead. A shaft
  // and a head of fixed unit shapes, sized by their scales: no mesh is made again as it changes.
  GLHeadingVector = BoatCube->AddNewChild<TGLDummyCube>();
  GLHeadingVector->Name = "GLHeadingVector";
  GLHeadingVector->Pickable = false;
  GLHeadingVector->Visible = false;  // until the boat markers setting shows it
  GLHeadingVector->SetScale(0.3f, 0.3f, 1);
  auto* shaft = GLHeadingVector->AddNewChild<TGLPipe>();
  headingShaft_ = shaft;
  shaft->Name = "GLHeadingShaft";
  // One unit long with radius 1, so the scale set in SetHeadingVectorLength is directly the
  // shaft's thickness and length.
  shaft->Nodes = {{0, 0, 0}, {0, 0, 1}};
  shaft->Radius = 1;
  shaft->Slices = 8;
  auto* head = GLHeadingVector->AddNewChild<TGLCone>();
  headingHead_ = head;
  head->Name = "GLHeadingHead";
  head->BottomRadius = 1;
  head->Height = 1;
  head->SetDirection({0, -1, 0});  // the apex (local y) points along the arrow
  for (TGLSceneObject* part : {static_cast<TGLSceneObject*>(shaft), static_cast<TGLSceneObject*>(head)}) {
    part->Pickable = false;
    part->Material.Lighting = false;
    setColour(part->Material.FrontDiffuse, 0xFF00FF);  // the chart's magenta: in no depth palette
  }
  // Length 0 hides shaft and head until a real length is given. The call needs both part pointers,
  // so it follows their creation.
  SetHeadingVectorLength(0);

  // Targets and track lines hang from the scene root, not from the boat, because their places are
  // fixed in the scene and must not move or turn with the vessel.
  TGLSceneObject& root = GLScene1->Objects();
  dcTargets = root.AddNewChild<TGLDummyCube>();
  dcTargets->Name = "dcTargets";
  hudTarget = root.AddNewChild<TGLHUDText>();
  hudTarget->Name = "hudTarget";
  hudTarget->BitmapFont = GLWindowsBitmapFont3.get();
  targetTable_ = std::make_unique<targets::TTargetTable>();

  // The two live track lines with their start markers.
  for (auto [line, marker, name, markerName] :
       {std::tuple{&BoatTrackLine, &frtBoatStart, "BoatTrackLine", "frtBoatStart"},
        std::tuple{&NetTrackLine, &frtNetStart, "NetTrackLine", "frtNetStart"}}) {
    *line = root.AddNewChild<TGLLines>();
    (*line)->Name = name;
    (*line)->Visible = false;
    *marker = (*line)->AddNewChild<TGLFrustum>();
    (*marker)->Name = markerName;
    (*marker)->BaseWidth = (*marker)->BaseDepth = 1.2f;
    (*marker)->Height = 1.5f;
    (*marker)->ApexHeight = 2.f;
    (*marker)->Material.Lighting = false;
  }

  // Menus of the vessel and its targets.
  mnuRoughSeas->setText("Rough Sea Mode");
  connect(mnuRoughSeas, &QAction::triggered, this, [this] { mnuRoughSeasClick(); });
  mnuTracking->setText("Display Arpa Targets");
  connect(mnuTracking, &QAction::triggered, this, [this] { mnuTrackingClick(); });

  popScaleBoat = new QMenu(this);
  popScaleBoat->setObjectName("popScaleBoat");
  // The tag is the kind passed on to ScaleBoatModel: 0 up, 1 down, 2 reset. Each lambda copies it,
  // because the variable goes on counting.
  int tag = 0;
  for (auto [item, name, caption] : {std::tuple{&mnScaleboatup, "mnScaleboatup", "Scale boat up      (+)"},
                                     std::tuple{&mnuScaleboatdown, "mnuScaleboatdown", "Scale boat down  (-)"},
                                     std::tuple{&Resetboatscale, "Resetboatscale", "Reset boat scale"}}) {
    *item = popScaleBoat->addAction(caption);
    (*item)->setObjectName(name);
    (*item)->setData(tag);
    connect(*item, &QAction::triggered, this, [this, t = tag] { mnuScaleboatupClick(t); });
    ++tag;
  }

  PopTarget = new QMenu(this);
  PopTarget->setObjectName("PopTarget");
  // Takes the member pointer by reference so that the new action is stored in the window's own
  // field, and ties the click to the given method.
  auto targetItem = [this](QAction*& item, const char* name, const char* caption, void (TView3Dfrm::*fn)()) {
    item = PopTarget->addAction(caption);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
  };
  targetItem(mnuChangeColour, "mnuChangeColour", "Change Colour", &TView3Dfrm::mnuChangeColourClick);
  targetItem(mnuTargetData, "mnuTargetData", "Display Target Data", &TView3Dfrm::mnuTargetDataClick);
  targetItem(mnuClearTargetData, "mnuClearTargetData", "Clear Target Data", &TView3Dfrm::mnuClearTargetDataClick);
  targetItem(mnuClearallTargets, "mnuClearallTargets", "Refresh all targets", &TView3Dfrm::mnuClearallTargetsClick);
  mnuClearallTargets->setToolTip("Clear all targets on screen to be added again");
  for (const char* hidden : {"Add Smoke Trail", "Ignore Target"}) PopTarget->addAction(hidden)->setVisible(false);

  buildTrackControls();
}

// The scale without the zoom factor, which is multiplied in when the form itself is scaled.
std::array<float, 3> TView3Dfrm::BoatScaleFactors() const { return boatScale_; }

void TView3Dfrm::ReloadBoatModel() {
  const bool classic = BenthoraRecord.DualMode == 2;
  LoadBoatModel(uORV_Functions::GetBoatModelPath(classic));
}

// Replaces the model in use, its colours and its placement. The file is tried out on a separate
// form first; up to that point a failure leaves the current boat as it was. Colours come from a
// .col file and placement from a .bcfg file beside the model, each with defaults when its file is
// not available.
void TView3Dfrm::LoadBoatModel(const std::string& requested) {
  const bool classic = BenthoraRecord.DualMode == 2;
  const std::string path = vessel::ResolveBoatModelPath(requested, ConfigRecord.InstallPath, classic);
  std::error_code ec;
  // The overload with an error code reports a missing or unreadable path as false instead of
  // throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return;  // the model in use stays
  // Into a fresh library first: a model that cannot be read leaves the one in use whole.
  auto lib = std::make_unique<TGLMaterialLibrary>();
  lib->TexturePaths = std::filesystem::path(path).parent_path().string();
  TGLFreeForm probe;
  probe.MaterialLibrary = lib.get();
  if (!probe.LoadFromFile(path)) {
    hooks_.ShowMessage("The boat model " + path + " could not be loaded: " + probe.LastError());
    return;
  }
  boatModelPath_ = path;
  // The old materials go before the load, so that a mat1 to mat5 of the previous model cannot be
  // found and coloured by the loop below.
  MLBoats->Clear();
  MLBoats->TexturePaths = lib->TexturePaths;
  BoatForm->Clear();
  BoatForm->LoadFromFile(path);
  // In replace mode the texture's own colour is shown, unaffected by the material colour under it.
  for (int i = 0; i < MLBoats->Count(); ++i) MLBoats->Material(i)->Material.Texture.TextureMode = TTextureMode::tmReplace;

  // Colours of mat1..mat5: the colour file's, else the defaults; each glows at a quarter.
  std::array<std::optional<int32_t>, 5> colours;
  const std::string colFile = vessel::SiblingFile(path, ".col");
  const bool haveColours = vessel::ReadBoatColourFile(colFile, colours);
  boatColourFile_ = haveColours ? colFile : std::string();
  for (int i = 0; i < 5; ++i) {
    TGLLibMaterial* m = MLBoats->LibMaterialByName("mat" + std::to_string(i + 1));
    if (!m) continue;
    // With a colour file, an entry it does not give stays empty and that material keeps the
    // model's own colour; the defaults do not fill such gaps. They apply when no file was read.
    std::optional<int32_t> c = haveColours ? colours[size_t(i)] : std::optional<int32_t>(vessel::kDefaultBoatColours[size_t(i)]);
    if (!c) continue;
    setColour(m->Material.FrontDiffuse, *c);
    setColour(m->Material.FrontEmission, vessel::DarkenColour(*c, 75));
  }
  BoatForm->StructureChanged();

  // Orientation, placement, scale and the boat's camera cubes.
  vessel::TBoatConfig cfg;
  const std::string cfgFile = vessel::SiblingFile(path, ".bcfg");
  if (std::filesystem::is_regular_file(cfgFile, ec)) {
    // The configuration starts from the values in use, so whatever the file does not set stays as
    // it is. The scale starts from the configured one, not the current one, so an enlargement by
    // the user is not taken over as the new base.
    cfg.Up = vec(BoatForm->Up());
    cfg.Direction = vec(BoatForm->Direction());
    cfg.Position = vec(BoatForm->Position());
    cfg.Scale = {boatConfiguredScale_[0], boatConfiguredScale_[1], boatConfiguredScale_[2]};
    cfg.FromBoat = vec(DCFromBoat->Position());
    cfg.UnderBoat = vec(DCUnderBoat->Position());
    vessel::ApplyBoatConfigFile(cfgFile, cfg);
  } else {
    cfg = vessel::DefaultBoatConfig(path);
  }
  BoatForm->SetUp(vec(cfg.Up));
  BoatForm->SetDirection(vec(cfg.Direction));
  BoatForm->SetPosition(vec(cfg.Position));
  // Both scales are set, which drops the user's scaling, and a later reset returns to this model's
  // own size.
  boatConfiguredScale_ = boatScale_ = {cfg.Scale.x, cfg.Scale.y, cfg.Scale.z};
  // The zoom factor goes to the form but not into the stored scale: with scale 2 and factor 1.5
  // the form gets 3 while boatScale_ keeps 2. Storing the product would apply the zoom again at
  // the next scaling.
  BoatForm->SetScale(SkyZoomFactor() * cfg.Scale.x, SkyZoomFactor() * cfg.Scale.y, SkyZoomFactor() * cfg.Scale.z);
  DCFromBoat->SetPosition(vec(cfg.FromBoat));
  DCUnderBoat->SetPosition(vec(cfg.UnderBoat));
  BoatForm->StructureChanged();
  // Comes after the two camera cubes have been moved, so that their new places are the ones in
  // effect.
  StoreCameras();
}

// The step is worked out on the stored scales, free of zoom, and the zoom factor is applied afresh
// to the result.
void TView3Dfrm::ScaleBoatModel(int kind) {
  vessel::TBoatScale s;
  s.Configured = {boatConfiguredScale_[0], boatConfiguredScale_[1], boatConfiguredScale_[2]};
  s.Current = {boatScale_[0], boatScale_[1], boatScale_[2]};
  s.Apply(kind);
  boatScale_ = {s.Current.x, s.Current.y, s.Current.z};
  BoatForm->SetScale(SkyZoomFactor() * s.Current.x, SkyZoomFactor() * s.Current.y, SkyZoomFactor() * s.Current.z);
}

void TView3Dfrm::mnuScaleboatupClick(int tag) { ScaleBoatModel(tag); }

// False means no grid position: the height data is not ready or the result is not finite. A true
// result does not promise that the point lies inside the loaded window. Note that LatLongToGrid
// takes the longitude first.
bool TView3Dfrm::vesselGrid(double lat, double lon, double& gx, double& gy) const {
  if (!hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return false;
  hds_->LatLongToGrid(lon, lat, gx, gy);
  return std::isfinite(gx) && std::isfinite(gy);
}

// Turns a stored height into scene units: a height of -64 with a vertical scale of 2 gives -1.
// Without ready data it returns 0.
float TView3Dfrm::terrainSceneHeight(double gx, double gy) const {
  if (!hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return 0;
  const float h = hds_->InterpolatedHeight(float(gx), float(gy));
  return h / 128.f * TerrainRenderer1->Scale().z;
}

// Metres become height units through DepthScale, where zero or less counts as 1, and then scene
// units as in terrainSceneHeight. Ten metres with DepthScale 2 and a vertical scale of 1 give
// 20/128, about 0.156. The result is positive; callers negate it for a depth below the surface.
float TView3Dfrm::depthToSceneHeight(double metres) const {
  return float(metres * (BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 1)) / 128.f *
         TerrainRenderer1->Scale().z;
}

void TView3Dfrm::PlaceBoatDisk() {
  if (!GLDisk1 || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  const TVector3f s = TerrainRenderer1->Scale();
  const TVector3f p = BoatCube->AbsolutePosition();
  // Reverses the placing of scene points: x is negated and scene z carries the grid's y. With a
  // scale of 0.5, scene position (-5, y, 10) is grid (10, 20). A zero scale gives 0 instead of a
  // division by zero.
  const double gx = s.x != 0 ? -p.x / s.x : 0, gy = s.y != 0 ? p.z / s.y : 0;
  const float bed = terrainSceneHeight(gx, gy);
  // Heights below the surface are negative, so the sign is turned and DepthScale divided out to
  // hand RingLift a depth in metres.
  const double depth = -hds_->InterpolatedHeight(float(gx), float(gy)) /
                       double(BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 1);
  // The disks are placed relative to the boat, so its own height is taken off: with the bed at -1,
  // the boat at 0.25 and a lift of 0.1, y is -1.15.
  const float y = bed - p.y + depthToSceneHeight(vessel::RingLift(depth));
  GLDisk1->SetPosition(0, y, 0);
  GLDisk2->SetPosition(0, y, 0);
}

void TView3Dfrm::SetHeadingVectorLength(float cells) {
  if (!GLHeadingVector) return;
  // The length is kept so that ScaleHeadingVector can lay out the arrow again; a negative one
  // counts as 0.
  headingVectorLength_ = std::max(0.f, cells);
  const float L = headingVectorLength_;
  const TVector3f s = GLHeadingVector->Scale();
  // Moving the frame half the length ahead puts the arrow's tail at the boat. The position is
  // measured in the boat's frame, hence the factor s.z.
  GLHeadingVector->SetPosition(0, 0, L / 2 * s.z);
  // The head keeps its proportions as the zoom widens the arrow; a short arrow is half head.
  const float headLength = std::min(L / 2, 6 * s.x);
  headingShaft_->Visible = headingHead_->Visible = L > 0;
  if (L <= 0) return;
  // With length 40 and s.x 0.3 the head is 1.8 long. The shaft runs from -20 over 38.2 to 18.2,
  // and the head is placed there and reaches 20.
  headingShaft_->SetPosition(0, 0, -L / 2);
  headingShaft_->SetScale(0.75f, 0.75f, L - headLength);
  headingHead_->SetPosition(0, 0, L / 2 - headLength);
  headingHead_->SetScale(1.6f, headLength, 1.6f);
}

void TView3Dfrm::ScaleHeadingVector(float zoom) {
  if (!GLHeadingVector) return;
  const TVector3f s = GLHeadingVector->Scale();
  // Zoom changes the width alone; height and length stay. The layout then runs again because the
  // head's length depends on the width: at zoom 2 it grows from 1.8 to 3.6, unless the arrow is
  // too short.
  GLHeadingVector->SetScale(0.3f * zoom, s.y, 1);
  SetHeadingVectorLength(headingVectorLength_);
}

void TView3Dfrm::ShowTideInfo() {
  if (closed_ || !shipData_) return;
  TTideStatus t;
  // A failed read keeps the last tide line and height; a tide not in use, by contrast, clears
  // both.
  if (!shipData_->ReadTideStatus(t)) return;
  if (t.TideInUse) {
    // TideHeight stays in metres; the conversion to the user's depth unit is for the text.
    TideHeight = t.TideHeight;
    TideLine = vessel::TideLine(UnitConversion::MetresToDepthUnit(t.TideHeight), UnitConversion::DepthUnitSuffix(),
                                t.StreamSpeed, t.StreamDirection);
  } else {
    TideLine.clear();
    TideHeight = 0;
  }
  hudDisplayInfo->Row(6).Value = TideLine;
}

void TView3Dfrm::mnuRoughSeasClick() {
  // The mark has already changed when the click arrives, so it is the new state. It is stored
  // before the status text is refreshed from the same mark.
  const bool on = mnuRoughSeas->isChecked();
  settings_.RoughSeas = on;
  uORV_Functions::WriteAllUsersValue("RoughSeas", "b", on);
  ShowRoughSeaStatus();
}

void TView3Dfrm::ShowRoughSeaStatus() {
  if (!txtLake) return;
  // Night colours: the status panel is not in the normal button face.
  const bool night = txtLake->parentWidget() &&
                     txtLake->parentWidget()->palette().color(QPalette::Window) != QApplication::palette().color(QPalette::Button);
  const bool on = mnuRoughSeas->isChecked();
  txtLake->setText(on ? "Rough Sea Mode: On" : "Rough Sea Mode: Off");
  // Green marks the mode as on, brighter on the night panel; when off, the text is plain white or
  // black to stand out from the background.
  const QColor colour = on ? (night ? QColor(0, 255, 0) : QColor(0, 128, 0)) : (night ? QColor(Qt::white) : QColor(Qt::black));
  txtLake->setStyleSheet(QString("color: %1;").arg(colour.name()));
}

// The initial setup's step: the model of the BoatModelPath setting.
void TView3Dfrm::LoadVesselModel() { ReloadBoatModel(); }
