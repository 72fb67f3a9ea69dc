// The dialogs the main window opens, and the window's side of what they need of it
// (TView3DDialogHost). Calls into parts of the window that other work fills in (the light's
// placement, the contour style) go through the window's own calls, so they act once those land.

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolButton>

#include "Common/database/DbSvcDM.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Viewer.h"
#include "plotter/chart/MapView.h"
#include "plotter/dialogs/BenthoraOptions.h"
#include "plotter/dialogs/ForcedWrites.h"
#include "plotter/dialogs/InfoPanel.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/dialogs/PlotterHost.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/dialogs/SysInfo.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/vessel/WinColour.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using namespace uORV_Functions;

// Gives the dialogs their way to the window. It keeps no copies: each call works on the window
// through the reference w_, so the object must not be used once that window is gone. The database
// calls test dm_ first, because the window may have no data module.
class TView3DDialogHost : public IPlotterHost {
public:
  explicit TView3DDialogHost(TView3Dfrm& w) : w_(w) {}
  TGLCamera* Camera(int slot) override {
    // The null entry at index 0 lets the slots 1 to 7 index the array directly.
    TGLCamera* cams[] = {nullptr, w_.FishingCamera, w_.SkyCamera, w_.FromBoatCamera, w_.UnderBoatCamera,
                         w_.BehindCamera, w_.NetCamera, w_.AtBottomCamera};
    // The range is tested before the array is read, so slot 0, slot 8 or a negative slot gives
    // nullptr. A camera in range may itself be null, so callers test the result.
    return slot >= 1 && slot <= 7 ? cams[slot] : nullptr;
  }
  QSize ViewerSize() override { return w_.GLSceneViewer1 ? w_.GLSceneViewer1->size() : QSize(); }
  void InvalidateViewer() override {
    if (w_.GLSceneViewer1) w_.GLSceneViewer1->update();
  }
  void ProcessMessages() override {
    if (w_.hooks_.ProcessMessages) w_.hooks_.ProcessMessages();
  }
  TGLHUDSprite* InsetSprite() override { return w_.hudPinP; }
  void SetInsetCamera(TGLCamera* camera) override {
    // A null camera is ignored and the inset keeps the one it has.
    if (w_.memoryViewer_ && w_.memoryViewer_->viewer && camera) w_.memoryViewer_->viewer->Camera = camera;
  }
  void SetInsetFrameCounter(int frames) override { BenthoraRecord.PinPFrameCounter = static_cast<int16_t>(frames); }
  // The base class runs first. The copies into settings_ are taken from BenthoraRecord afterwards,
  // so they hold what the record says once that call is done.
  void SetLightDirection(int angle) override {
    IPlotterHost::SetLightDirection(angle);
    w_.settings_.LightAngle = BenthoraRecord.LightAngle;
    w_.settings_.LightAuto = BenthoraRecord.LightAuto;
    w_.SetLightDirection(static_cast<float>(angle));
  }
  void SyncPlotterPlots(bool rebuild) override { w_.SyncPlotterPlots(rebuild); }
  // settings_ is brought level with the record before the window is asked to restyle.
  void ApplyContourStyle(bool redraw) override {
    w_.settings_.ContourSize = BenthoraRecord.ContourSize;
    w_.settings_.ContourColour = BenthoraRecord.ContourColour;
    w_.ApplyContourStyle(redraw);
  }
  // Boat and marks take the new size at the next one-second tick.
  void RequestRescale() override { w_.live_->CameraChanged = true; }
  // No data module, an empty database name and a failed read all give false, so false does not
  // prove that forced writes are off.
  bool GetForcedWrites() override {
    try {
      return w_.dm_ && !w_.dm_->DatabaseName().empty() && ReadForcedWrites(w_.dm_->DatabaseName());
    } catch (const std::exception&) {
      return false;
    }
  }
  bool SetForcedWrites(bool on) override {
    // With no data module there is nothing to switch, so a request for "off" counts as done and a
    // request for "on" as failed.
    if (!w_.dm_) return !on;
    return ChangeForcedWrites(*w_.dm_, on);
  }
  void ReloadRHPalette() override { w_.cbxRHPalettesClick(); }
  viewsettings::TViewSettings* Settings() override { return &w_.settings_; }
  TPlotterFacts Facts() override {
    TPlotterFacts f;
    f.PlotterText = BenthoraRecord.PlotterVersion;
    f.CameraMode = VarToInt(ReadAllUsersValue("CameraMode", "i", 2, false), 2);
    f.GridSize = ConfigRecord.GridSize;
    f.TextureUnits = BenthoraRecord.TextureUnits;
    f.GraphicsCard = BenthoraRecord.GraphicsRenderer;
    f.DatabasePath = w_.dm_ ? w_.dm_->DatabaseName() : std::string();
    f.DataPath = ConfigRecord.DataPath;
    f.InstallPath = ConfigRecord.InstallPath;
    f.LastError = w_.dm_ ? w_.dm_->LastError() : std::string();
    f.Inshore = BenthoraRecord.Inshore;
    return f;
  }
  void DeleteAllDepthData() override {
    if (w_.dm_) w_.dm_->DeleteAllDepthData();
  }
  void DeleteAllRoughData() override {
    if (w_.dm_) w_.dm_->DeleteAllRoughData();
  }
  void ShowOpenQueries() override {
    if (w_.dm_) w_.dm_->ShowOpenQueries();
  }
  // The counts are zeroed before the first exit, so without a data module the caller gets false
  // and three zeros. After a failed query they may be partly filled: use them only when the result
  // is true. latest and stored are fetched because the query hands them out, then dropped.
  bool DatabaseStatistics(int& fine, int& coarse, int& rough) override {
    fine = coarse = rough = 0;
    if (!w_.dm_) return false;
    try {
      int latest = 0, stored = 0;
      w_.dm_->GetDatabaseStatistics(fine, coarse, rough, latest, stored);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

private:
  TView3Dfrm& w_;
};

// The host is made at the first request and shared by later dialogs. The pointer returned is still
// owned by dialogHost_, so callers must not delete it.
IPlotterHost* TView3Dfrm::DialogHost() {
  if (!dialogHost_) dialogHost_ = std::make_shared<TView3DDialogHost>(*this);
  return dialogHost_.get();
}

// Run this once: a second run would add the menu items again and connect the two existing actions
// twice, so that one click opened their dialogs twice.
void TView3Dfrm::buildDialogCommands() {
  auto add = [this](QMenu* menu, const char* name, const char* caption, void (TView3Dfrm::*open)()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    // The member pointer is captured by value, since the handler runs long after this function has
    // returned. Naming the window as context ends the connection when the window is destroyed.
    connect(a, &QAction::triggered, this, [this, open] { (this->*open)(); });
  };
  add(mnuSystem, "actBenthoraOptions", "Benthora Setup...", &TView3Dfrm::OpenOptionsDialog);
  add(mnuSystem, "CameraSelector1", "Camera Selector", &TView3Dfrm::btnCamerasClick);
  add(mnuDisplay, "mnuInfoPanel", "Information Panel Options...", &TView3Dfrm::OpenInfoPanelDialog);
  add(mnuDisplay, "mnuLightDirection", "Light Direction", &TView3Dfrm::OpenLightDialog);
  add(mnuDisplay, "mnuDisplaySeaSurface", "Sealevel Plane Options...", &TView3Dfrm::OpenSealevelDialog);
  add(mnuHelp, "mnuSystemInformation", "System information...", &TView3Dfrm::OpenSystemInformation);
  connect(mnuPlotter, &QAction::triggered, this, [this] { OpenPlotterSetup(); });
  connect(mnuSea, &QAction::triggered, this, [this] { mnuSeaClick(); });
}

// Works in stages: values are taken over only on OK, the marks, lines and panel are refreshed
// after Cancel too, and the terrain is refetched last if needed. A changed precision skips most of
// the refreshing, because the window is about to close.
void TView3Dfrm::OpenOptionsDialog() {
  // Kept from before the dialog, which can change the record; the comparison near the end decides
  // on a refetch.
  const bool etopo = BenthoraRecord.UseEtopoData;
  bool modeChanged = false;
  try {
    TdlgBenthoraOptions dlg(DialogHost(), this);
    dlg.SetLineHeight(settings_.LineHeight);
    dlg.SetMarkHeight(settings_.MarkHeight);
    const bool ok = dlg.exec() == QDialog::Accepted;
    if (ok) {
      if (mapFrm_) {
        // The seafloor button still shows the state before the dialog.
        if (btnRoughHard->isEnabled() != settings_.EnableRH) BuildTerrainTexture(7);
        mapFrm_->UpdatePalette(0);
      }
      // Must stay after the comparison above, which relies on the button not having been updated
      // yet.
      UpdateSeafloorButton();
      UpdateRegridStep();
      // One assignment gives settings_ and BenthoraRecord the same value, so the two cannot drift
      // apart here.
      settings_.LineHeight = BenthoraRecord.LineHeight = dlg.LineHeight();
      settings_.MarkHeight = BenthoraRecord.MarkHeight = dlg.MarkHeight();
      settings_.BoatHeight = dlg.BoatHeight();
      SetRenderQuality(VarToInt(ReadAllUsersValue("CameraMode", "i", 2), 2));
      // The dialog moves DualMode only when the user changed the precision.
      const int now = dlg.DualModeAfter();
      if (now != dlg.DualModeBefore()) {
        modeChanged = true;
        // The two calls belong together: the restart flag is written only when the service was
        // told to stop here, and in other states neither happens.
        if (uService::GetServiceState("BrineDBSvc3D") == 4) {
          SetLoggerServiceRunning(false);
          WriteRestartLoggerFlag();
        }
        const char* name = now == 0 ? "Deepsea" : now == 1 ? "Inshore" : "Classic";
        hooks_.ShowMessage(std::string("Please restart Benthora to begin in ") + name +
                           " mode. Benthora will close following this message.");
      } else if (BoatCube) {
        // The boat keeps its x and z and only its height is taken anew. The fishing camera is
        // framed afterwards because it works from the boat's new absolute position.
        TVector3f p = BoatCube->Position();
        p.y = SurfaceHeightAt(p.x, p.z);
        BoatCube->SetPosition(p);
        if (NetCube) FrameBoatAndNet(BoatCube->AbsolutePosition(), NetCube->AbsolutePosition(), FishCameraCube, FishingCamera);
      }
      if (!modeChanged) UpdateDropCaptions();
    }
    // Reached after Cancel as well as after OK.
    if (!modeChanged) {
      actRHEditor->setEnabled(settings_.EnableRH);
      if (marks_ && (dlg.MarksChanged() || dlg.LinesChanged())) {
        CheckMarkTable();  // hands the new scales to the marks model
        if (dlg.MarksChanged()) RefreshMarks();
        if (dlg.LinesChanged()) {
          // Either line may not exist, so each pointer is tested. The width is set before
          // RefreshLines so that the refresh already finds it.
          for (TGLLines* line : {BoatTrackLine, NetTrackLine})
            if (line) line->LineWidth = float(settings_.TrackWidth);
          RefreshLines(false);
        }
      }
      if (mapFrm_) mapFrm_->imgCursor->hide();
      SetPanelColours(!(btnMoon && btnMoon->isChecked()));
    }
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
  }
  // From here on the code runs however the dialog ended, after an exception too.
  ApplyShowBoat();
  ShowSeafloorLightDisabled();
  // A changed Etopo choice counts only if the window stays open, but a pending refresh is honoured
  // in either case. The pending flag is cleared first, so one request gives one refetch, and the
  // force flag is set before the refresh it is meant for.
  if ((!modeChanged && BenthoraRecord.UseEtopoData != etopo) || BenthoraRecord.TerrainRefreshPending) {
    BenthoraRecord.TerrainRefreshPending = false;
    if (hds_) {
      hds_->SetForceRefetch(true);
      actRefreshExecute();
    }
  }
  // A new display mode needs a new start: the window closes the normal way (tracks asked,
  // settings saved), after this handler has returned.
  if (modeChanged) QTimer::singleShot(0, this, [this] { close(); });
}

// This dialog is not modal: show() returns at once and the one object is reused. raise() brings it
// forward if it is already open. As a child of the window it is deleted with it.
void TView3Dfrm::OpenSystemInformation() {
  if (!sysInfo_) sysInfo_ = new TdlgSysInfo(DialogHost(), this);
  sysInfo_->show();
  sysInfo_->raise();
}

void TView3Dfrm::OpenLightDialog() {
  TfrmLight dlg(DialogHost(), this);
  dlg.exec();
}

// Returns a camera choice, or 0 if the dialog was closed without one. With resetOnly the dialog is
// never shown; it is only prepared and its reset handler is called.
int TView3Dfrm::OpenCameraDialog(bool resetOnly) {
  TCameraFrm dlg(DialogHost(), this);
  int current = 0;
  // An active camera outside the seven slots, such as the roaming one, leaves current at 0.
  for (int slot = 1; slot <= 7; ++slot)
    if (DialogHost()->Camera(slot) == ActiveCamera()) current = slot;
  // Reset presses no button for the net cameras: they stay where they are.
  if (resetOnly && (current == 5 || current == 6)) current = 0;
  const bool net = Netform && Netform->Visible;
  dlg.Prepare(current, net);
  if (resetOnly) {
    // Before the cameras are stored the table holds no placements to go back to.
    if (!live_->CamerasStored) return current;
    dlg.ResetBtnClick();
    // exec() has not run on this path, so the result is what the reset handler left in the dialog.
    return dlg.result();
  }
  const int r = dlg.exec();
  return dlg.CameraChosen ? r : 0;
}

void TView3Dfrm::OpenInfoPanelDialog() {
  TdlgInfoPanel dlg(this);
  dlg.exec();
  // The rows take the boxes however the dialog closed; the size only through "Apply".
  const std::array<bool, 20> boxes = dlg.Items();
  // Uses the boxes in place of the stored profile values. boxes[i] belongs to kInfoPanelItems[i],
  // so both must keep the same order. A key that is not in that list falls back to the row's
  // default.
  applyReadoutRows([&boxes](const char* key, bool def) {
    for (size_t i = 0; i < kInfoPanelItems.size(); ++i)
      if (std::string_view(kInfoPanelItems[i].Key) == key) return boxes[i];
    return def;
  });
  SetInfoPanelSize(VarToInt(ReadProfileValue("DisplayInfoPanelSize", "i", 1), 1));
}

void TView3Dfrm::OpenPlotterSetup() {
  if (!plotterSetup_) plotterSetup_ = new TSeaplotproFrm(DialogHost(), this);
  // Titled as the menu item is: the SeaPlot family, else C-Plot.
  const bool seaPlot = BenthoraRecord.PlotterFamily != 0 && BenthoraRecord.PlotterFamily != 2;
  // Set at each opening, because the dialog object is reused while the plotter family may have
  // changed.
  plotterSetup_->setWindowTitle(seaPlot ? "SeaPlot Setup" : "C-Plot Setup");
  plotterSetup_->exec();
  // Runs whether the setup was accepted or cancelled.
  SyncPlotterPlots(true);
}

// The argument is both the starting colour and the result. If the ChooseColour hook is set it
// answers in place of the Qt dialog. When that dialog is cancelled, Qt returns an invalid colour
// and the argument stays as it was.
bool TView3Dfrm::chooseColour(QColor& colour) {
  if (ChooseColour) return ChooseColour(colour);
  const QColor picked = QColorDialog::getColor(colour, this, "Colour");
  if (!picked.isValid()) return false;
  colour = picked;
  return true;
}

// The value is converted back only after a choice, so a cancelled dialog leaves the integer
// exactly as it was.
bool TView3Dfrm::chooseColour(int32_t& colour) {
  QColor c = WinColourToQColor(colour);
  if (!chooseColour(c)) return false;
  colour = QColorToWinColour(c);
  return true;
}
