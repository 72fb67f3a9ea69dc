// The main window's show, close and destroy events, the session end and the Classic interface.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QSpinBox>
#include <QTextStream>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "Common/terrain/DepthPalette.h"
#include "platform/crash/CrashLog.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/Viewer.h"
#include "platform/winmsg/MessageWindow.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "platform/system/Files.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::WriteBootLog;
using namespace uORV_Functions;

const std::string& TView3Dfrm::StartupStatus() const { return BenthoraRecord.StartupState; }

void TView3Dfrm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!showBegun_) {
    showBegun_ = true;
    FormShow();
  }
}

void TView3Dfrm::FormShow() {
  if (!BenthoraRecord.StartupState.empty()) {
    GLCadencer1->SetEnabled(false);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    return;
  }
  // 1.-2.
  WriteBootLog("Mainform show begin", true);
  ProfileKind = BenthoraRecord.Inshore ? "Inshore" : "DeepSea";
  Metres1->setChecked(settings_.Units == 0);
  Fathoms1->setChecked(settings_.Units == 1);
  Feet1->setChecked(settings_.Units == 2);
  VEEdit->setValue(std::nearbyint(verticalExaggeration_));
  // 3.-5. Logging state, plotter button, service lights.
  ShowLoggingState();
  const bool otherPlotter = BenthoraRecord.PlotterFamily != 0 && BenthoraRecord.PlotterFamily != 2;
  mnuPlotter->setText(otherPlotter ? "Plotter Setup..." : "C-Plot Setup...");
  SetPlotterButtonImage(otherPlotter ? 11 : 18);
  WriteBootLog("Mainform show check processes", true);
  RefreshServiceLights();
  // 6.-7. Mark lock, placement.
  RestorePlacement();
  // 8. Readout rows, wireframe, info panel.
  mnuDisplayDepth->setChecked(VarToBool(ReadProfileValue("DisplayDepthData", "b", false)));
  mnuDisplayWireout->setChecked(VarToBool(ReadProfileValue("DisplayWireData", "b", false)));
  if (ConfigRecord.Wireframe) mnuWireFrame->setChecked(true);
  SetInfoPanelSize(VarToInt(ReadProfileValue("DisplayInfoPanelSize", "i", 1)));
  ApplyReadoutRows();
  // 9. A non-normal start shows the frame rate.
  if (ConfigRecord.DebugRunMode != 0) SpeedTimer->start();
  // 10. Palette, depth or seafloor display. The Seafloor view is selected as its button does it
  // (legend, lists and colours with the button), once the window shows; only while it may be
  // used.
  SelectDepthPalette();
  const bool depthView = settings_.DepthView || !settings_.EnableRH;
  btnDepth->setChecked(depthView);
  btnRoughHard->setChecked(!depthView);
  if (!depthView)
    QTimer::singleShot(0, this, [this] {
      if (!closed_ && btnRoughHard->isChecked()) btnDepthClick(btnRoughHard);
    });
  // 11. Small windows get small readout fonts.
  if (width() < 801)
    for (QLabel* l : {txtMouse, txtDepth, txtAlt, txtLake}) {
      QFont f = l->font();
      f.setPixelSize(10);
      l->setFont(f);
    }
  // 12.-13.
  ApplyUserLanguage();
  lblWireout->setVisible(false);
  spnWireOut->setVisible(false);
  lblUnit->setVisible(false);
  ApplyContourStyle();
  RefreshLegend();
  // 14. Timers.
  GLSceneViewer1->setVisible(true);
  tmrRender->start();
  actRHEditor->setEnabled(settings_.EnableRH);
  ShowSeafloorLightDisabled();
  tmrSystem->start();
  tmrOneSec->start();
  WriteBootLog("Mainform show end", true);
  showCompleted_ = true;
}

void TView3Dfrm::closeEvent(QCloseEvent* e) {
  if (!closed_ && !sessionEnding_) {
    closed_ = true;
    FormClose();
  }
  e->accept();
  QCoreApplication::quit();
}

void TView3Dfrm::FormClose() {
  try {
    // 1.-6. Frames and tracks stop; the last camera is kept.
    GLCadencer1->SetEnabled(false);
    tmrOneSec->stop();
    TrackSetClosing();
    StopNetTrack();
    StopBoatTrack();
    SaveLastCamera();
    // Until both tracks are cleared; a loop that ended on an error clears nothing more.
    while ((actTrackBoat->isChecked() || actTrackNet->isChecked()) && TrackThreadBusy()) hooks_.ProcessMessages();
    TrackCommand(1);
    while (TrackThreadBusy()) hooks_.ProcessMessages();
    // 7.-9. The outside plotter and the navigator.
    ClearNetPositionForPlotter();
    SendLinesToPlotter(true);
    SendMarksToPlotter(true);
    if (const auto nav = winmsg::FindWindow("TApplication", "Benthora Navigator"))
      winmsg::PostMessage(nav, winmsg::WM_QUIT, 0, 0);
    // 10.-11. Settings.
    if (setupRan_) {
      settings_.Units = UnitConversion::DepthUnit();
      SaveSettings();
    }
    if (showCompleted_) SavePaletteSettings();
  } catch (const std::exception& ex) {
    hooks_.ShowMessage(std::string("Error in form close error=") + ex.what());
  }
}

TView3Dfrm::~TView3Dfrm() { FormDestroy(); }

void TView3Dfrm::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  qApp->removeEventFilter(this);  // the window's key preview ends with it
  // 1.-3. Timers, tracks, recording.
  tmrPinP->stop();
  SpeedTimer->stop();
  if (live_ && live_->Recording) StopRecording(false);  // the recording is kept
  TrackCommand(1);
  tmrRecord->stop();
  if (GLCadencer1) GLCadencer1->SetEnabled(false);
  // 4. The renderer lets go of the height source and its material library before either goes.
  try {
    GLSceneViewer1->setEnabled(false);
    hooks_.ProcessMessages();
    TerrainRenderer1->SetHeightDataSource(nullptr);
  } catch (...) {
  }
  TerrainRenderer1->SetMaterialLibrary(nullptr);
  TerrainRenderer1->Material.MaterialLibrary = nullptr;
  // 5.-6. Windows of others, the placement.
  ReleaseOnDemandWindows();
  if (!sessionEnding_ && showCompleted_) {
    try {
      Placement1->SavePlacement();
    } catch (...) {
    }
  }
  // 7.-9. Marks, palette, live-data link, groups, the height source (it waits for its loader).
  destroyMarksModel();
  palette_.reset();
  shipData_.reset();
  uORV_Classes::GroupList.clear();
  if (hds_) hds_->Closing = true;
  hds_.reset();
  // 10.-14. Textures, cursors, bitmaps, models: GL names go with the viewer's context.
  if (GLSceneViewer1) {
    GLSceneViewer1->makeCurrent();
    if (GLScene1) GLScene1->DestroyHandles();
    GLSceneViewer1->RemoveHandleOwner(hookId_);
    if (GLMaterialLibrary1) GLMaterialLibrary1->DestroyHandles();
    if (GLMaterialLibrary2) GLMaterialLibrary2->DestroyHandles();
    if (TerrainLibrary) TerrainLibrary->DestroyHandles();
    if (GLWindowsBitmapFont3) GLWindowsBitmapFont3->DestroyHandles();
    if (memoryViewer_ && memoryViewer_->viewer) memoryViewer_->viewer->DestroyHandles();
    GLSceneViewer1->doneCurrent();
    GLSceneViewer1->Scene = nullptr;
    GLSceneViewer1->Camera = nullptr;
  }
  workBitmaps_.clear();
  messageWindow_.reset();
  if (View3Dfrm == this) View3Dfrm = nullptr;
  // The widgets go after this body: a box that loses the focus then (a range box with edited
  // text reports itself chosen) must not reach the window's handlers any more.
  for (QWidget* child : findChildren<QWidget*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

void TView3Dfrm::WMQueryEndSession() {
  // The session ends: no questions and nothing saved.
  sessionEnding_ = true;
  if (GLCadencer1) GLCadencer1->SetEnabled(false);
  QCoreApplication::exit(0);
}

void TView3Dfrm::Exit1Click() { close(); }

void TView3Dfrm::SetupClassicInterface() {
  try {
    for (QWidget* w : std::initializer_list<QWidget*>{btnAcceptPos, Lat_1, Lat_2, cbxN, Long_1, Long_2, cbxE})
      w->move(w->x() - 60, w->y());
    for (QWidget* w : std::initializer_list<QWidget*>{btnPlotter, btnNetOut, btnLines, btnTracking, shpNetTracking,
                                                      shpBoatTracking, btnSaveSetting, btnPalEditor, cbxSavedSettings,
                                                      btnDelete, btnRoughHard, btnDepth, pnlRH, lblWireout, spnWireOut,
                                                      lblUnit})
      w->setVisible(false);
    btnDepth->setChecked(true);
    for (QAction* a : {mnuPlotter, mnuTrackNet, actPaletteEditor, mnuTrawlInfo, mnuDisplayWireout}) a->setVisible(false);
    mnuDynamicRH->setChecked(false);
    mnuDynamicRH->setVisible(false);
    mnuTracking->setChecked(false);
    mnuTracking->setVisible(false);
    WriteAllUsersValue("Triplogging", "b", false);
    Bevel1->move(Bevel1->x(), btnXSection->height() + 6);
    for (QWidget* w : std::initializer_list<QWidget*>{btnMarks, btnTracking, shpNetTracking, shpBoatTracking})
      w->move(w->x() - btnLines->width(), w->y());
    btnXSection->move(8, 8);
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("Error setting up classic, error = ") + e.what());
  }
}

void TView3Dfrm::TagErrorLogWithGraphicsCard() {
  try {
    const std::string file = ErrorLogFile.empty() ? crashlog::LogFile() : ErrorLogFile;
    if (file.empty() || !std::filesystem::exists(file)) return;
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    if (text.empty()) return;
    const std::string first = text.substr(0, text.find('\n'));
    if (first.find("GRAPHIC CARD") != std::string::npos) return;
    const std::string tagged = "GRAPHIC CARD " + BenthoraRecord.GraphicsRenderer + "\n" + text;
    const std::string tmp = file + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << tagged;
      if (!out.flush()) return;
    }
    platform::giveFolderMode(tmp);
    std::filesystem::rename(tmp, file);
  } catch (...) {
  }
}

void TView3Dfrm::RestorePlacement() {
  if (ConfigRecord.ScreenSize != 0) return;
  if (!std::filesystem::exists(Placement1->FilePath())) return;
  Placement1->RestorePlacement();
  const QSize screen = hooks_.ScreenSize();
  if (width() > screen.width() || height() > screen.height())
    resize(std::min(width(), screen.width()), std::min(height(), screen.height()));
}

void TView3Dfrm::ApplyUserLanguage() {
  const QLocale l = QLocale::system();
  BenthoraRecord.UserLanguage = int16_t(l.language() == QLocale::English && l.territory() == QLocale::UnitedStates ? 1033 : 0);
  if (BenthoraRecord.UserLanguage == 1033) mnuPalette->setText("Color Palette Editor");
}

void TView3Dfrm::onMessage(const winmsg::Message& m) {
  if (m.msg == winmsg::WM_CLOSE) {
    close();
  } else if (m.msg == winmsg::WM_USER + 80) {
    ReloadBoatModel();
  } else if (m.msg == 12346) {
    CursorMessageReceiver(m.wParam, m.lParam);
  } else if (m.msg == winmsg::WM_BRINGTOFRONT) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
  }
}

void TView3Dfrm::RegisterWindow() {
  try {
    messageWindow_ = std::make_unique<winmsg::TMessageWindow>("TView3Dfrm", "Benthora 3D",
                                                              [this](const winmsg::Message& m) { onMessage(m); });
  } catch (const std::exception&) {
    // Without the window layer no other program reaches this window; it still works.
  }
}
