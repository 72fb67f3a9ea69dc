#pragma once
// TView3Dfrm, the plotter's main window: the 3D sea bed round the boat with its tool bars and
// menus. Built in FormCreate (run by the constructor) and InitialSetup, shown in FormShow,
// closed in FormClose and torn down in FormDestroy (run by the destructor).
//
// The class is split by concern over several files: View3DCreate.cpp (controls, FormCreate),
// View3DScene.cpp (scene objects, materials, render quality, vertical scale), View3DSetup.cpp
// (InitialSetup), View3DLife.cpp (FormShow, FormClose, FormDestroy, session end),
// View3DSettings.cpp (settings and profiles) and View3DPending.cpp (the calls into parts of the
// window that later work fills in).

#include <QCursor>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/SceneMath.h"
#include "plotter/viewsettings/ViewSettings.h"
#include "plotter/chart/ChartHost.h"
#include "plotter/chart/MapView.h"
#include "plotter/chart/MouseInfo.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QColor;
class QDialog;
class QSlider;
class QSplitter;
class QTableWidget;
class TXsection;
class TdlgRHGrid;
class TView3DPaletteHost;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QToolButton;
class QWidget;
class TB3DDataModule;
class TBQXBitmapHDS;
class TMapFrm;
class TfrmMouseInfo;
class IChartHost;
class TDbProgress;
class TDepthPalette;
class TGLCadencer;
class TGLCamera;
class TGLDisk;
class TGLDummyCube;
class TGLFreeForm;
class TGLFrustum;
class TGLHUDSprite;
class TGLHUDText;
class TGLORVMenu;
class TGLDirectOpenGL;
struct TView3DLive;
class TGLLightSource;
class TGLLines;
class TGLMaterialLibrary;
class TGLPlane;
class TGLScene;
class TGLSceneObject;
class TGLSceneViewer;
class TGLTerrainRenderer;
class TGLTexCombineShader;
class TGLBitmapFont;
class THeightLoadThread;
class IHeightLoadProgress;
class TPlacement;
class TScale;
class TShipData;
class TMarksLines;
class TdlgTBMarks;
struct TGLMemoryViewerHolder;
struct TTargetReading;
struct TVesselReading;
struct TMarkRecord;
struct TView3DLinks;
class TORVLED;
namespace links {
enum class TProgramCommand;
struct TDataLights;
}
namespace frame {
struct TLiveResult;
struct TLightChange;
}
namespace plotx {
struct TPlot;
struct TLine;
struct TNode;
}
namespace targets {
class TTargetTable;
}
namespace tracks {
class TTrackLines;
}
namespace winmsg {
class TMessageWindow;
struct Message;
}

// How the window asks and tells the user, and what it takes of the screen; the program shows
// message boxes, tests answer.
struct TView3DHooks {
  std::function<bool(const std::string& text)> AskYesNo;      // information, Yes/No
  std::function<bool(const std::string& text)> AskOkCancel;   // information, OK/Cancel
  std::function<void(const std::string& text)> ShowMessage;     // information, OK
  std::function<void(const std::string& text)> ShowWarning;     // warning, OK
  std::function<QRect()> WorkArea;                             // the desktop's work area
  std::function<QSize()> ScreenSize;
  // Pumps events while the window waits (the loader, tracks).
  std::function<void()> ProcessMessages;
  // The progress window's stage messages and its bar (absent: nothing is sent).
  TDbProgress* DbProgress = nullptr;
  IHeightLoadProgress* LoadProgress = nullptr;
  std::function<void(int wParam, int lParam)> ProgressBar;
};

class IPlotterHost;
class TView3DDialogHost;
class TdlgMsg;
class TNetFrm;
class TfrmNetInfo;
struct TNetDisplay;
class TdlgSysInfo;
class TSeaplotproFrm;

class TView3Dfrm : public QMainWindow {
  friend class TView3DDialogHost;
  friend class TView3DPaletteHost;

public:
  // FormCreate runs here; check StartupStatus() afterwards ("MISSINGDB": do not show).
  TView3Dfrm(TB3DDataModule* dataModule, TView3DHooks hooks, QWidget* parent = nullptr);
  ~TView3Dfrm() override;  // FormDestroy

  // ---- the life cycle
  void FormCreate();
  void InitialSetup(int scrambleKey);
  void FormShow();
  void FormClose();
  void FormDestroy();
  // The session ends: the program ends at once, nothing is saved.
  void WMQueryEndSession();
  void Exit1Click();
  void SetupClassicInterface();
  void TagErrorLogWithGraphicsCard();
  void RestorePlacement();
  void ApplyUserLanguage();
  void FillDepthOfViewTable();

  // ---- settings and profiles
  void LoadSettings(bool onProfileChange);
  void SaveSettings();
  int ReadDualMode(int def);
  void cbxSavedSettingsDropDown();
  void cbxSavedSettingsChange();
  void CreateNewProfile1Click();
  void mnuSavesettingsClick();
  void mnuDeletecurrentprofileClick();
  void RememberProfileState();
  void ApplyProfile();
  bool DepthRangeValid() const;
  // The text input of "Create new profile"; tests answer it.
  std::function<bool(std::string& text)> InputProfileName;
  std::function<bool(const std::string& name)> ConfirmOverwrite;

  // ---- terrain
  void SetRenderQuality(int mode);
  void ApplyVerticalScale();
  void TerrainRenderer1GetTerrainBounds(float& l, float& t, float& r, float& b);
  int CellSizeAtLatitude(double latitude) const;
  void ApplyTerrainPalette();

  // ---- terrain colours, display, palette toolbar, seafloor view, day and night
  // (View3DColours.cpp, View3DPalette.cpp, View3DSeafloor.cpp)
  int WaterLevel() const;
  void BuildTerrainTexture(int kind);
  void UpdateTerrainTextures();
  void RefreshLandTexture();
  // After a live regrid: the colours of the rows it changed, and only those rows to the texture.
  void RefreshRegriddedTerrain();
  void ApplySeafloorTexture();
  void BuildSeafloorCoverage();
  void ApplyShadingTexture();
  void SetWireframe(bool on);
  void ApplyContourStyle(bool refresh = false);
  void ApplyWaterLevel();
  void ProcessHeightChange();
  void ProcessContourChange();
  float SurfaceHeightAt(float x, float z);
  void UpdateRegridStep();
  void SetVerticalExaggeration(float v);
  float VerticalExaggeration() const { return verticalExaggeration_; }
  void PlaceLight(float azimuth, bool relative);
  void SetLightDirection(float angle);
  void LoadPaletteSettings();
  void SavePaletteSettings();
  void ApplyShadingItem(int item);
  void actRefreshExecute();
  void btnXSectionClick();
  void ApplyPaletteRange();
  void LegendChanged();
  void AutoPaletteRange(int area);
  // After a regrid, while the range rests on no loaded data: the live soundings set it as Auto would.
  void FollowFirstSoundings();
  void LoadSavedPalette();
  void LoadPaletteByName(const std::string& name);
  void FillPaletteList();
  void SelectPalette(const std::string& name, bool add);
  void ShowSavedPalette();
  void FillDepthRangeLists();
  void PlaceDepthMarker(float sounderDepth);
  void SetPanelColours(bool day);
  void SetSmoothButtons(bool smooth);
  int MinDepthValue() const;
  int MaxDepthValue() const;
  void btnApplyClick();
  void btnContoursClick();
  void btnStartClick();
  void cbxContourIntervalChange();
  void cbxPaletteClick();
  void btnDepthClick(QToolButton* sender);
  void UpdateSeafloorButton();
  void FillSeafloorPaletteList();
  void RefreshSeafloorTexture();
  std::string SeafloorDescriptionAt(const TVector3f& scenePoint);
  // View3DRHEditor.cpp: the roughness/hardness editor and the depth palette creator.
  void RefreshSeafloorLegend();
  void cbxRHPalettesClick();
  void btnPalEditorClick();
  void actRHEditorExecute();
  void actPaletteEditorExecute();
  void SeafloorSample(int rough, int hard);  // a live sample with roughness or hardness
  TdlgRHGrid* RHEditor() const;
  void SetShadingIndex(int index);
  void RefreshShading();
  void btnSunClick();
  void btnMoonClick();
  void SetDayNightColours(bool night);
  void SetContrastTexture(bool night);
  void btnDeleteClick();
  bool NightFlag() const { return nightFlag_; }
  bool Busy() const { return busy_; }
  int ShadingBase = 64;
  void Shading1Click();  // Debug "Shading": a new shading base
  float LightAngle() const { return lightAngle_; }
  float LightAzimuth() const { return lastLightAzimuth_; }
  // The colour of a seafloor reading; empty until the roughness/hardness editor exists.
  std::function<unsigned(int rough, int hard)> SeafloorLookup;
  // The seafloor class description; empty until the roughness/hardness editor exists.
  std::function<std::string(int rough, int hard)> SeafloorDescription;
  const QImage& TerrainBitmap() const;
  const QImage& SeafloorBitmap() const;

  // Registers the window with the window-message layer ("TView3Dfrm", "Benthora 3D").
  void RegisterWindow();
  void ShowHistory();
  // View3DDialogs.cpp: the dialogs the window opens, and what they need of it.
  void OpenOptionsDialog();
  void OpenSystemInformation();
  void OpenLightDialog();
  int OpenCameraDialog(bool resetOnly);  // the chosen camera's number, 0 when none
  void OpenInfoPanelDialog();
  void OpenPlotterSetup();
  void OpenSealevelDialog();
  // View3DMapResolution.cpp
  void FillMapResolutionList();
  void cbxMapResolutionClick(bool force = false);
  void mnuSeaClick();
  // True while a map-resolution change reloads the window: track drawing waits for it.
  bool MapResolutionChanging() const { return mapResolutionChanging_; }
  IPlotterHost* DialogHost();
  std::string ProfileKind;  // "Inshore" or "DeepSea"
  // The exception log to tag with the graphics card (empty: the crash handler's file).
  std::string ErrorLogFile;

  // ---- what tests and the program look at
  const std::string& StartupStatus() const;
  TGLSceneViewer* Viewer() const { return GLSceneViewer1; }
  TBQXBitmapHDS* HeightSource() const { return hds_.get(); }
  // ---- the 2D chart and the cursor information window (View3DMap.cpp)
  void ShowMapView(bool docked);
  void btnSplitClick();
  void btnMapViewClick();
  void MapUpdate(int heading, double lat, double lon);
  void PlaceLeftPanel();
  void UpdateMapViewCursor();
  // The frame's chart step: live points, rebuild request, vessel and headings.
  void MapFrameStep(bool boatMoved, bool headingsChanged);
  void MapAfterHeightChange();
  void MapContoursChanged();
  TMapFrm* MapFrm() const { return mapFrm_.get(); }
  TfrmMouseInfo* MouseInfo();
  QToolButton* btnSplit = nullptr;
  QToolButton* btnMapView = nullptr;
  std::unique_ptr<TMapFrm> mapFrm_;
  std::unique_ptr<IChartHost> chartHost_;
  std::unique_ptr<TfrmMouseInfo> mouseInfo_;
  TGLSceneObject* MapViewCursor = nullptr;  // the chart's cursor in the 3D view, made on first use
  bool pinpMovedForMap_ = false;             // the picture-in-picture moved aside for the docked chart
  TGLTerrainRenderer* Terrain() const { return TerrainRenderer1; }
  TShipData* ShipData() const { return shipData_.get(); }
  TDepthPalette* Palette() const { return palette_.get(); }
  // The depth legend's labels as it draws them: figure, type, left edge and the row of their tick.
  struct TLegendLabel {
    QString Text;
    QFont Font;
    int Left = 0, TickY = 0;
  };
  std::vector<TLegendLabel> LegendLabels() const;
  TGLCamera* ActiveCamera() const;
  TGLSceneObject* SceneObject(const std::string& name) const;
  const viewsettings::TViewSettings& Settings() const { return settings_; }
  viewsettings::TViewSettings& MutableSettings() { return settings_; }
  int ScalePercent() const;
  bool ShowCompleted() const { return showCompleted_; }
  bool SetupRan() const { return setupRan_; }
  int DepthOfView(int row, int column) const { return DepthOfViewTable[row][column]; }
  std::array<std::array<int, 4>, 8> DepthOfViewTable{};
  // Called once, the first time the terrain is drawn after the first load (screenshots).
  std::function<void()> OnFirstTerrainFrame;

  // ---- marks, lines and bearings (View3DMarks.cpp)
  TMarksLines* MarksLines() const;
  TdlgTBMarks* MarkEditor() const;
  const TMarkRecord& CurrentMarkRecord() const;
  TGLSceneObject* PickedObject() const;
  // Mouse on the 3D view: a press in a tool mode acts on the terrain point under the pixel; in
  // mode 0 it picks a mark, line or track, which a drag then moves. True when handled.
  bool MarksMouseDown(int x, int y, bool shift);
  void MarksMouseMove(int x, int y);
  void MarksMouseUp();
  // Right press in mode 0: picks a mark, line or track and pops up its menu. True when it did.
  bool MarksRightDown(int x, int y);
  // A double click after a press that picked something opens the editor. True when it did.
  bool MarksDblClick();
  void ShowTrackDetails(int track);  // 0 the live boat track, 1 the net track
  void mnuDisplayOnPlotterClick();
  void mnuRemoveAllClick();
  // The mark menu is handed here instead of popping up (tests drive it).
  std::function<void(QMenu* menu)> OnMarkMenu;
  void MarksKeyDown(bool shift);
  void MarksKeyUp(bool shift);
  void ShowMarkDetails(bool open);
  void ShowMarkEditor(bool show);
  void HighlightPicked();
  void UnhighlightPicked();
  void UpdateMarkDepthLabel();
  void SaveMarkEdits();
  void SaveMovedMark();
  void FinishMarkMove();
  bool AddPipeNode(int x, int y);
  void RefreshMarks();
  void RefreshLines(bool keepPick);
  void EnableMarksLines(bool on);
  TGLSceneObject* FindSceneObjectByTag(int key);
  void DropKey(int index);  // F2..F8 as 0..6
  void DropAtBoat();
  void UpdateDropCaptions();
  double UpdateMarkRangeBearing();
  void UpdateBearingReadout();
  void ShowPointToPoint();
  void PlaceBearingText();
  void PlaceBearingStartText();
  void CancelBearing();
  void CancelPointToPoint();
  void ShowMarksLinesDialog(int kind);
  void ShowLakesDialog();
  void mnuSetupLakeClick();  // "Lakes..."
  void DeleteMarkClick();
  // Rebuilds marks and lines when the loader delivered a new table.
  void CheckMarkTable();
  // The colour dialog of every command of the window (marks, lines, tracks, targets, the mark
  // editor's swatch); tests answer it. Starts from the given colour; false when cancelled.
  std::function<bool(QColor& colour)> ChooseColour;
  // Modal dialogs of the tools are handed here before they run (tests drive them).
  std::function<void(QDialog* dialog)> OnModalDialog;
  // ---- the frame, timers, cameras and commands (View3DFrame.cpp, View3DTimers.cpp,
  // View3DNavigation.cpp, View3DCommands.cpp)
  void GLCadencer1Progress(double deltaTime, double newTime);
  double DepthToSceneZ(double metres) const;
  double SceneZToDepth(double z) const;
  double MetresToCells(double metres) const;
  double CellsToMetres(double cells) const;
  double DepthAtScenePoint(const TVector3f& p);
  float SkyZoomFactor() const;
  void ShowHeadingTexts();
  void tmrRenderTimer();
  void tmrOneSecTimer();
  void SpeedTimerTimer();
  void FPSTest1Click();
  void tmrTestTimer();
  void tmrTasksTimer();
  void tmrPinPTimer();
  void GLSceneViewer1BeforeRender();
  void GLSceneViewer1AfterRender();
  void GLDirectOpenGL1Render();
  void FormResize();
  bool ScreenToTerrain(int x, int y, TVector3f& hit);
  void GLSceneViewer1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, int x, int y);
  void GLSceneViewer1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, int x, int y);
  // The cursor's last reading (range in metres, bearing, bed height, position), kept so that its
  // texts follow a change of unit at once, not at the next mouse move.
  struct TCursorReading {
    bool Valid = false;
    double Range = 0, Bearing = 0, Height = 0, Lat = 0, Lon = 0;
  } cursorReading_;
  void ShowCursorReading();
  // Reads the bed under the pointer at (x, y) of the view; false when the ray meets no bed.
  bool ReadCursorAt(int x, int y);
  // After a new terrain: the reading under a resting pointer, or none.
  void RefreshCursorReading();
  void ClearCursorReading();
  void GLSceneViewer1MouseUp(int x, int y);
  void GLSceneViewer1DblClick(int x, int y);
  void FormKeyDown(int key, Qt::KeyboardModifiers mods);
  void FormKeyUp(int key, Qt::KeyboardModifiers mods);
  void btnCamerasClick();
  void SelectCamera(int number);
  void actResetCamExecute();
  void btnNorthClick();
  void chkFollowClick();
  void btnAcceptposClick();
  bool positionEditEvent(QObject* o, QEvent* e);  // the position edits and the cursor readout
  bool chooseVideoCodec();
  void collectPickedDepth(int x, int y);
  bool debugItemChecked(const char* name) const;
  void SetRoamCamera(bool on);
  void CentreMouseWhileRoaming();
  void RestoreLastCamera();
  void FocusViewer();
  void FallBackToSkyCamera();
  void FrameBoatAndNet(const TVector3f& boat, const TVector3f& net, TGLSceneObject* pivot, TGLCamera* camera);
  void SetDepthUnits(int unit);
  void UnitClick(int unit);
  void SetInfoPanelSize(int size);
  void Help2Click();
  void About1Click();
  void ViewErrorLogClick();
  void ViewBootLogClick();
  void WhatsNewClick();
  void OnScreenKeyboardClick();
  void mnuScreenShotClick();
  bool SaveScreenShot();
  bool StartRecording(int framesPerSecond, bool askCodecMessage);
  void StopRecording(bool announce);
  void tmrRecordTimer();
  void CaptureRecordingFrame();
  bool addPendingFrame();  // false: the file is full or cannot be written
  void ProcessDebug(int tag);
  bool Recording() const;
  int Units() const { return settings_.Units; }
  TGLORVMenu* Readout() const { return hudDisplayInfo; }
  TView3DLive& Live() const { return *live_; }
  // The dialogs other parts of the window bring; the window calls them at their seams.
  std::function<void()> ShowAboutBox;
  // The save dialog of screenshots: the file name (default "Benthora.jpg"); false: cancelled.
  std::function<bool(std::string& fileName)> AskScreenShotFile;
  // Opens a document or page in the desktop's viewer.
  std::function<void(const std::string& path)> OpenDocument;
  // ---- vessel model and readouts (View3DVessel.cpp)
  void LoadBoatModel(const std::string& path);
  void ReloadBoatModel();  // WM_USER+80 from the boat-model editor
  void ScaleBoatModel(int kind);
  void mnuScaleboatupClick(int tag);
  void PlaceBoatDisk();
  // The heading arrow reaches `cells` ahead of the boat; its width follows the zoom factor.
  void SetHeadingVectorLength(float cells);
  void ScaleHeadingVector(float zoom);
  void ShowTideInfo();
  void mnuRoughSeasClick();
  void ShowRoughSeaStatus();
  const std::string& BoatModelInUse() const { return boatModelPath_; }
  const std::string& BoatColourFile() const { return boatColourFile_; }
  std::string TideLine;      // the readout's tide line
  double TideHeight = 0;     // metres, 0 without a tide
  std::array<float, 3> BoatScaleFactors() const;

  // ---- radar targets (View3DTargets.cpp)
  void PollTargets();
  void UpdateTarget(const TTargetReading& r);
  void mnuTrackingClick();
  void mnuChangeColourClick();
  void mnuTargetDataClick();
  void mnuClearTargetDataClick();
  void mnuClearallTargetsClick();
  int PickedTarget = -1;     // set by a click on a target
  int DisplayedTarget = -1;  // whose data hudTarget shows

  // ---- track recording (View3DTracks.cpp)
  void WMTrackLines(int code);
  void actTrackBoatExecute();
  void actTrackNetExecute();
  void RedrawBoatTrack();
  void RedrawNetTrack();
  void RefreshLiveTracks();
  bool AskTrackLimit(int track);
  void mnuTrackBoatColourClick();
  void mnuTrackNetColourClick();
  void ApplyBoatTrackDetails(int colour, const std::string& text);
  void ApplyNetTrackDetails(int colour, const std::string& text);
  tracks::TTrackLines* TrackThread() const { return trackLines_.get(); }
  // The track-limit dialog's result (1 continue, 6 stop and save, 7 stop); tests answer it.
  std::function<int(int track)> RunTrackLimitDialog;
  // A saved track with its key joins the marks model as a stored track line (View3DMarks.cpp).
  void TrackSaved(const TMarkRecord& saved);
  // Told of each saved track after the marks model took it.
  std::function<void(const TMarkRecord& saved)> OnTrackSaved;
  // The net display's state as the track thread needs it (set by the net display).
  void SetTrackNetSource(int netSystem, bool netDisplayOn);
  void SetNetFix(bool netDisplayOn, double lat, double lon, double depth);

  // ---- the trawl net (View3DNet.cpp)
  void btnNetOutClick();
  void ApplyNetSettings();
  void SetNetDisplay(bool on);
  bool NetDisplayOn() const;
  void UpdateNet();
  void ShowNetObjects(bool on);
  void LoadNetModel(int type, double length, double opening);
  void PlaceNetDepthText();
  void PlaceBoatDepthText();
  void UpdateNetSearchArea();
  void UpdateNetInfo();
  void NetOneSecondTick(bool twentiethSecond);
  void spnWireOutChange();
  void tmrSaveWireLenghtTimer();
  void mnuDisplayDepthClick();
  void mnuDisplayWireoutClick();
  void mnuTrawlInfoClick();
  void DriftAngle1Click();
  // A click on the terrain while "Drift Angle" waits for one; true when it was taken.
  bool DriftLineTowards(const TVector3f& hit);
  // Page Up / Page Down: the computed net's height above the bottom, 0.5 m a step.
  void AdjustNetHeight(double metres);
  TNetFrm* NetDialog() const;
  TfrmNetInfo* NetInfoWindow() const;
  TNetDisplay& NetState() const { return *net_; }
  QAction* DriftAngle1 = nullptr;
  // ---- links to the suite and the outside chart plotter (View3DLinks.cpp, View3DPlotter.cpp)
  TView3DLinks& Links() const;
  void RefreshServiceLights();
  void SetLight(TORVLED* led, bool on);
  void UpdateDataLights(uint16_t status, bool following, bool suspended, double depth);
  // The seafloor light's resting state while roughness/hardness is disabled.
  void ShowSeafloorLightDisabled();
  void ShowDataStatus(uint16_t status);
  void SyncRecordDataBox(bool suspended);
  void chkRecordDataClick();
  void CheckLoggerMode();
  void tmrSystemTimer();
  void ShowBackupReminder(int days);
  void CheckNavigatorRequest();
  void RunProgram(links::TProgramCommand command);
  bool ForcedWritesOn();
  void SetForcedWrites(bool on);
  void SyncPlotterPlots(bool forced);
  void SendLinesToPlotter(bool clearOnly);
  void SendMarksToPlotter(bool clearOnly);
  void CheckPlotterCursor();
  void CursorMessageReceiver(int32_t wParam, int32_t lParam);
  void btnPlotterClick();
  // The "Goto Plotter" button shows image 11 beside a chart plotter of another kind, 18 beside C-Plot.
  void SetPlotterButtonImage(int image);
  void cbxPlotsChange();
  int PlotFilterOf(int index) const;  // the plot chooser's entry as a filter: -2 all, -1 none, else a group key
  // The backup reminder's answer (6 start backup, else ignore); empty: the dialog.
  std::function<int(int days)> RunBackupReminder;
  // Starts a program by argument list; empty: a detached start.
  std::function<bool(const std::string& path, const std::vector<std::string>& args)> StartProgram;
  std::function<double()> SystemClock;    // days since 30/12/1899; empty: now
  std::function<uint32_t()> TickCount;    // milliseconds; empty: the clock's

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  // View3DCreate.cpp
  void buildControls();
  void buildMenus();
  QAction* addCheckAction(QMenu* menu, const char* name, const QString& caption, bool checked = false);
  // View3DScene.cpp
  void buildScene();
  void buildTerrainMaterials();
  void createSeaPlane();
  void placeAtGrid(TGLSceneObject* obj, float x, float y, float height = 0);
  void loadModels();
  void frameProgress(double delta, double now);
  void setUpPictureInPicture();
  void LoadCursors();
  int scrambleKeyFromSettings();
  // View3DSetup.cpp
  bool connectDatabase();
  void placeStartPosition();
  void loadFirstTerrain();
  void waitUntilReady();
  void onMessage(const winmsg::Message& m);
  // View3DSettings.cpp
  void applySettingsToControls();
  void showPosition(double lat, double lon);
  void fillProfileBox();
  // View3DPending.cpp: the calls at their steps into work that later parts fill in.
  void ShowLoggingState();
  void ShowDataStatus();
  void SelectDepthPalette();
  void RefreshLegend();
  void ApplyDayNightColours(int dayPalette);
  void LoadNetModel();
  void LoadVesselModel();
  void FillPlots();
  void EnableMarkLineButtons();
  void StopNetTrack();
  void StopBoatTrack();
  void SaveLastCamera();
  void TrackCommand(int command);
  bool TrackThreadBusy() const;
  void TrackSetClosing();
  void ClearNetPositionForPlotter();
  void ApplyShowBoat();
  void RefreshDropKeyCaptions();
  void CreateMarkToolbar();
  void CreateRHEditor();
  void ReleaseOnDemandWindows();
  void ApplyReadoutRows();  // the row switches of the profile
  // The readout's rows from a switch per setting key (its default when the key has none).
  void applyReadoutRows(const std::function<bool(const char* key, bool def)>& shown);
  void StoreCameras();
  void afterCameraSwitch();
  void ApplyOrbitExaggeration(TGLCamera* cam);
  void buildFrameParts();
  void buildDialogCommands();  // View3DDialogs.cpp
  void buildNetParts();        // View3DNet.cpp
  void updateNetFrame();
  void placeNetAt(double gx, double gy, double depth, bool noDepth);
  void placeNetAtLastDistance(double depth, bool haveDepth);
  void placeNetBehindBoat();
  void showNoNetPosition();
  void placeDoorsAndPublish(double spreadM, double netDepth, bool toPlotter, double reportedLat, double reportedLon);
  void setNetColour(int kind);
  void netReadouts(const struct TNetRecord& rec, double depth, bool noDepth, double spread, double opening, double wire);
  double netSensorDepth() const;
  std::shared_ptr<TNetDisplay> net_;
  // View3DLinks.cpp, View3DPlotter.cpp
  void buildLinkControls();
  void buildPlotterLinks();
  void applyDataLights(const links::TDataLights& r);
  void linksFrameStep(bool tick, bool following, const frame::TLiveResult& r);
  void applyLight(TORVLED* led, const frame::TLightChange& c);
  bool plotterExchangeOn(int minVersion) const;
  bool plotterBlockFailed(const char* blockName);
  void waitTerrainReady();
  bool plotterScenePoint(double lat, double lon, double metresAbove, TVector3f& p);
  void AddPlotterPlot(const plotx::TPlot& plot);
  void AddPlotterLine(const plotx::TLine& line);
  std::vector<plotx::TNode> lineNodes() const;
  TGLSceneObject* ghostCursor();
  void placeGhostCursor(TGLSceneObject* ghost, double lat, double lon);
  bool inLoadedArea(double lat, double lon) const;
  struct TSceneFrame sceneFrame() const;
  void keepPlotterObjectsInFrame();
  void SendCursorToPlotter(Qt::MouseButtons buttons, int x, int y);
  void moveViewTo(double lat, double lon);
  std::unique_ptr<TView3DLinks> links_;
  // View3DMarks.cpp
  struct TMarkTools;
  struct TMarkToolsDeleter {
    void operator()(TMarkTools* t) const;
  };
  std::unique_ptr<TMarkTools, TMarkToolsDeleter> marks_;
  void createMarksModel();
  void destroyMarksModel();
  void buildMarkMenus();
  bool markToolClick(int x, int y, bool shift);
  void pickMarkAt(int x, int y, TGLSceneObject* picked);
  bool isBearingObject(const TGLSceneObject* o) const;
  // ChooseColour, or the colour dialog when no one answers it; the second takes and gives a
  // Windows colour value.
  bool chooseColour(QColor& colour);
  bool chooseColour(int32_t& colour);
  void armTool(int type, int32_t colour, int mode);
  void saveCurrentColours(TGLSceneObject* o);

  TB3DDataModule* dm_;
  TView3DHooks hooks_;
  viewsettings::TViewSettings settings_;
  bool setupRan_ = false;
  bool showCompleted_ = false;
  bool showBegun_ = false;
  bool closed_ = false;
  bool destroyed_ = false;
  bool sessionEnding_ = false;
  bool noAutoMipmaps_ = false;
  std::vector<QImage> workBitmaps_;
  QCursor cursorLeft_, cursorRight_;
  int scrambleKey_ = 0;
  std::string versionText_;
  std::vector<std::string> pickedDepths_;  // two depths picked with the mouse for the palette
  bool depthPickArmed_ = false;             // "Click": the next two clicks on the bed give the range
  std::atomic<bool> heightChangedPending_{false};
  std::atomic<bool> contoursPending_{false};
  bool firstFrameReported_ = false;
  int renderQuality_ = 2;
  float verticalExaggeration_ = 1;
  // View3DColours.cpp and View3DPalette.cpp
  void buildPaletteToolbar();
  void buildSectionPanel(QBoxLayout* viewColumn);
  void waitReadyNoReentry();
  bool landColoursCurrent(int w, int landtexKind);
  void paintDepthLegend(class QPainter& p);
  void wireTerrainMaterials(bool seafloor);
  double sceneHeightOfMetres(double metres) const;
  std::unique_ptr<struct TTerrainColours> colours_;
  bool nightFlag_ = false;
  bool busy_ = false;
  bool startingUp_ = true;
  bool autoRangeRequest_ = false;
  bool rangeFromNoData_ = false;  // the automatic range came from an area without soundings or relief
  std::string shownPalette_ = "Benthora #1";  // the depth palette whose bands are loaded
  QString typedMin_, typedMax_;  // the range boxes before the limits now being typed
  // The end of typing a limit: a reversed range is refused with a message, the boxes and the
  // legend back to the range before.
  void finishRangeTyping();
  bool inRangeBoxes(const QWidget* w) const;  // the range boxes or their line edits
  // Opens the named roughness/hardness palette; a refused one leaves the list and the profile's
  // name on the palette shown.
  void OpenSeafloorPalette(const std::string& name);
  bool seafloorRebuildPending_ = true;
  bool keepMapFrameOnce_ = false;
  bool deepWindow_ = false;
  bool jumped_ = false;
  float lightAngle_ = 180;
  float lastLightAzimuth_ = 0;
  double regridStep_ = 0.001;
  bool mapResolutionChanging_ = false;
  int previousMapResolution_ = 1;

public:
  // ---- controls (objectName as the variable's name)
  QMenu* mnuSystem = nullptr;
  QMenu* mnuDisplay = nullptr;
  QMenu* mnuTools = nullptr;
  QMenu* mnuHelp = nullptr;
  QMenu* mnuDebug = nullptr;
  QMenu* popSettings = nullptr;
  QMenu* mnuRecord = nullptr;
  QAction* Exit1 = nullptr;
  QAction* mnuRoughSeas = nullptr;
  QAction* mnuTracking = nullptr;
  QAction* mnuDynamicDepthRendering = nullptr;
  QAction* mnuDynamicRH = nullptr;
  QAction* mnuSea = nullptr;
  QAction* mnuSetupLake = nullptr;
  QAction* mnuXSection = nullptr;
  QAction* Metres1 = nullptr;
  QAction* Fathoms1 = nullptr;
  QAction* Feet1 = nullptr;
  QAction* mnuDisplayDepth = nullptr;
  QAction* mnuDisplayWireout = nullptr;
  QAction* mnuPlotter = nullptr;
  QAction* mnuTrackNet = nullptr;
  QAction* mnuTrawlInfo = nullptr;
  QAction* mnuPalette = nullptr;
  QAction* actPaletteEditor = nullptr;
  QAction* actRHEditor = nullptr;
  QAction* actTrackBoat = nullptr;
  QAction* actTrackNet = nullptr;
  QAction* actBearingBoat = nullptr;
  QAction* mnuShowErrors = nullptr;
  QAction* mnuHistory = nullptr;
  QAction* CreateNewProfile1 = nullptr;
  QAction* mnuSavesettings = nullptr;
  QAction* mnuDeletecurrentprofile = nullptr;
  QMenu* popScaleBoat = nullptr;
  QAction* mnScaleboatup = nullptr;
  QAction* mnuScaleboatdown = nullptr;
  QAction* Resetboatscale = nullptr;
  QMenu* PopTarget = nullptr;
  QAction* mnuChangeColour = nullptr;
  QAction* mnuTargetData = nullptr;
  QAction* mnuClearTargetData = nullptr;
  QAction* mnuClearallTargets = nullptr;
  QMenu* ppmTrackLines = nullptr;
  QAction* mnuTrackBoat = nullptr;
  QAction* mnuTrackBoatColour = nullptr;
  QAction* mnuTrackNetColour = nullptr;

  QWidget* pnlTools = nullptr;
  QWidget* pnlLeftToolbar = nullptr;
  QWidget* pnlLeft = nullptr;
  QWidget* pnlRH = nullptr;
  QFrame* Bevel1 = nullptr;
  QComboBox* cbxPalette = nullptr;
  QComboBox* cbxRHPalettes = nullptr;
  QComboBox* cbxSavedSettings = nullptr;
  QComboBox* cbxContourInterval = nullptr;
  QComboBox* cbxMapResolution = nullptr;
  QComboBox* cbxShading = nullptr;
  QComboBox* cbxPlots = nullptr;
  QComboBox* cbxN = nullptr;
  QComboBox* cbxE = nullptr;
  QLineEdit* Lat_1 = nullptr;
  QLineEdit* Lat_2 = nullptr;
  QLineEdit* Long_1 = nullptr;
  QLineEdit* Long_2 = nullptr;
  QComboBox* minDepth = nullptr;
  QComboBox* maxDepth = nullptr;
  QWidget* DepthLegend = nullptr;
  QFrame* shpDepth = nullptr;
  QToolButton* btnColorSmooth = nullptr;
  QToolButton* btnColorFlat = nullptr;
  QToolButton* btnAuto = nullptr;
  QMenu* popAuto = nullptr;
  QToolButton* btnMouse = nullptr;
  QToolButton* btnContours = nullptr;
  QLabel* lblContouring = nullptr;
  QToolButton* btnApply = nullptr;
  QToolButton* btnStart = nullptr;
  QAction* mnuPaletteToolbar = nullptr;
  QToolButton* btnShading = nullptr;
  QToolButton* btnSun = nullptr;
  QToolButton* btnMoon = nullptr;
  QTableWidget* vleSeafloor = nullptr;
  QAction* mnuWireFrame = nullptr;
  QAction* mnuRefreshTerrain = nullptr;
  TXsection* Xsection1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QSlider* TrackBar1 = nullptr;
  QCheckBox* chkXAuto = nullptr;
  QCheckBox* chkFollow = nullptr;
  QToolButton* btnAcceptPos = nullptr;
  QToolButton* btnDepth = nullptr;
  QToolButton* btnRoughHard = nullptr;
  QToolButton* btnPlotter = nullptr;
  QToolButton* btnNetOut = nullptr;
  QToolButton* btnLines = nullptr;
  QToolButton* btnMarks = nullptr;
  QToolButton* btnTracking = nullptr;
  QToolButton* btnSaveSetting = nullptr;
  QToolButton* btnPalEditor = nullptr;
  QToolButton* btnDelete = nullptr;
  QToolButton* btnXSection = nullptr;
  QFrame* shpNetTracking = nullptr;
  QFrame* shpBoatTracking = nullptr;
  QDoubleSpinBox* VEEdit = nullptr;
  QSpinBox* spnWireOut = nullptr;
  QLabel* lblWireout = nullptr;
  QLabel* lblUnit = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* txtMouse = nullptr;
  QLabel* txtDepth = nullptr;
  QLabel* txtAlt = nullptr;
  QLabel* txtLake = nullptr;
  QTimer* tmrRender = nullptr;
  QTimer* tmrOneSec = nullptr;
  QTimer* tmrSystem = nullptr;
  QTimer* tmrPinP = nullptr;
  QTimer* tmrRecord = nullptr;
  QTimer* SpeedTimer = nullptr;

  // ---- the scene
  std::unique_ptr<TGLScene> GLScene1;
  TGLSceneViewer* GLSceneViewer1 = nullptr;
  std::unique_ptr<TGLCadencer> GLCadencer1;
  std::unique_ptr<TGLMaterialLibrary> GLMaterialLibrary1;  // the form's: sea, cursors
  std::unique_ptr<TGLMaterialLibrary> GLMaterialLibrary2;  // picture-in-picture "view2"
  std::unique_ptr<TGLMaterialLibrary> TerrainLibrary;      // shader, contrast, texture, detail
  std::unique_ptr<TGLTexCombineShader> GLTexCombineShader1;
  std::unique_ptr<TGLBitmapFont> GLWindowsBitmapFont3;
  TGLTerrainRenderer* TerrainRenderer1 = nullptr;
  TGLDummyCube* BoatCube = nullptr;
  TGLDummyCube* SkyCube = nullptr;
  TGLDummyCube* FishCameraCube = nullptr;
  TGLDummyCube* NetCube = nullptr;
  TGLDummyCube* DCFromBoat = nullptr;
  TGLDummyCube* DCUnderBoat = nullptr;
  TGLDummyCube* DummyCube2 = nullptr;
  TGLDummyCube* DCRoam = nullptr;
  TGLDisk* GLDisk1 = nullptr;
  TGLDisk* GLDisk2 = nullptr;
  TGLDummyCube* GLHeadingVector = nullptr;  // a shaft and a head, along the boat's direction
  TGLSceneObject* headingShaft_ = nullptr;
  TGLSceneObject* headingHead_ = nullptr;
  TGLDummyCube* dcTargets = nullptr;
  TGLHUDText* hudTarget = nullptr;
  TGLLines* BoatTrackLine = nullptr;
  TGLLines* NetTrackLine = nullptr;
  TGLFrustum* frtBoatStart = nullptr;
  TGLFrustum* frtNetStart = nullptr;
  std::unique_ptr<TGLMaterialLibrary> MLBoats;
  TGLCamera* FishingCamera = nullptr;
  TGLCamera* SkyCamera = nullptr;
  TGLCamera* FromBoatCamera = nullptr;
  TGLCamera* UnderBoatCamera = nullptr;
  TGLCamera* BehindCamera = nullptr;
  TGLCamera* NetCamera = nullptr;
  TGLCamera* AtBottomCamera = nullptr;
  TGLCamera* GLCameraRoam = nullptr;
  TGLLightSource* GLLightSource1 = nullptr;
  class TGLSkyDome* SkyDome1 = nullptr;
  TGLPlane* SeaPlane = nullptr;
  TGLFreeForm* BoatForm = nullptr;
  TGLFreeForm* Netform = nullptr;
  TGLFreeForm* ffCompass = nullptr;
  TGLFreeForm* ffRest = nullptr;
  TGLLines* Lines1 = nullptr;
  TGLHUDText* hudInfo = nullptr;
  TGLORVMenu* hudDisplayInfo = nullptr;
  TGLHUDText* hudBoatDepth = nullptr;
  TGLHUDText* HUDWire = nullptr;
  TGLHUDSprite* SpriteCursor = nullptr;
  TGLHUDSprite* hudPinP = nullptr;
  TGLHUDSprite* hudBenthora = nullptr;
  std::unique_ptr<TPlacement> Placement1;
  std::unique_ptr<TScale> Scale1;
  int PinPCoverage = 1024;
  std::string CursorMaterial;
  std::string MapViewCursorMaterial = "MVCursor";

private:
  std::unique_ptr<TBQXBitmapHDS> hds_;
  std::unique_ptr<TDepthPalette> palette_;
  std::unique_ptr<TShipData> shipData_;
  std::unique_ptr<winmsg::TMessageWindow> messageWindow_;
  std::unique_ptr<TGLMemoryViewerHolder> memoryViewer_;
  std::unique_ptr<TView3DLive> live_;
  // View3DVessel.cpp, View3DTargets.cpp, View3DTracks.cpp
  void buildVesselParts();
  void buildTrackControls();
  bool vesselGrid(double lat, double lon, double& gx, double& gy) const;
  float terrainSceneHeight(double gx, double gy) const;
  float depthToSceneHeight(double metres) const;
  void redrawTrack(bool boat);
  void hideLiveTrackLines();
  void followBoatChangedForNet(bool following);
  bool netPlacedFromBoat() const;
  void placeLabelAbove(TGLHUDText* label, TVector3f p);
  void trackLimit(bool boat);
  void trackCleared(bool boat);
  void setLamp(QFrame* lamp, bool recording);
  std::string boatModelPath_, boatColourFile_;
  std::array<float, 3> boatConfiguredScale_{0.3f, 0.3f, 0.3f}, boatScale_{0.3f, 0.3f, 0.3f};
  float headingVectorLength_ = 0;
  std::unique_ptr<targets::TTargetTable> targetTable_;
  std::vector<std::string> targetErrorsShown_;
  std::unique_ptr<tracks::TTrackLines> trackLines_;

  uint64_t boatLineFirst_ = 0, netLineFirst_ = 0;  // sequence of the point each line starts with
  int hookId_ = 0;
  QPointer<TdlgRHGrid> dlgRHGrid_;
  std::shared_ptr<TView3DPaletteHost> paletteHost_;
  std::shared_ptr<TView3DDialogHost> dialogHost_;  // shared: the type is complete only in View3DDialogs.cpp
  QPointer<TdlgSysInfo> sysInfo_;
  QPointer<TdlgMsg> lakeNotice_;
  TSeaplotproFrm* plotterSetup_ = nullptr;  // made once, a child of the window
  double startLat_ = 0, startLon_ = 0;
  float startX_ = 0, startY_ = 0;
};

// The program-wide main window (null until created, and again after it is freed).
extern TView3Dfrm* View3Dfrm;
// The program-wide copy of the terrain's vertical scale.
extern float ProgramScaleZ;
