#pragma once
// The plotter's main options ("Benthora Setup"): eleven pages of settings kept for all users
// (AllUsers.profile) or per profile, written together on OK, and four actions that act at once:
// the database's forced writes, the hub's control panel and NMEA auto-detection, and the
// on-screen keyboard. The logging service and the hub read several of the all-users keys.

#include <QDialog>
#include <array>
#include <string>

#include "plotter/dialogs/PlotterHost.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace options {
// The hub's window and what the options post to it (wParam 1, lParam 1).
inline constexpr const char* kHubClass = "TfrmTideMain";
inline constexpr const char* kHubCaption = "ORVKeelby Control Panel";
inline constexpr int kShowControlPanel = 0x400 + 111;
inline constexpr int kStartAutoDetect = 0x400 + 112;
// The trip log keeps the boat name in a field of this many bytes.
inline constexpr int kBoatNameBytes = 40;
// Heights the plotter accepts, in metres.
inline constexpr int kMaxHeightMetres = 3800;
// The highest sea height the Map page takes, in metres.
inline constexpr int kMaxSeaHeight = 32700;

// Stored value <-> list index of the lists whose stored values are not their indexes.
int TrackMetresIndex(int metres);        // not listed: "80"
int BackupReminderIndex(int days);       // not listed: "Never"
int DbModeIndex(int mode);               // 0 and 1 (and anything unknown): the first item
int PinPRateIndex(int frames);           // not listed: "Low"
int BackupReminderValue(int index);
int DbModeValue(int index);
int PinPRateValue(int index);
std::string StationRangeText(int metres);  // "22nm or 40000 metres"
// Where the height pictures sit below the top of their bar (pixels): the line and mark pictures
// follow their bar's position over its maximum; the boat's over its 1..1000 bar.
int HeightPictureTop(int position, int maximum);
int BoatPictureTop(int position);
// The boat picture's marker reaches down to here.
inline constexpr int kBoatMarkerBottom = 110;
}  // namespace options

class TdlgBenthoraOptions : public QDialog {
public:
  explicit TdlgBenthoraOptions(IPlotterHost* host, QWidget* parent = nullptr);  // FormCreate
  ~TdlgBenthoraOptions() override;

  void SetLineHeight(int metres);
  void SetMarkHeight(int metres);
  int LineHeight() const { return lineHeight_; }
  int MarkHeight() const { return markHeight_; }
  int BoatHeight() const { return boatHeight_; }
  bool LinesChanged() const { return linesChanged_; }
  bool MarksChanged() const { return marksChanged_; }
  // DualMode as stored before the dialog and after it (the creator restarts on a change).
  int DualModeBefore() const { return dualBefore_; }
  int DualModeAfter() const { return dualAfter_; }

  // Handlers (public so that the window's owner and tests reach them as the user does).
  void FormShow();
  void btnOkClick();
  void btnCancelClick();
  bool SaveOptions();
  void chkForceWritesClick();
  void btnOpenKeelbyClick();
  void btnAutoKeelbyClick();
  void tmrAutoDetectTimer();
  void btnOSKClick();
  void pnlFClick(int key);  // 0 = F2 .. 6 = F8
  int AutoDetectCount() const { return countDown_; }

  // ---- controls, objectName as the variable's name
  QTabWidget* pgcOptions = nullptr;
  // System
  QCheckBox* chkLastCamera = nullptr;
  QComboBox* cbxBearing = nullptr;
  QCheckBox* chkDisplayCompass = nullptr;
  QRadioButton* rbninterface1 = nullptr;
  QRadioButton* rbninterface2 = nullptr;
  QRadioButton* rbninterface3 = nullptr;
  QCheckBox* chkLogging = nullptr;
  QCheckBox* chkGhostCursor = nullptr;
  QCheckBox* chkGhostMapview = nullptr;
  QRadioButton* rbnVEManual = nullptr;
  QRadioButton* rbnVEAuto = nullptr;
  // Boat
  QRadioButton* radSeaLevel = nullptr;
  QRadioButton* radControlDistance = nullptr;
  QSlider* tbBoatHeight = nullptr;
  QLabel* lblBoatHeight = nullptr;
  QLabel* lblBoatUnit = nullptr;
  QLabel* imgBoat = nullptr;  // the boat above the bed, moved with tbBoatHeight
  QComboBox* cbxTrackMetres = nullptr;
  QPushButton* Button1 = nullptr;
  QLineEdit* edtName = nullptr;
  QCheckBox* chkBullseye = nullptr;
  QCheckBox* chkDirection = nullptr;
  QComboBox* cboHVTime = nullptr;
  // Map
  QCheckBox* chkUseEtopoData = nullptr;
  QCheckBox* chkAutoColour = nullptr;
  QCheckBox* chkLandRendering = nullptr;
  QSpinBox* edtSeaHeight = nullptr;
  QComboBox* cbxSmoothLvl = nullptr;
  QComboBox* cbxRegrid = nullptr;
  // Seafloor
  QCheckBox* chkRHEnabled = nullptr;
  QComboBox* cbxInterpolate = nullptr;
  // Marks && Lines
  QSlider* tbLineHeight = nullptr;
  QLabel* lblLineHeight = nullptr;
  QLabel* lblLineUnit = nullptr;
  QSlider* tbrLineScale = nullptr;
  QLabel* imgLine = nullptr;  // a line above the bed, moved with tbLineHeight
  QSlider* tbMarkHeight = nullptr;
  QLabel* lblMarkHeight = nullptr;
  QLabel* lblMarkUnit = nullptr;
  QSlider* tbrMarkScale = nullptr;
  QLabel* imgMark = nullptr;  // a mark above the bed, moved with tbMarkHeight
  QSlider* tbrTracklines = nullptr;
  QCheckBox* chkSharePlotter = nullptr;
  QCheckBox* chkShowAllML = nullptr;
  // Database
  QComboBox* cbxBackupReminder = nullptr;
  QComboBox* cbxDBMode = nullptr;
  QCheckBox* chkForceWrites = nullptr;
  QLabel* lblUpdating = nullptr;
  // Performance
  QRadioButton* rbnLowTB = nullptr;
  QRadioButton* rbnMedTB = nullptr;
  QRadioButton* rbnHighTB = nullptr;
  QCheckBox* chkDisplayIntro = nullptr;
  QComboBox* cbxPinPRate = nullptr;
  // Function Keys
  std::array<QPushButton*, 7> pnlF{};
  std::array<QComboBox*, 7> cbxF{};
  // ORVKeelby
  QPushButton* btnOpenKeelby = nullptr;
  QPushButton* btnAutoKeelby = nullptr;
  QPushButton* btnOSK = nullptr;
  QLabel* lblCountDown = nullptr;
  QTimer* tmrAutoDetect = nullptr;
  // Dual Mode
  QRadioButton* rbnInshore = nullptr;
  QRadioButton* rbnDeepSea = nullptr;
  // Tide
  QCheckBox* chkAutoTide = nullptr;
  QSlider* tbrRange = nullptr;
  QLabel* lblRange = nullptr;
  // Buttons
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  void build();
  QWidget* pageSystem();
  QWidget* pageBoat();
  QWidget* pageMap();
  QWidget* pageSeafloor();
  QWidget* pageMarksLines();
  QWidget* pageDatabase();
  QWidget* pagePerformance();
  QWidget* pageFunctionKeys();
  QWidget* pageKeelby();
  QWidget* pageDualMode();
  QWidget* pageTide();
  void showLineHeight();
  void showMarkHeight();
  void showBoatHeight();
  void showRange();
  void setPanelColour(int key, int windowsColour);
  bool acceptHeight(int& metres, bool moved, QSlider* bar, QLabel* label, const char* message);

  IPlotterHost* host_;
  IPlotterHost nullHost_;
  bool showing_ = false;
  int lineHeight_ = 50, markHeight_ = 50, boatHeight_ = 0;
  int lineAtShow_ = 50, markAtShow_ = 50;
  bool lineMoved_ = false, markMoved_ = false, boatMoved_ = false;
  bool linesChanged_ = false, marksChanged_ = false;
  int countDown_ = 0;
  int dualBefore_ = 1, dualAfter_ = 1;
  bool dualInshoreAtShow_ = true;
  // Values as read at show, for lists that show odd values as another item.
  int trackMetresRead_ = 50, backupRead_ = 7, dbModeRead_ = 0, pinpRead_ = 4;
  int smoothRead_ = 1, seaHeightRead_ = 0;
  bool rhRead_ = false;
  int lineScaleRead_ = 1, markScaleRead_ = 1, trackWidthRead_ = 1;
  std::array<int, 7> fColour_{};
};
