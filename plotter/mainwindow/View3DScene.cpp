// The main window's scene: objects and cameras, the terrain's materials, render quality,
// vertical scale and bounds.
#include <QFileInfo>
#include <QImage>
#include <cmath>
#include <filesystem>

#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "Common/terrain/DepthPalette.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SkyDome.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/terrain/GLTerrainRenderer.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

// Builds the objects, cameras and materials of the 3D view, ties them to the viewer and the frame
// timer, and maps grid positions and heights into the scene. buildScene must come first, since the
// functions that place, scale or texture things use the renderer, libraries and cameras it makes.
// FillDepthOfViewTable must run before SetRenderQuality, which copies viewing distances from that
// table to the cameras. Once running, the cadencer calls frameProgress, and the terrain renderer
// asks for its bounds through a callback. The vertical scale is held both in the renderer and in
// ProgramScaleZ, and ApplyVerticalScale sets the two together.
float ProgramScaleZ = 1;

namespace {

// The position is relative to the parent, so the camera moves with it. With a null target the
// caller has to set a direction itself, as is done for NetCamera.
TGLCamera* addCamera(TGLSceneObject* parent, const char* name, TGLSceneObject* target, TVector3f pos, float focal,
                     float depthOfView) {
  auto* c = parent->AddNewChild<TGLCamera>();
  c->Name = name;
  c->TargetObject = target;
  c->SetPosition(pos);
  c->FocalLength = focal;
  c->DepthOfView = depthOfView;
  c->NearPlane = 0.5f;
  return c;
}

TGLDummyCube* addCube(TGLSceneObject* parent, const char* name, TVector3f pos = {0, 0, 0}) {
  auto* d = parent->AddNewChild<TGLDummyCube>();
  d->Name = name;
  d->SetPosition(pos);
  return d;
}

// The name given here is what SceneObject searches for, so renaming an object breaks lookups by
// the old name.
template <class T>
T* addNamed(TGLSceneObject* parent, const char* name) {
  T* o = parent->AddNewChild<T>();
  o->Name = name;
  return o;
}

}  // namespace

// The libraries, the shader and the font are made before the objects because these take raw
// pointers to them; they must stay alive as long as the scene is drawn or releases its handles.
void TView3Dfrm::buildScene() {
  GLScene1 = std::make_unique<TGLScene>();
  GLMaterialLibrary1 = std::make_unique<TGLMaterialLibrary>();
  GLMaterialLibrary2 = std::make_unique<TGLMaterialLibrary>();
  TerrainLibrary = std::make_unique<TGLMaterialLibrary>();
  GLTexCombineShader1 = std::make_unique<TGLTexCombineShader>();
  GLWindowsBitmapFont3 = std::make_unique<TGLBitmapFont>();
  TGLSceneObject& root = GLScene1->Objects();

  SkyDome1 = addNamed<TGLSkyDome>(&root, "SkyDome1");  // first: it is drawn behind everything
  GLLightSource1 = addNamed<TGLLightSource>(&root, "GLLightSource1");
  GLLightSource1->Parallel = true;
  GLLightSource1->SetPosition(0, 500, 0);
  GLLightSource1->SetDirection({-0.4f, -1.f, 0.3f});
  GLLightSource1->Ambient[0] = GLLightSource1->Ambient[1] = GLLightSource1->Ambient[2] = 0.35f;

  // The terrain: local x to scene -X, local y to scene Z, heights up along Y.
  TerrainRenderer1 = addNamed<TGLTerrainRenderer>(&root, "TerrainRenderer1");
  TerrainRenderer1->SetDirection({0, 1, 0});
  TerrainRenderer1->SetUp({0, 0, 1});
  TerrainRenderer1->SetScale(1, 1, 0.32f);
  TerrainRenderer1->SetTileSize(32);
  TerrainRenderer1->QualityDistance = 400;
  TerrainRenderer1->SetCLODPrecision(100);
  TerrainRenderer1->SetCamRes(2);
  TerrainRenderer1->MaxCLODTriangles = 250000;
  TerrainRenderer1->SetContourWidth(1);
  TerrainRenderer1->SetMaterialLibrary(TerrainLibrary.get());
  TerrainRenderer1->Material.MaterialLibrary = TerrainLibrary.get();
  TerrainRenderer1->Material.LibMaterialName = "shader";
  TerrainRenderer1->OnGetTerrainBounds = [this](float& l, float& t, float& r, float& b) {
    TerrainRenderer1GetTerrainBounds(l, t, r, b);
  };
  buildTerrainMaterials();

  SeaPlane = addNamed<TGLPlane>(&root, "SeaPlane");
  SeaPlane->SetDirection({0, 1, 0});
  SeaPlane->SetUp({0, 0, 1});
  SeaPlane->Visible = false;

  // The boat and its cameras.
  BoatCube = addCube(&root, "BoatCube");
  BoatForm = addNamed<TGLFreeForm>(BoatCube, "BoatForm");
  Lines1 = addNamed<TGLLines>(BoatForm, "Lines1");
  Lines1->Nodes = {{0, 0, 0}, {0, -2000, 0}};
  // A 16-bit dash pattern: the bits 1100 repeated, two on and two off.
  Lines1->LinePattern = 0xCCCC;
  Lines1->LineWidth = 3;
  DCFromBoat = addCube(BoatCube, "DCFromBoat", {0, 0, -2});
  // Positions add up along the parents: the cube sits at z -2 and the camera at +1 within it, so
  // the camera is at z -1 in the boat's frame and looks back at the cube. UnderBoatCamera mirrors
  // this, at z 2 - 1 = 1 and looking towards z 2.
  FromBoatCamera = addCamera(DCFromBoat, "FromBoatCamera", DCFromBoat, {0, 0, 1}, 50, 2048);
  DCUnderBoat = addCube(BoatCube, "DCUnderBoat", {0, -1, 2});
  UnderBoatCamera = addCamera(DCUnderBoat, "UnderBoatCamera", DCUnderBoat, {0, 0, -1}, 50, 1024);
  // Where the two boat cameras sit, shown from the Debug menu.
  for (auto [cube, name] : {std::pair{DCUnderBoat, "GLSphereUB"}, std::pair{DCFromBoat, "GLSphereFB"}}) {
    auto* marker = addNamed<TGLSphere>(cube, name);
    marker->Radius = 0.15f;
    marker->Visible = false;
    marker->Pickable = false;
    marker->Material.FrontDiffuse[0] = 1, marker->Material.FrontDiffuse[1] = 1, marker->Material.FrontDiffuse[2] = 0;
  }
  GLDisk1 = addNamed<TGLDisk>(BoatCube, "GLDisk1");
  GLDisk2 = addNamed<TGLDisk>(BoatCube, "GLDisk2");
  // The camera aims at GLDisk1, not at its parent, so the disk has to be created before it.
  AtBottomCamera = addCamera(BoatCube, "AtBottomCamera", GLDisk1, {0, 4, 8}, 50, 4096);

  FishCameraCube = addCube(&root, "FishCameraCube");
  FishingCamera = addCamera(FishCameraCube, "FishingCamera", FishCameraCube, {0, 3, -3}, 60, 1024);
  SkyCube = addCube(&root, "SkyCube");
  SkyCamera = addCamera(SkyCube, "SkyCamera", SkyCube, {0, 70, -30}, 50, 1024);
  NetCube = addCube(&root, "NetCube");
  Netform = addNamed<TGLFreeForm>(NetCube, "Netform");
  Netform->Visible = false;
  BehindCamera = addCamera(NetCube, "BehindCamera", NetCube, {0, 1, -7}, 50, 512);
  DummyCube2 = addCube(NetCube, "DummyCube2", {0, 0, 0.5f});
  // Has no target, so its view follows the direction set on the next line and turns with
  // DummyCube2 and NetCube.
  NetCamera = addCamera(DummyCube2, "NetCamera", nullptr, {0, 0, -0.1f}, 35, 512);
  NetCamera->SetDirection({0, 0, 1});
  DCRoam = addCube(&root, "DCRoam");
  GLCameraRoam = addCamera(DCRoam, "GLCameraRoam", DCRoam, {0, 1, 1}, 50, 1024);

  ffCompass = addNamed<TGLFreeForm>(&root, "ffCompass");
  ffRest = addNamed<TGLFreeForm>(&root, "ffRest");
  ffRest->Visible = false;

  // Overlays.
  hudInfo = addNamed<TGLHUDText>(&root, "hudInfo");
  hudInfo->BitmapFont = GLWindowsBitmapFont3.get();
  hudInfo->SetPosition(10, 10, 0);
  hudDisplayInfo = addNamed<TGLORVMenu>(&root, "hudDisplayInfo");
  hudBoatDepth = addNamed<TGLHUDText>(&root, "hudBoatDepth");
  hudBoatDepth->BitmapFont = GLWindowsBitmapFont3.get();
  HUDWire = addNamed<TGLHUDText>(&root, "HUDWire");
  HUDWire->BitmapFont = GLWindowsBitmapFont3.get();
  SpriteCursor = addNamed<TGLHUDSprite>(&root, "SpriteCursor");
  hudPinP = addNamed<TGLHUDSprite>(&root, "hudPinP");
  hudBenthora = addNamed<TGLHUDSprite>(&root, "hudBenthora");

  GLSceneViewer1->Scene = GLScene1.get();
  GLSceneViewer1->Camera = SkyCamera;
  GLSceneViewer1->BackgroundColor[0] = 0.55f;
  GLSceneViewer1->BackgroundColor[1] = 0.7f;
  GLSceneViewer1->BackgroundColor[2] = 0.85f;
  // The libraries and the font are not objects in the scene tree, so their handles are released
  // here. Each pointer is tested because the callback can come when one is not there;
  // memoryViewer_, for instance, is made only later, in setUpPictureInPicture.
  hookId_ = GLSceneViewer1->AddHandleOwner([this] {
    if (GLMaterialLibrary1) GLMaterialLibrary1->DestroyHandles();
    if (GLMaterialLibrary2) GLMaterialLibrary2->DestroyHandles();
    if (TerrainLibrary) TerrainLibrary->DestroyHandles();
    if (GLWindowsBitmapFont3) GLWindowsBitmapFont3->DestroyHandles();
    if (memoryViewer_ && memoryViewer_->viewer) memoryViewer_->viewer->DestroyHandles();
  });
  GLSceneViewer1->AfterRender = [this] {
    // Waits for a frame that really drew terrain, as earlier frames may show only sky. The flag is
    // set before the timer is started, so the next frame cannot queue a second report.
    if (!firstFrameReported_ && hds_ && hds_->Loaded() && TerrainRenderer1->TrianglesDrawn() > 0) {
      firstFrameReported_ = true;
      // After the paint, so that the grab sees the finished frame.
      QTimer::singleShot(0, this, [this] {
        if (OnFirstTerrainFrame) OnFirstTerrainFrame();
      });
    }
  };

  buildVesselParts();
  buildNetParts();

  GLCadencer1 = std::make_unique<TGLCadencer>(GLSceneViewer1);
  GLCadencer1->SetSleepLength(1);
  GLCadencer1->OnProgress = [this](double d, double t) { frameProgress(d, t); };
}

// The one-pixel images give every texture unit something to sample until real pictures replace
// them. The entries refer to each other by name, so a renamed entry must also be changed in the
// Texture2Name and LibMaterial names.
void TView3Dfrm::buildTerrainMaterials() {
  // Shading (a dot3 normal map from the height source), contrast, the depth palette strip and
  // detail, combined per unit.
  TGLLibMaterial* sh = TerrainLibrary->Add("shader");
  sh->Material.Lighting = false;
  QImage flat(1, 1, QImage::Format_RGB32);
  // As a normal map, 128 stands for about 0 and 255 for 1, so this pixel is the normal (0, 0, 1)
  // of flat ground.
  flat.fill(qRgb(128, 128, 255));
  sh->Material.Texture.SetImage(flat);
  sh->Material.Texture.TextureMode = TTextureMode::tmReplace;
  sh->Material.Texture.Wrap = true;
  const TVector3f light = Normalized({-0.5f, 0.6f, 0.65f});
  // Lighting is off, so the diffuse colour is free to carry the light's direction to the Dot3
  // combiner as PrimaryColor. Colours cannot be negative, hence the packing from -1..1 into 0..1:
  // x is about -0.49 after normalizing and is stored as about 0.25.
  sh->Material.FrontDiffuse[0] = 0.5f + 0.5f * light.x;
  sh->Material.FrontDiffuse[1] = 0.5f + 0.5f * light.y;
  sh->Material.FrontDiffuse[2] = 0.5f + 0.5f * light.z;
  sh->Material.FrontDiffuse[3] = 1;
  sh->Texture2Name = "contrast";
  sh->Shader = GLTexCombineShader1.get();

  TGLLibMaterial* contrast = TerrainLibrary->Add("contrast");
  QImage grey(1, 1, QImage::Format_RGB32);
  grey.fill(qRgb(128, 128, 128));
  contrast->Material.Texture.SetImage(grey);
  contrast->Material.Texture.LinearMin = contrast->Material.Texture.LinearMag = false;
  contrast->Material.Texture.TextureMode = TTextureMode::tmReplace;
  // This is the EnvCol weight that Interpolate uses to mix Tex0 with Tex1: 153 / 255 = 0.6.
  // SetContrastTexture sets the same value again when it changes the picture.
  for (float& c : contrast->Material.Texture.EnvColor) c = 153.f / 255.f;

  TGLLibMaterial* pal = TerrainLibrary->Add("texture");
  QImage strip(1, 1, QImage::Format_RGB32);
  strip.fill(qRgb(40, 120, 200));
  pal->Material.Texture.SetImage(strip);
  // Without wrapping, coordinates past either end of the strip keep the end colour instead of
  // starting again at the other end.
  pal->Material.Texture.Wrap = false;
  pal->Material.Texture.MappingMode = TTextureMapping::tmmObjectLinear;
  pal->Material.Texture.MappingS[0] = 0;
  pal->Material.Texture.MappingT[1] = 0, pal->Material.Texture.MappingT[3] = 0.5f;

  TGLLibMaterial* detail = TerrainLibrary->Add("detail");
  QImage white(1, 1, QImage::Format_RGB32);
  white.fill(Qt::white);
  detail->Material.Texture.SetImage(white);
  TGLLibMaterial* land = TerrainLibrary->Add("landtex");
  land->Material.Texture.SetImage(white);

  GLTexCombineShader1->MaterialLibrary = TerrainLibrary.get();
  GLTexCombineShader1->LibMaterial3Name = "texture";
  GLTexCombineShader1->LibMaterial4Name = "detail";
  // Each unit works on the result of the one before: shading, then contrast mixed in, then
  // multiplied by the palette colour, then by the detail. A white detail picture leaves the colour
  // unchanged.
  GLTexCombineShader1->SetCombiners({"Tex0:=Dot3(Tex0, PrimaryColor);", "Tex1:=Interpolate(Tex0, Tex1, EnvCol);",
                                     "Tex2:=Tex1*Tex2;", "Tex3:=Tex2*Tex3;"});
}

void TView3Dfrm::createSeaPlane() {
  const std::string file = ConfigRecord.InstallPath + "/textures/sea1.jpg";
  QImage sea;
  // Without a readable picture the plane stays hidden, as buildScene left it.
  if (!std::filesystem::exists(file) || !sea.load(QString::fromStdString(file))) return;
  // The entry is looked up first so that a second call reuses it instead of adding another with
  // the same name.
  TGLLibMaterial* m = GLMaterialLibrary1->LibMaterialByName("seatex");
  if (!m) m = GLMaterialLibrary1->Add("seatex");
  m->Material.Texture.SetImage(sea);
  m->Material.Lighting = false;
  m->Material.BlendingMode = TBlendingMode::bmTransparency;
  SeaPlane->Material.MaterialLibrary = GLMaterialLibrary1.get();
  SeaPlane->Material.LibMaterialName = "seatex";
  SeaPlane->Width = SeaPlane->Height = float(ConfigRecord.GridSize);
  SeaPlane->Visible = true;
  if (BenthoraRecord.SeaLevel) {
    // SeaAlpha counts in tenths: 5 gives an opacity of 0.5.
    m->Material.FrontDiffuse[3] = BenthoraRecord.SeaAlpha / 10.f;
    SeaPlane->SetPosition(0, 0, 0);
  } else {
    // With the sea level off the plane is still marked visible, but it is fully transparent and
    // moved down to -400.
    m->Material.FrontDiffuse[3] = 0;
    SeaPlane->SetPosition(0, -400, 0);
  }
}

void TView3Dfrm::setUpPictureInPicture() {
  TGLCamera* cams[] = {FromBoatCamera, FishingCamera, SkyCamera, BehindCamera, NetCamera, FromBoatCamera,
                       UnderBoatCamera, AtBottomCamera};
  const int pc = BenthoraRecord.PinPCam;
  memoryViewer_ = std::make_unique<TGLMemoryViewerHolder>();
  memoryViewer_->viewer = std::make_unique<TGLMemoryViewer>(PinPCoverage, PinPCoverage);
  memoryViewer_->viewer->Scene = GLScene1.get();
  // Slots 1 to 7 pick from the list, so 3 gives BehindCamera; any other value falls back to
  // FromBoatCamera. The order differs from the list in SetRenderQuality, so the indices cannot be
  // exchanged.
  memoryViewer_->viewer->Camera = pc >= 1 && pc <= 7 ? cams[pc] : FromBoatCamera;
  // "view2": the picture-in-picture texture, a 24-bit picture of the coverage. It shows the
  // inset's own rendering as it is: neither the main view's light nor its colour may touch it.
  TGLLibMaterial* v2 = GLMaterialLibrary2->Add("view2");
  v2->Material.Lighting = false;
  v2->Material.Texture.TextureMode = TTextureMode::tmReplace;
  QImage blank(PinPCoverage, PinPCoverage, QImage::Format_RGB888);
  blank.fill(Qt::black);
  v2->Material.Texture.SetImage(blank);
}

// Turns grid coordinates into scene ones: x is negated to match the terrain's axes, and x and y
// take the terrain's scale. The height is used as given, so the caller has to scale it.
// SeafloorDescriptionAt does the reverse for x and y.
void TView3Dfrm::placeAtGrid(TGLSceneObject* obj, float x, float y, float height) {
  const TVector3f s = TerrainRenderer1->Scale();
  obj->SetPosition(-x * s.x, height, y * s.y);
}

void TView3Dfrm::loadModels() {
  const std::string install = ConfigRecord.InstallPath;
  if (std::filesystem::exists(install + "/models/windrose.3ds")) ffCompass->LoadFromFile(install + "/models/windrose.3ds");
  if (std::filesystem::exists(install + "/models/benthora3d.obj")) ffRest->LoadFromFile(install + "/models/benthora3d.obj");
  ffRest->Visible = false;
  ffCompass->Visible = false;  // shown by the compass overlay of the frame
}

// Rows match the camera list in SetRenderQuality, where rows 1 and 2 are FishingCamera and
// SkyCamera and see furthest. Columns 1 to 3 are the quality modes; column 0 is left for the
// current mode.
void TView3Dfrm::FillDepthOfViewTable() {
  for (int row = 0; row < 8; ++row)
    for (int col = 1; col <= 3; ++col) DepthOfViewTable[row][col] = row == 1 || row == 2 ? 4000 : 2048;
}

// A mode outside 1 to 3 is ignored and the previous quality stays. The check also keeps the column
// index within the table.
void TView3Dfrm::SetRenderQuality(int mode) {
  if (mode < 1 || mode > 3) return;
  renderQuality_ = mode;
  BenthoraRecord.TerrainCameraResolution = mode;
  TerrainRenderer1->SetCamRes(mode);
  for (auto& row : DepthOfViewTable) row[0] = mode;
  TGLCamera* cams[] = {nullptr, FishingCamera, SkyCamera, FromBoatCamera, UnderBoatCamera, BehindCamera, NetCamera,
                       AtBottomCamera};
  // Starts at row 1 because slot 0 holds no camera.
  for (int row = 1; row < 8; ++row) cams[row]->DepthOfView = float(DepthOfViewTable[row][mode]);
  switch (mode) {
    case 1: TerrainRenderer1->QualityDistance = 1024, TerrainRenderer1->SetCLODPrecision(100); break;
    case 2: TerrainRenderer1->QualityDistance = 400, TerrainRenderer1->SetCLODPrecision(100); break;
    case 3: TerrainRenderer1->QualityDistance = 200, TerrainRenderer1->SetCLODPrecision(200); break;
  }
}

void TView3Dfrm::ApplyVerticalScale() {
  const int cell = hds_ ? hds_->CellSize() : 40;
  const int depthScale = BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 10;
  // With an exaggeration of 1, a cell of 40 and a depth scale of 10 this gives 128 / 40 / 10 =
  // 0.32, the scale buildScene starts with. Cells twice as large halve it. The fallbacks above
  // avoid a division by zero when there is no height source or no depth scale.
  const float z = verticalExaggeration_ * 128.f / float(cell) / float(depthScale);
  const TVector3f s = TerrainRenderer1->Scale();
  TerrainRenderer1->SetScale(s.x, s.y, z);
  ProgramScaleZ = z;
}

void TView3Dfrm::TerrainRenderer1GetTerrainBounds(float& l, float& t, float& r, float& b) {
  // On an early return the four arguments keep the values the caller put in them.
  if (!hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  // The lock is held until the function ends, so the four edges are read under one lock.
  TBQXBitmapHDS::TReadLock lock(*hds_);
  const int w = hds_->WindowRight() - hds_->WindowLeft();
  // Widths of 500 to 1025 cells, both included, are accepted.
  if (w < 500 || w > 1025) return;
  l = float(hds_->WindowLeft());
  t = float(hds_->WindowTop());
  r = float(hds_->WindowRight());
  b = float(hds_->WindowBottom());
}

int TView3Dfrm::CellSizeAtLatitude(double latitude) const {
  const double nm = uORV_Functions::AreaSizeNm(BenthoraRecord.MapResolution, BenthoraRecord.Inshore);
  // At the poles the cosine would reach zero; held to 85 degrees it stays above 0.087, so the
  // division below remains finite.
  const double lat = std::clamp(latitude, -85.0, 85.0);
  const double metres = UnitConversion::NmToMetres(nm) / std::cos(lat * M_PI / 180) / ConfigRecord.GridSize;
  // Rounds to whole metres but never returns less than 1.
  return std::max(1, int(std::nearbyint(metres)));
}

TGLCamera* TView3Dfrm::ActiveCamera() const { return GLSceneViewer1 ? GLSceneViewer1->Camera : nullptr; }

TGLSceneObject* TView3Dfrm::SceneObject(const std::string& name) const {
  return GLScene1 ? GLScene1->Objects().FindChild(name, true) : nullptr;
}

// The main progress step runs first, so target polling and the disk placement work on the state it
// leaves for this frame.
void TView3Dfrm::frameProgress(double delta, double now) {
  GLCadencer1Progress(delta, now);
  if (mnuTracking->isChecked()) PollTargets();
  PlaceBoatDisk();
}
