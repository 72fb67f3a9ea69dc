// The main window's initial setup: the database, the height source and the first terrain.
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QAction>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/peano/Peano.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "Common/terrain/DepthPalette.h"
#include "platform/scene/ORVMenu.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/DatabaseStart.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/terrain/GLTerrainRenderer.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::WriteBootLog;
using namespace uORV_Functions;

// The program's Peano coder (created by the first main window, never freed by it).
std::unique_ptr<TPeanoDataBase> ProgramPeano;

namespace {

// The hourglass for the whole setup, back to normal on every way out.
struct TBusyCursor {
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

int TView3Dfrm::scrambleKeyFromSettings() {
  const int company = VarToInt(ReadAllUsersValue("CompanyCode", "i", 0));
  if (company < 0 || company > 32767) {
    hooks_.ShowMessage("The company code " + std::to_string(company) +
                       " is not between 0 and 32767; depths are read with 0.");
    return 0;
  }
  return company;
}

bool TView3Dfrm::connectDatabase() {
  // 5. The connection prefix.
  WriteBootLog("Before db connect", true);
  BenthoraRecord.UseTCP = VarToBool(ReadAllUsersValue("UseTCP", "b", false));
  const std::string prefix = BenthoraRecord.UseTCP ? "127.0.0.1:" : "";
  // 6. A missing database: the question, then the template.
  const std::string path = ConfigRecord.DefaultDB;
  std::string copyError;
  dbstart::EnsureTemplate(path);
  if (std::filesystem::exists(path)) {
    dm_->SetDatabaseName(prefix + path);
  } else if (hooks_.AskYesNo("No database found. Would you like to start the system with a new empty database?")) {
    if (dbstart::CopyTemplate(path, copyError)) dm_->SetDatabaseName(prefix + path);
  }
  if (dm_->DatabaseName().empty()) dm_->SetDatabaseName(prefix + path);
  // 7. Connect.
  std::string error = copyError;
  if (std::filesystem::exists(path)) {
    ClearReadOnly(path);
    try {
      dm_->Connect();
    } catch (const std::exception& e) {
      error = e.what();
    }
  } else if (error.empty()) {
    error = "the database file " + path + " does not exist";
  }
  WriteBootLog("After db connect", true);
  if (!dm_->Connected()) {
    if (hooks_.ProgressBar) hooks_.ProgressBar(0, 0);
    hooks_.ShowMessage("Couldnt establish connection to database. Please check the service Firebird is running. Error = " +
                       error);
    BenthoraRecord.StartupState = "MISSINGDB";
    QCoreApplication::exit(0);
    QTimer::singleShot(0, this, [this] { close(); });
    return false;
  }
  return true;
}

void TView3Dfrm::InitialSetup(int scrambleKey) {
  TBusyCursor busy;
  scrambleKey_ = scrambleKey;
  // 1.-2. Depth of view per camera, render quality.
  FillDepthOfViewTable();
  const int quality = ConfigRecord.TerrainQualityDistance >= 1 ? ConfigRecord.TerrainQualityDistance
                                                              : VarToInt(ReadAllUsersValue("CameraMode", "i", 2));
  SetRenderQuality(quality);

  // 3. The mode.
  const int dual = ReadDualMode(0);
  BenthoraRecord.DualMode = dual;
  BenthoraRecord.Inshore = dual == 1 || dual == 2;
  BenthoraRecord.DepthScale = BenthoraRecord.Inshore ? 10 : 1;
  BenthoraRecord.TableKind = BenthoraRecord.Inshore ? "I" : "Y";
  BenthoraRecord.ModeLetter = BenthoraRecord.Inshore ? "I" : "K";
  if (BenthoraRecord.Inshore) {
    int at = 0;
    for (const char* v : {"0.25", "0.5", "1", "2", "5"}) cbxContourInterval->insertItem(at++, v);
  }
  dm_->SetModeLetter(BenthoraRecord.ModeLetter);
  dm_->SetTableKind(BenthoraRecord.TableKind);

  // 4. The full tools.
  pnlTools->setVisible(true);
  pnlLeftToolbar->setVisible(true);
  mnuRecord->menuAction()->setVisible(true);
  mnuXSection->setVisible(true);

  // 5.-7. The database.
  if (!connectDatabase()) return;

  // 8. Schema check and upgrades.
  WriteBootLog("Check db version", true);
  dm_->Progress = hooks_.DbProgress;
  dm_->CheckVersion();

  // 9.-10. The height source and the Peano coder.
  hds_ = std::make_unique<TBQXBitmapHDS>(ConfigRecord.GridSize);
  hds_->OnWaitPump = hooks_.ProcessMessages;
  hds_->OnMessage = [this](const std::string& t) { hooks_.ShowMessage(t); };
  if (!dm_->Connected()) {
    try {
      dm_->Connect();
    } catch (const std::exception&) {
    }
  }
  const int level = BenthoraRecord.Inshore ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel;
  if (!ProgramPeano) ProgramPeano = std::make_unique<TPeanoDataBase>(level);

  // 11. Fewer than 4 texture units: simpler materials.
  if (BenthoraRecord.TextureUnits > 0 && BenthoraRecord.TextureUnits < 4) {
    hds_->SetShadingLevel(32);
    if (BenthoraRecord.TextureUnits == 1) {
      TerrainRenderer1->Material.LibMaterialName = "landtex";
    } else {
      TGLLibMaterial* sh = TerrainLibrary->LibMaterialByName("shader");
      sh->Texture2Name = "landtex";
      GLTexCombineShader1->SetCombiners({"Tex0:=Dot3(Tex0, PrimaryColor);", " Tex1:=Tex0*Tex1", "", ""});
      GLTexCombineShader1->LibMaterial3Name.clear();
      GLTexCombineShader1->LibMaterial4Name.clear();
    }
  }

  // 12. Shading and the tile pool.
  cbxShading->setCurrentIndex(4);
  ApplyShadingItem(4);
  hds_->MaxPoolSize = 0x800000;  // the tiles are prepared on the main thread

  // 13.-14. The marks model; the relief files.
  createMarksModel();
  hds_->ReliefFile2 = ConfigRecord.DataPath + "/etopo2.dos";
  hds_->ReliefFile1 = ConfigRecord.DataPath + "/etopo1.bi2";

  // 15. Settings.
  LoadSettings(false);
  try {
    UnitConversion::SetDepthUnit(settings_.Units);
  } catch (const std::exception&) {
    UnitConversion::SetDepthUnit(0);
  }
  spnWireOut->setMaximum(int(std::nearbyint(UnitConversion::MetresToDepthUnit(3000))));

  // 16. Buttons, map resolution, cell size.
  EnableMarkLineButtons();
  FillMapResolutionList();
  {
    const QSignalBlocker b(cbxMapResolution);
    cbxMapResolution->setCurrentIndex(std::clamp(settings_.MapResolution, 0, 5));
  }
  previousMapResolution_ = cbxMapResolution->currentIndex();
  BenthoraRecord.MapResolution = cbxMapResolution->currentIndex();
  BenthoraRecord.CellSizeInUse = CellSizeAtLatitude(settings_.ViewLat);
  hds_->SetCellSize(BenthoraRecord.CellSizeInUse);
  BenthoraRecord.WidestArea = cbxMapResolution->currentIndex() == 5;

  // 17. The Peano level again; the data module to the height source.
  ProgramPeano->SetLevel(level);
  hds_->DataModule = dm_;

  // 18. The depth palette and the vertical scale.
  dbstart::EnsureDefaultPalette(ConfigRecord.DataPath);
  try {
    palette_ = std::make_unique<TDepthPalette>(ConfigRecord.DataPath);
    palette_->SetFewTextureUnits(BenthoraRecord.TextureUnits > 0 && BenthoraRecord.TextureUnits < 4);
    palette_->Smooth = true;
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("The depth palette cannot be read: ") + e.what());
  }
  LoadPaletteSettings();
  ApplyVerticalScale();

  // 19.-21. The live-data link.
  WriteBootLog("Create shared memory", true);
  shipData_ = std::make_unique<TShipData>();
  if (ConfigRecord.ClearLiveData) {
    shipData_->ClearVesselRecord();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  }
  if (settings_.SharePlotter) {
    if (!shipData_->OpenPlotterData()) shipData_->CreatePlotterData();
    SendLinesToPlotter(true);
    SendMarksToPlotter(true);
  }
  shipData_->SetDepthFactor(BenthoraRecord.DepthScale);

  // 22. The start position; its cell size may differ from the saved view's, and the vertical
  // scale depends on it.
  placeStartPosition();
  ApplyVerticalScale();

  // 23.-24. Events, progress, key; the terrain's source.
  hds_->OnHeightChanged = [this](THeightLoadThread*) { heightChangedPending_ = true; };
  hds_->OnBeforeChange = [](TBQXBitmapHDS*) {};
  hds_->OnContoursReady = [this](THeightLoadThread*) { contoursPending_ = true; };
  THeightSourceSettings hs = THeightSourceSettings::FromGlobals();
  hs.ContourInterval = hds_->Settings().ContourInterval;  // the palette's, read above
  if (hs.ContourInterval == 0) hs.ContourInterval = 100;
  hds_->SetSettings(hs);
  hds_->ProgressWindow = hooks_.LoadProgress;
  hds_->SetScrambleKey(scrambleKey_);
  TerrainRenderer1->SetHeightDataSource(hds_.get());

  // 25. The first load, waited for.
  loadFirstTerrain();

  // 26.-28. The boat and the sky pivot, the texture tiling, the palette strip.
  placeAtGrid(BoatCube, startX_, startY_);
  placeAtGrid(SkyCube, startX_, startY_);
  placeAtGrid(FishCameraCube, startX_, startY_);
  TerrainRenderer1->SetTilesPerTexture(float(ConfigRecord.GridSize) / float(TerrainRenderer1->TileSize()));
  heightChangedPending_ = false;
  ApplyTerrainPalette();

  // 29.-31. Net, marks groups and plots, models.
  LoadNetModel();
  try {
    dm_->LoadGroups();
  } catch (const std::exception&) {
  }
  FillPlots();
  LoadVesselModel();
  loadModels();

  // 32.-34. The frame loop, the camera table, the mode's name.
  GLCadencer1->SetEnabled(true);
  StoreCameras();
  versionText_ = ConfigRecord.Classic ? "Classic" : (BenthoraRecord.Inshore ? "Inshore mode" : "Deep sea mode");
  lblVersion->setText(QString::fromStdString(versionText_));
  setupRan_ = true;
}

void TView3Dfrm::placeStartPosition() {
  double lat = 0, lon = 0;
  uint16_t f1 = 0;
  const bool live = shipData_->ReadPosition(lat, lon, f1);
  const QSignalBlocker block(chkFollow);
  if (live) {
    chkFollow->setChecked(true);
    ShowDataStatus();
  } else {
    lat = settings_.ViewLat;
    lon = settings_.ViewLon;
    chkFollow->setChecked(false);
  }
  for (QLineEdit* e : {Lat_1, Lat_2, Long_1, Long_2}) e->setReadOnly(chkFollow->isChecked());
  startLat_ = lat;
  startLon_ = lon;
  BenthoraRecord.CellSizeInUse = CellSizeAtLatitude(lat);
  hds_->SetCellSize(BenthoraRecord.CellSizeInUse);
  hds_->SetOrigin(lon, lat);
  double gx = 0, gy = 0;
  hds_->LatLongToGrid(lon, lat, gx, gy);
  startX_ = float(gx);
  startY_ = float(gy);
  showPosition(lat, lon);
  hudDisplayInfo->Row(2).Value = uLLFunctions::LatLongDisplayText(true, lat);
  hudDisplayInfo->Row(3).Value = uLLFunctions::LatLongDisplayText(false, lon);
  // The first frame refreshes the view and its readouts, as after a go-to.
  live_->ViewJumped = true;
}

void TView3Dfrm::waitUntilReady() {
  while (hds_->State() != TBQXBitmapHDS::kStateReady) {
    hooks_.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TView3Dfrm::loadFirstTerrain() {
  hds_->StartLoading(startX_, startY_);
  waitUntilReady();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  waitUntilReady();
  hds_->SwapInContours();
  contoursPending_ = false;
}
