// The Depth and Seafloor views, the seafloor palettes and legend, shading, the day and night
// colour schemes and the deletion of user palettes.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>
#include <filesystem>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/SkyDome.h"
#include "plotter/chart/MapView.h"
#include "plotter/chart/MapView.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/XSection.h"
#include "plotter/palette/PaletteLogic.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::PaletteRecord;
using namespace uORV_Functions;

// The window's show: the saved palette over the saved range, and the view last chosen.
void TView3Dfrm::SelectDepthPalette() {
  FillDepthRangeLists();
  LoadSavedPalette();
  UpdateSeafloorButton();
}

void TView3Dfrm::RefreshLegend() {
  if (DepthLegend) DepthLegend->update();
}

void TView3Dfrm::ApplyShadingItem(int item) {
  // One to three texture units give a base of 32; four or more, or a count of 0, give 64. The base
  // has to be set before SetShadingIndex, which works out the level from it.
  if (hds_) ShadingBase = BenthoraRecord.TextureUnits > 0 && BenthoraRecord.TextureUnits < 4 ? 32 : 64;
  SetShadingIndex(item);
}

void TView3Dfrm::ApplyDayNightColours(int dayPalette) { SetContrastTexture(dayPalette == 1); }

// Switches between the two views: any sender other than btnDepth selects the seafloor view. The
// chosen view is also saved, so it can be restored later.
void TView3Dfrm::btnDepthClick(QToolButton* sender) {
  waitReadyNoReentry();
  // Qt stacks override cursors, so each one set needs one restore. A standard exception is caught
  // and shown inside the function, so the restore at the end is still reached.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    hudInfo->ModulateColor[3] = 1;
    // The overlay text is black by day and white by night, the same choice SetDayNightColours
    // makes for the other two texts.
    const float c = btnSun->isChecked() ? 0.f : 1.f;
    hudInfo->ModulateColor[0] = hudInfo->ModulateColor[1] = hudInfo->ModulateColor[2] = c;
    QWidget* legend = DepthLegend->parentWidget();
    if (sender == btnDepth) {
      cbxRHPalettes->setVisible(false);
      pnlRH->setVisible(false);
      cbxPalette->setVisible(true);
      hudInfo->Text = "Depth Palette";
      ShowSavedPalette();
      btnDepth->setChecked(true);
      btnRoughHard->setChecked(false);
      pnlRH->setVisible(false);
      legend->setVisible(true);
      ApplyPaletteRange();
      LegendChanged();
      UpdateTerrainTextures();
      settings_.DepthView = true;
    } else {
      // What leaves is hidden before what replaces it shows: for a moment both would ask the
      // window for their heights together, and the window would grow past the screen.
      cbxPalette->setVisible(false);
      legend->setVisible(false);
      cbxRHPalettes->setVisible(true);
      hudInfo->Text = "Rough/Hard Palette";
      btnDepth->setChecked(false);
      btnRoughHard->setChecked(true);
      pnlRH->setVisible(true);
      RefreshSeafloorTexture();
      settings_.DepthView = false;
    }
    WriteAllUsersValue("DepthView", "b", settings_.DepthView);
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
  }
  QApplication::restoreOverrideCursor();
}

void TView3Dfrm::UpdateSeafloorButton() {
  btnRoughHard->setEnabled(settings_.EnableRH);
  btnRoughHard->setToolTip(settings_.EnableRH ? "Roughness/Hardness Palette" : "Roughness/Hardness disabled");
}

void TView3Dfrm::FillSeafloorPaletteList() {
  const palette::TSeafloorList l = palette::SeafloorPaletteList(ConfigRecord.DataPath, PaletteRecord.RHName);
  // Clearing and refilling would otherwise signal a change of index for entries the user never
  // chose.
  const QSignalBlocker block(cbxRHPalettes);
  cbxRHPalettes->clear();
  for (const std::string& n : l.Names) cbxRHPalettes->addItem(QString::fromStdString(n));
  cbxRHPalettes->setCurrentIndex(l.Selected);
}

void TView3Dfrm::RefreshSeafloorTexture() {
  // The seafloor colours come from the roughness/hardness editor's palette.
  if (!SeafloorLookup) return;
  ApplySeafloorTexture();
}

std::string TView3Dfrm::SeafloorDescriptionAt(const TVector3f& p) {
  // Tells two cases apart: "None" when there is no height source, an empty text when the editor's
  // description callback is not set.
  if (!hds_) return "None";
  if (!SeafloorDescription) return "";
  const TVector3f s = TerrainRenderer1->Scale();
  // Undoes placeAtGrid: with a scale of 1 the scene point (-100, h, 50) becomes grid position
  // (100, 50).
  const float x = -p.x / s.x, y = p.z / s.y;
  // Interpolated values are cut towards zero, not rounded, so 12.9 is looked up as class value 12.
  const int r = int(std::trunc(hds_->InterpolatedRoughness(x, y)));
  const int h = int(std::trunc(hds_->InterpolatedHardness(x, y)));
  return SeafloorDescription(r, h);
}

// Brings the list in line with the index without signals, then passes the level to the height
// source. An index outside the list leaves the selection alone but still goes to ShadingLevelFor.
void TView3Dfrm::SetShadingIndex(int index) {
  if (!hds_) return;
  if (cbxShading->currentIndex() != index && index >= 0 && index < cbxShading->count()) {
    const QSignalBlocker block(cbxShading);
    cbxShading->setCurrentIndex(index);
  }
  // Must follow the selection above, since the tooltip takes its text from the list.
  btnShading->setToolTip("Shading: " + cbxShading->currentText());
  hds_->SetShadingLevel(palette::ShadingLevelFor(index, ShadingBase));
}

void TView3Dfrm::RefreshShading() {
  if (!hds_) return;
  try {
    // The height source recomputes its shading before ApplyShadingTexture runs; the other way
    // round the old shading would be applied. A standard exception ends the refresh quietly,
    // without the repaint.
    hds_->UpdateShading();
    ApplyShadingTexture();
    GLSceneViewer1->update();
  } catch (const std::exception&) {
  }
}

void TView3Dfrm::btnSunClick() {
  btnSun->setChecked(true);
  btnMoon->setChecked(false);
  SetDayNightColours(false);
  // The colours are switched first, then the current palette is loaded again by name and applied
  // through the button, so the same steps run as when the user presses it.
  LoadPaletteByName(cbxPalette->currentText().toStdString());
  btnApply->click();
}

void TView3Dfrm::btnMoonClick() {
  cbxShading->setVisible(false);
  btnMoon->setChecked(true);
  btnSun->setChecked(false);
  SetDayNightColours(true);
  LoadPaletteByName(cbxPalette->currentText().toStdString());
  btnApply->click();
}

void TView3Dfrm::SetContrastTexture(bool night) {
  TGLLibMaterial* m = TerrainLibrary->Add("contrast");
  QImage img(1, 1, QImage::Format_RGB888);
  // The picture is a single grey pixel that is mixed into the shading: almost black by night,
  // which darkens the terrain, and white by day, which brightens it.
  const int g = night ? 3 : 255;
  img.fill(QColor(g, g, g));
  m->Material.Texture.SetImage(img);
  for (float& c : m->Material.Texture.EnvColor) c = 153.f / 255.f;
  if (GLSceneViewer1) GLSceneViewer1->update();
}

void TView3Dfrm::SetDayNightColours(bool night) {
  // The panel function takes the opposite flag, true for day, while the map and the contrast take
  // true for night.
  SetPanelColours(!night);
  if (MapFrm()) MapFrm()->SetNightColours(night);
  SetContrastTexture(night);
  // Despite the name, 1 stands for night and 0 for day; ApplyDayNightColours reads the value the
  // same way.
  WriteProfileValue("DayPalette", "i", night ? 1 : 0);
  const float ambient = night ? 0.f : 0.95f;
  for (int i = 0; i < 3; ++i) GLLightSource1->Ambient[i] = ambient;
  GLLightSource1->Ambient[3] = 1;
  // The sky: below the horizon, from the horizon up, and up to the zenith.
  struct TColour {
    float r, g, b;
  };
  const auto grey = [](float v) { return TColour{v, v, v}; };
  const TColour white{1, 1, 1}, pale{0.749f, 0.847f, 0.847f}, blue{0.196f, 0.6f, 0.8f};
  const TColour bands[3][2] = {{night ? grey(0.5f) : white, night ? grey(0.3f) : white},
                               {night ? grey(0.3f) : white, night ? grey(0.1f) : pale},
                               {night ? grey(0.1f) : pale, night ? grey(0) : blue}};
  // Angles in degrees. Each band starts where the one below stops and with the same colour, so no
  // seam shows: by night the greys run 0.5 to 0.3, 0.3 to 0.1 and 0.1 to 0. A change to one band's
  // end needs the same change in its neighbour.
  const float angles[3][2] = {{-90, 0}, {0, 15}, {15, 90}};
  SkyDome1->Bands.assign(3, TSkyBand());
  for (int i = 0; i < 3; ++i) {
    TSkyBand& b = SkyDome1->Bands[size_t(i)];
    b.StartAngle = angles[i][0], b.StopAngle = angles[i][1];
    const TColour& a = bands[i][0];
    const TColour& z = bands[i][1];
    b.StartColor[0] = a.r, b.StartColor[1] = a.g, b.StartColor[2] = a.b;
    b.StopColor[0] = z.r, b.StopColor[1] = z.g, b.StopColor[2] = z.b;
  }
  // Where no sky is drawn (a view straight down), the horizon's colour.
  const TColour& back = bands[1][1];
  GLSceneViewer1->BackgroundColor[0] = back.r, GLSceneViewer1->BackgroundColor[1] = back.g;
  GLSceneViewer1->BackgroundColor[2] = back.b;
  const float text = night ? 1.f : 0.f;
  for (TGLHUDText* t : {hudBoatDepth, HUDWire})
    if (t) t->ModulateColor[0] = t->ModulateColor[1] = t->ModulateColor[2] = text;
  GLSceneViewer1->update();
}

void TView3Dfrm::btnDeleteClick() {
  // With neither button checked the depth view is assumed, so the seafloor list is used only when
  // its own button alone is on.
  const bool depthView = btnDepth->isChecked() || !btnRoughHard->isChecked();
  QComboBox* list = depthView ? cbxPalette : cbxRHPalettes;
  const std::string name = list->currentText().toStdString();
  const palette::TDeletion d = depthView ? palette::DepthPaletteDeletion(ConfigRecord.DataPath, name)
                                         : palette::SeafloorPaletteDeletion(ConfigRecord.DataPath, name);
  // The palette logic decides whether the file may go: a refusal is shown to the user, while an
  // empty file name ends the function without a word. Only after both checks is the user asked.
  if (!d.Refusal.empty()) {
    hooks_.ShowMessage(d.Refusal);
    return;
  }
  if (d.File.empty()) return;
  if (!hooks_.AskYesNo("Are you sure you want to delete palette " + name + " ?")) return;
  std::error_code ec;
  // The error_code form reports failure without throwing. The entry leaves the list only after the
  // file is gone, so a failed deletion keeps the two in step.
  if (!std::filesystem::remove(d.File, ec)) {
    hooks_.ShowMessage("The palette " + name + " could not be deleted: " + ec.message());
    return;
  }
  list->removeItem(list->currentIndex());
  list->setCurrentIndex(0);
  if (depthView) {
    cbxPaletteClick();
  } else {
    PaletteRecord.RHName = list->currentText().toStdString();
    RefreshSeafloorTexture();
  }
}
