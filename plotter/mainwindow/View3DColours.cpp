// The terrain's colours and the window's side of the terrain: texture builds and their wiring
// per texture-unit count, shading, wireframe, contour style, water level, the reaction to a new
// grid, the boat's reference height, regrid step, exaggeration and light.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <thread>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/XSection.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::LakeRecord;
using uORV_Classes::WriteBootLog;
namespace bt = BenthoraTexturing;

namespace {

int depthScale() { return BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 10; }
int textureUnits() { return BenthoraRecord.TextureUnits > 0 ? BenthoraRecord.TextureUnits : 4; }

void setPlanes(TGLTexture& t, const bt::TTexGenPlanes& p) {
  t.MappingMode = TTextureMapping::tmmObjectLinear;
  for (int i = 0; i < 4; ++i) t.MappingS[i] = p.S[size_t(i)], t.MappingT[i] = p.T[size_t(i)];
  t.Wrap = false;
}

}  // namespace

int TView3Dfrm::WaterLevel() const {
  return (LakeRecord.Active ? LakeRecord.LakeAltitude : LakeRecord.SeaHeight) * depthScale();
}

void TView3Dfrm::ApplyWaterLevel() { TGLROAMPatch::SetWaterLevel(WaterLevel()); }

const QImage& TView3Dfrm::TerrainBitmap() const { return colours_->Terrain; }
const QImage& TView3Dfrm::SeafloorBitmap() const { return colours_->Seafloor; }

double TView3Dfrm::sceneHeightOfMetres(double metres) const {
  return depthScale() * metres / 128.0 * TerrainRenderer1->Scale().z;
}

void TView3Dfrm::waitReadyNoReentry() {
  while (hds_ && hds_->State() != TBQXBitmapHDS::kStateReady) {
    hooks_.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

namespace {

// The materials the colours go into, made once with their fixed settings.
void ensureColourMaterials(TGLMaterialLibrary& lib) {
  for (const char* name : {"landtex", "RHtex"}) {
    if (lib.LibMaterialByName(name) && lib.LibMaterialByName(name)->Material.Texture.TextureMode == TTextureMode::tmModulate &&
        !lib.LibMaterialByName(name)->Material.Lighting)
      continue;
    TGLLibMaterial* m = lib.Add(name);
    m->Material.Lighting = false;
    m->Material.Fog = false;
    for (float& c : m->Material.FrontDiffuse) c = 1;
    m->Material.Texture.TextureMode = TTextureMode::tmModulate;
    m->Material.Texture.KeepAlpha = false;
    m->Material.Texture.Wrap = false;
    if (!m->Material.Texture.HasImage()) {
      QImage white(1, 1, QImage::Format_RGB32);
      white.fill(Qt::white);
      m->Material.Texture.SetImage(white);
    }
  }
  TGLLibMaterial* pal = lib.Add("texture");
  pal->Material.FrontDiffuse[0] = pal->Material.FrontDiffuse[1] = 0.8f;
  pal->Material.FrontDiffuse[2] = 0.5f, pal->Material.FrontDiffuse[3] = 1;
  pal->Material.Texture.TextureMode = TTextureMode::tmReplace;
  pal->Material.Texture.Wrap = false;
  pal->Material.Texture.MappingMode = TTextureMapping::tmmObjectLinear;
  TGLLibMaterial* detail = lib.Add("detail");
  detail->Material.Texture.TextureMode = TTextureMode::tmModulate;
  detail->Material.Texture.MappingMode = TTextureMapping::tmmObjectLinear;
  const float s[4] = {0, 1, 0, 0};
  for (int i = 0; i < 4; ++i) detail->Material.Texture.MappingS[i] = s[i];
  detail->TextureScale[0] = detail->TextureScale[1] = detail->TextureScale[2] = 0.1f;
  TGLLibMaterial* sh = lib.LibMaterialByName("shader");
  if (sh) {
    sh->Material.Fog = false;
    sh->Material.Lighting = false;
    sh->Material.Texture.LinearMin = true;
    sh->Material.Texture.TextureMode = TTextureMode::tmReplace;
  }
}

}  // namespace

// The land set and the detail map, once per run; a file that cannot be read is named once and
// plain colours stand in for it.
static void loadTextureSet(TTerrainColours& c, TGLMaterialLibrary& lib) {
  if (c.Loaded) return;
  c.Loaded = true;
  std::vector<std::string> missing = c.Land.Load(ConfigRecord.InstallPath);
  const std::string detail = ConfigRecord.InstallPath + "/" + bt::kDetailMapFile;
  QImage d;
  if (d.load(QString::fromStdString(detail)) && !d.isNull()) lib.Add("detail")->Material.Texture.SetImage(d);
  else missing.push_back(detail);
  for (const std::string& m : missing) {
    WriteBootLog("Missing texture file " + m, true);
    qWarning("Missing texture file %s; plain colours are used instead", m.c_str());
  }
}

void TView3Dfrm::BuildTerrainTexture(int kind) {
  if (!hds_ || colours_->InBuild) return;
  colours_->InBuild = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{colours_->InBuild};
  waitReadyNoReentry();
  const int w = WaterLevel();
  ensureColourMaterials(*TerrainLibrary);
  loadTextureSet(*colours_, *TerrainLibrary);
  if (kind == 7 && settings_.EnableRH && colours_->Coverage.Mask().isNull()) BuildSeafloorCoverage();
  TBQXBitmapHDS::TReadLock lock(*hds_);
  const bt::TGrids g{hds_->GridSize(), hds_->HeightGridData(), hds_->RoughGridData(), hds_->HardGridData()};
  switch (kind) {
    case 0:
      bt::BuildLandColours(colours_->Terrain, g, w, colours_->Land);
      colours_->LandGeneration = hds_->GridGeneration();
      break;
    case 1:
      if (!palette_ || palette_->BandCount() == 0) break;
      colours_->DepthColours.Build(*palette_, w);
      bt::BuildDepthColours(colours_->Terrain, g, colours_->DepthColours, w);
      break;
    case 7: {
      bt::TSeafloorLookup lookup;
      if (SeafloorLookup) lookup = [this](int r, int h) { return QRgb(SeafloorLookup(r, h)); };
      bt::BuildSeafloorColours(colours_->Seafloor, g, w, colours_->Land, settings_.EnableRH && bool(lookup),
                               settings_.RHInterpolate == 1, colours_->Coverage.Mask(), lookup);
      break;
    }
    default: break;
  }
}

void TView3Dfrm::BuildSeafloorCoverage() {
  if (!hds_ || settings_.RHInterpolate == 1) return;
  if (seafloorRebuildPending_) colours_->Coverage.RequestFullRebuild();
  try {
    if (hds_->State() != TBQXBitmapHDS::kStateReady) hooks_.ProcessMessages();
    TBQXBitmapHDS::TExtent e;
    {
      TBQXBitmapHDS::TReadLock lock(*hds_);
      e = hds_->WindowExtent();
    }
    colours_->Coverage.Update(hds_->GridSize(), e.West, e.East, e.South, e.North, hds_->RHPointsCopy());
  } catch (const std::exception&) {
    // A failed update leaves the mask as it was; the next one tries again.
  }
  seafloorRebuildPending_ = false;
}

void TView3Dfrm::wireTerrainMaterials(bool seafloor) {
  const int units = textureUnits();
  TGLLibMaterial* sh = TerrainLibrary->LibMaterialByName("shader");
  const char* colours = seafloor ? "RHtex" : "landtex";
  if (units >= 4) {
    TerrainRenderer1->Material.LibMaterialName = "shader";
    if (sh) sh->Texture2Name = "contrast";
    GLTexCombineShader1->LibMaterial3Name = seafloor ? "RHtex" : "texture";
    GLTexCombineShader1->LibMaterial4Name = seafloor ? "detail" : "landtex";
  } else if (units == 1) {
    TerrainRenderer1->Material.LibMaterialName = colours;
  } else {
    TerrainRenderer1->Material.LibMaterialName = "shader";
    if (sh) sh->Texture2Name = colours;
  }
}

// True when the land colours of the terrain bitmap and "landtex" (holding land colours only, or
// with depth colours as well) still show the grid at water level w.
bool TView3Dfrm::landColoursCurrent(int w, int landtexKind) {
  const TTerrainColours& c = *colours_;
  const bt::TLandTextureSet::TRowStarts& rows = c.Land.RowStarts;
  TBQXBitmapHDS::TReadLock lock(*hds_);
  const int n = hds_->GridSize();
  return c.Terrain.width() == n && rows.Size == n && rows.Level == w && c.LandGeneration == hds_->GridGeneration() &&
         c.LandtexKind == landtexKind && c.LandtexGeneration == c.LandGeneration;
}

void TView3Dfrm::UpdateTerrainTextures() {
  if (!hds_ || colours_->InBuild) return;
  ensureColourMaterials(*TerrainLibrary);
  loadTextureSet(*colours_, *TerrainLibrary);
  waitReadyNoReentry();
  const int units = textureUnits();
  TGLLibMaterial* land = TerrainLibrary->LibMaterialByName("landtex");
  const int kind = units >= 4 ? 0 : 1;
  // A palette change leaves the land colours as they are: only the depth colours are made again
  // (and, on fewer than 4 units, the texture that holds them).
  if (palette_ && palette_->BandCount() > 0 && landColoursCurrent(WaterLevel(), kind)) {
    BuildTerrainTexture(1);
    if (kind == 1) land->Material.Texture.SetImage(colours_->Terrain);
  } else {
    BuildTerrainTexture(0);
    if (kind == 0) land->Material.Texture.SetImage(colours_->Terrain);
    BuildTerrainTexture(1);
    if (kind == 1) land->Material.Texture.SetImage(colours_->Terrain);
    colours_->LandtexKind = kind;
    colours_->LandtexGeneration = colours_->LandGeneration;
  }
  const bool seafloorShown = btnRoughHard && btnRoughHard->isChecked();
  if (seafloorShown || BenthoraRecord.RenderLand) {
    int left, right, bottom;
    {
      TBQXBitmapHDS::TReadLock lock(*hds_);
      left = hds_->WindowLeft(), right = hds_->WindowRight(), bottom = hds_->WindowBottom();
    }
    setPlanes(land->Material.Texture, bt::WindowPlanes(left, right, bottom, hds_->GridSize(), TerrainRenderer1->TileSize()));
    if (!seafloorShown) wireTerrainMaterials(false);
    else RefreshSeafloorTexture();
  } else if (units >= 4) {
    GLTexCombineShader1->LibMaterial3Name = "texture";
    GLTexCombineShader1->LibMaterial4Name = "detail";
  }
  GLSceneViewer1->update();
}

void TView3Dfrm::RefreshLandTexture() {
  if (!hds_ || colours_->InBuild) return;
  ensureColourMaterials(*TerrainLibrary);
  loadTextureSet(*colours_, *TerrainLibrary);
  waitReadyNoReentry();
  BuildTerrainTexture(0);
  TerrainLibrary->LibMaterialByName("landtex")->Material.Texture.SetImage(colours_->Terrain);
  colours_->LandtexKind = 0;
  colours_->LandtexGeneration = colours_->LandGeneration;
  BuildTerrainTexture(1);
}

void TView3Dfrm::RefreshRegriddedTerrain() {
  if (!hds_ || colours_->InBuild || colours_->LandtexKind < 0) return;
  if (hds_->State() != TBQXBitmapHDS::kStateReady) return;  // the next refresh takes these rows too
  TGLLibMaterial* land = TerrainLibrary->LibMaterialByName("landtex");
  if (!land) return;
  TTerrainColours& c = *colours_;
  const int w = WaterLevel();
  const bool withDepth = c.LandtexKind == 1;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    TBQXBitmapHDS::TCellBox box;
    const int n = hds_->GridSize();
    // The rows changed since the older of the bitmap and the texture (the 2D map may have built
    // the bitmap alone). A new grid or water level gets its whole new texture from the reload's
    // own update.
    if (!hds_->ChangedSince(std::min(c.LandGeneration, c.LandtexGeneration), box) ||
        c.Land.RowStarts.Level != w || c.Terrain.width() != n || land->Material.Texture.Image().size() != c.Terrain.size())
      return;
    if (box.Right > box.Left && box.Top > box.Bottom) {
      const bt::TGrids g{n, hds_->HeightGridData(), hds_->RoughGridData(), hds_->HardGridData()};
      const bt::TDepthColourTable* depth = c.DepthColours.Data() && palette_ && palette_->BandCount() > 0 ? &c.DepthColours : nullptr;
      const bt::TRowBand rows =
          bt::RebuildTerrainRows(c.Terrain, g, w, c.Land, withDepth ? depth : nullptr, bt::RowsOfCells(n, box.Bottom, box.Top));
      if (!withDepth) land->Material.Texture.SetImageRows(c.Terrain, rows.First, rows.Last);
      if (!withDepth && depth) bt::BuildDepthColours(c.Terrain, g, *depth, w, rows);
      if (withDepth) land->Material.Texture.SetImageRows(c.Terrain, rows.First, rows.Last);
    }
    c.LandGeneration = c.LandtexGeneration = hds_->GridGeneration();
  }
  GLSceneViewer1->update();
}

void TView3Dfrm::ApplySeafloorTexture() {
  if (!hds_) return;
  BuildTerrainTexture(7);
  if (!btnRoughHard->isChecked()) return;
  TGLLibMaterial* rh = TerrainLibrary->LibMaterialByName("RHtex");
  rh->Material.Texture.SetImage(colours_->Seafloor);
  int left, right, bottom;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    left = hds_->WindowLeft(), right = hds_->WindowRight(), bottom = hds_->WindowBottom();
  }
  setPlanes(rh->Material.Texture, bt::WindowPlanes(left, right, bottom, hds_->GridSize(), TerrainRenderer1->TileSize()));
  wireTerrainMaterials(true);
  GLSceneViewer1->update();
}

void TView3Dfrm::ApplyShadingTexture() {
  if (!hds_) return;
  try {
    auto shading = hds_->ShadingBitmap();
    if (!shading || shading->Width <= 1) return;
    const int g = shading->Width;
    int left = 0, bottom = 0;
    {
      TBQXBitmapHDS::TReadLock lock(*hds_);
      left = hds_->WindowLeft();
      bottom = hds_->WindowBottom();
    }
    TGLTexture& texture = TerrainLibrary->LibMaterialByName("shader")->Material.Texture;
    // A shading made from the one on the texture, for the same window corner, changes only its
    // rows: those alone are placed and uploaded.
    if (live_) {
      TView3DLive& L = *live_;
      const bool rows = shading->Base != 0 && shading->Base == L.ShadingGeneration && left == L.ShadingLeft &&
                        bottom == L.ShadingBottom && L.ShadingImage.width() == g && L.ShadingImage.height() == g &&
                        texture.Image().size() == L.ShadingImage.size();
      if (!rows) {
        L.ShadingImage = QImage(g, g, QImage::Format_RGB32);
        bt::PlaceShadingRows(L.ShadingImage, shading->Pixels.data(), g, left, bottom, 0, g);
        texture.SetImage(L.ShadingImage);
      } else {
        for (const bt::TRowBand& b : bt::PlaceShadingRows(L.ShadingImage, shading->Pixels.data(), g, left, bottom,
                                                           shading->FirstRow, shading->LastRow))
          if (!b.Empty()) texture.SetImageRows(L.ShadingImage, b.First, b.Last);
      }
      L.ShadingGeneration = shading->Generation;
      L.ShadingLeft = left;
      L.ShadingBottom = bottom;
      return;
    }
    QImage img(g, g, QImage::Format_RGB32);
    bt::PlaceShadingRows(img, shading->Pixels.data(), g, left, bottom, 0, g);
    texture.SetImage(img);
  } catch (const std::exception&) {
  }
}

void TView3Dfrm::SetWireframe(bool on) {
  TGLLibMaterial* sh = TerrainLibrary->LibMaterialByName("shader");
  TGLLibMaterial* tex = TerrainLibrary->LibMaterialByName("texture");
  if (on) {
    sh->Material.PolygonMode = TPolygonMode::pmLines;
    if (tex) tex->Material.PolygonMode = TPolygonMode::pmLines;
    sh->Shader = nullptr;
    sh->Texture2Name.clear();
    GLTexCombineShader1->LibMaterial3Name.clear();
    GLTexCombineShader1->LibMaterial4Name.clear();
    GLSceneViewer1->update();
    return;
  }
  sh->Material.PolygonMode = TPolygonMode::pmFill;
  if (tex) tex->Material.PolygonMode = TPolygonMode::pmFill;
  sh->Shader = GLTexCombineShader1.get();
  sh->Texture2Name = "contrast";
  UpdateTerrainTextures();
}

void TView3Dfrm::ApplyContourStyle(bool refresh) {
  // The setting keeps the Windows colour value: red in the low byte.
  const auto c = uint32_t(settings_.ContourColour);
  TerrainRenderer1->SetContourRed(float(c & 0xFF));
  TerrainRenderer1->SetContourGreen(float((c >> 8) & 0xFF));
  TerrainRenderer1->SetContourBlue(float((c >> 16) & 0xFF));
  TerrainRenderer1->SetContourWidth(std::clamp(settings_.ContourSize, 1, 5));
  if (refresh && hds_) {
    hds_->MarkDirtyAll();
    GLSceneViewer1->update();
  }
}

void TView3Dfrm::ProcessHeightChange() {
  if (!hds_) return;
  seafloorRebuildPending_ = true;
  heightChangedPending_ = false;
  startingUp_ = false;
  UpdateRegridStep();
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    deepWindow_ = settings_.BoatHeight == 0 && hds_->MinHeight() < -20000;
  }
  // The coverage mask is kept on this thread: the loader only reports.
  if (settings_.EnableRH) BuildSeafloorCoverage();
  ApplyWaterLevel();
  ApplyShadingTexture();
  if (chkFollow->isChecked() || jumped_ || settings_.AutoColour) AutoPaletteRange(2);
  else ApplyPaletteRange();
  jumped_ = false;
  LegendChanged();
  UpdateTerrainTextures();
  keepMapFrameOnce_ = false;
  if (LakeRecord.Active) {
    lblVersion->setText(QString::fromStdString(versionText_));
    txtLake->setText(QString::fromStdString("Lake: " + LakeRecord.LakeName));
    txtAlt->setText(QString::fromStdString("Mode: Lake  Alt: " + std::to_string(LakeRecord.LakeAltitude) + "m"));
    const QString colour = nightFlag_ ? "#00FF00" : "#008000";
    txtLake->setStyleSheet("color: " + colour);
    txtAlt->setStyleSheet("color: " + colour);
  } else {
    txtAlt->setText("Mode: Sea  Alt: Sealevel");
    LakeRecord.LakeAltitude = 0;
  }
  // The renderer drops its tiles and asks for the new grid's.
  TerrainRenderer1->SetHeightDataSource(nullptr);
  TerrainRenderer1->SetHeightDataSource(hds_.get());
  if (Xsection1 && Xsection1->isVisible()) Xsection1->Build();
  MapAfterHeightChange();
  RefreshCursorReading();
  // A shown net is placed on the new ground now: after a far jump the fixes may have stopped
  // while it loaded, and the net would stay where the boat was.
  if (NetDisplayOn()) UpdateNet();
}

void TView3Dfrm::ProcessContourChange() {
  contoursPending_ = false;
  if (hds_) hds_->SwapInContours();
  MapContoursChanged();
}

float TView3Dfrm::SurfaceHeightAt(float x, float z) {
  const float h = TerrainRenderer1->TerrainHeightAt({x, 0, z});
  if (deepWindow_) return h + float(sceneHeightOfMetres(1000));
  if (settings_.BoatHeight != 0) return std::min(h + float(sceneHeightOfMetres(settings_.BoatHeight)), 0.f);
  if (LakeRecord.Active) return float(sceneHeightOfMetres(LakeRecord.LakeAltitude));
  if (h <= 0) return 0;
  return h + float(sceneHeightOfMetres(40));
}

void TView3Dfrm::UpdateRegridStep() {
  if (!hds_) return;
  TBQXBitmapHDS::TExtent e;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    e = hds_->WindowExtent();
  }
  const double parts = settings_.RegridSize == 0 ? 64 : settings_.RegridSize == 1 ? 32 : 16;
  regridStep_ = (e.North - e.South) / parts;
  BenthoraRecord.RegridStep = float(regridStep_);
}

void TView3Dfrm::SetVerticalExaggeration(float v) {
  if (std::fabs(verticalExaggeration_ - v) <= 0.1f) return;
  verticalExaggeration_ = v == 0 ? 0.1f : v;
  ApplyVerticalScale();
}

void TView3Dfrm::SetLightDirection(float angle) {
  float a = angle + 180;
  if (a > 360) a -= 360;
  lightAngle_ = a;
  settings_.LightAngle = int(std::nearbyint(a));
  if (settings_.LightAuto) {
    double heading = 0;
    TVesselReading r;
    if (shipData_ && shipData_->ReadVesselRecord(r)) heading = r.Heading;
    float az = float(std::nearbyint(heading)) + a;
    if (az > 360) az -= 360;
    PlaceLight(az, false);
  } else {
    PlaceLight(a, false);
  }
}

void TView3Dfrm::PlaceLight(float azimuth, bool relative) {
  float az = relative ? lightAngle_ + azimuth : azimuth;
  if (az > 360) az -= 360;
  lastLightAzimuth_ = az;
  const double R = 500, rad = az * M_PI / 180;
  // The light's direction toward the boat, as the shading combiner's primary colour.
  const double dx = std::sin(rad), dz = -std::cos(rad);
  if (TGLLibMaterial* sh = TerrainLibrary->LibMaterialByName("shader")) {
    sh->Material.FrontDiffuse[0] = float(0.5 + 0.5 * dx);
    sh->Material.FrontDiffuse[1] = float(0.5 + 0.5 * dz);
    sh->Material.FrontDiffuse[2] = 0.9f;
    sh->Material.FrontDiffuse[3] = 1;
  }
  const double opp = rad + M_PI;
  const TVector3f boat = BoatCube ? BoatCube->Position() : TVector3f{0, 0, 0};
  GLLightSource1->SetPosition(boat.x - float(std::nearbyint(R * std::sin(opp))), 500,
                              boat.z + float(std::nearbyint(R * std::cos(opp))));
  if (GLSceneViewer1) GLSceneViewer1->update();
}

void TView3Dfrm::actRefreshExecute() {
  if (!hds_) return;
  hds_->Reload();
  keepMapFrameOnce_ = true;
  hooks_.ProcessMessages();
}

void TView3Dfrm::btnXSectionClick() {
  QWidget* pane = Xsection1->parentWidget();
  if (pane->isVisible()) {
    pane->setVisible(false);
    btnXSection->setChecked(false);
    return;
  }
  if (Xsection1->Outline().empty() && hds_) {
    Xsection1->SetHeightSource(hds_.get());
    Xsection1->WaitReady = [this] { waitReadyNoReentry(); };
    const TVector3f s = TerrainRenderer1->Scale();
    const TVector3f b = BoatCube->Position();
    const QPointF boat(-b.x / s.x, b.z / s.y);
    double heading = 0;
    TVesselReading r;
    if (shipData_ && shipData_->ReadVesselRecord(r)) heading = r.Heading;
    // Until the net display places the net, it is taken at the boat and not drawn.
    Xsection1->SetShowNet(false);
    Xsection1->SetSection(boat, boat, 0, float(heading));
  }
  Xsection1->SetRangeMax(TrackBar1->maximum());
  Xsection1->SetRangePosition(TrackBar1->value());
  if (hds_) Xsection1->SetCellSize(hds_->CellSize());
  pane->setVisible(true);
  // The splitter sits just above the view; the range bar beside it, as tall as the view.
  if (Splitter1->sizes().value(1) < 60) Splitter1->setSizes({std::max(100, Splitter1->height() - 150), 150});
  TrackBar1->setVisible(!chkXAuto->isChecked());
  btnXSection->setChecked(true);
  Xsection1->Build();
}

// After the first load: the shading, the palette over the saved or the automatic range, the
// colours.
void TView3Dfrm::ApplyTerrainPalette() {
  if (!hds_ || !palette_) return;
  // Every grid after the first is taken over as a new grid is.
  if (!startingUp_) {
    ProcessHeightChange();
    return;
  }
  startingUp_ = false;
  UpdateRegridStep();
  ApplyWaterLevel();
  ApplyShadingTexture();
  // The first render: a saved range that could not be used only asks for the Auto button, whose
  // work is in its menu; the first grid itself is coloured as every new grid is.
  autoRangeRequest_ = false;
  LoadPaletteByName(cbxPalette->currentText().toStdString());
  if (chkFollow->isChecked() || settings_.AutoColour) AutoPaletteRange(2);
  LegendChanged();
  UpdateTerrainTextures();
}
