#pragma once
// TfrmMainGW: Gridwright's main window. Four tab sheets (Import, Trip Log Export, Area Export,
// Marks & Lines Export), one Run button for the tab that shows, Stop and Exit, and the bottom
// panel's feedback. The rules live in vesseldata/core; message boxes and questions go through
// TGWDialogs so that a test can answer them.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>

#include "vesseldata/core/GridwrightCore.h"
#include "vesseldata/core/VesselImport.h"

class TB3DDataModule;
class QAction;
class QGroupBox;

namespace gridwright {

struct TGWDialogs {
  enum class Icon { Information, Warning, Error };
  std::function<void(Icon icon, const QString& text, const QString& caption)> Message;
  // true for Yes
  std::function<bool(const QString& text, const QString& caption)> Question;
  std::function<void()> Beep;
  static TGWDialogs Standard(QWidget* parent);
};

// What the issue that builds backups and the export password hands in; until then none is made.
struct TGWForwardCalls {
  // Offered before every import; false ends the run.
  std::function<bool()> BackupOffer = [] { return true; };
  // Run at creation (the export password's start check).
  std::function<void()> CheckExportPassword = [] {};
};

class TfrmMainGW : public QMainWindow {
 public:
  TfrmMainGW(TB3DDataModule& dm, const TSettings& settings, TGWDialogs dialogs, QWidget* parent = nullptr);
  ~TfrmMainGW() override;

  TGWForwardCalls Forward;
  // Set when the program is told to end: a run still going ends without its summary box.
  bool Terminating = false;
  // Issue-32 windows, when built: the area selector (true on OK; west, east, north, south) and
  // the palette transfer of fleet files.
  std::function<bool(double& west, double& east, double& north, double& south)> AreaSelector;
  std::function<bool(const std::string& destination, const std::string& source)> PaletteTransfer;

  bool Idle() const { return idle_; }
  bool StopFlag() const { return stop_; }
  const QString& LastSummary() const { return lastSummary_; }
  const TSettings& Settings() const { return s_; }

  // Published components.
  QTabWidget* pgSelect;
  QWidget *tabImport, *tabQMExport, *tabXYZExport, *tabMarks;
  QRadioButton *rbnQMImport, *rbnQM_fdb, *rbnMarks, *rbnBDImport, *radCPlot, *rbnInstar, *rbnSPDepth, *rbnXYZ,
      *rbnXYZ2, *rbnRough;
  QCheckBox *chkImportPalette, *chkImportD, *chkImportH, *chkImportR;
  QLineEdit* edtOffset;
  QRadioButton *rbnMerge, *rbnReplace, *rbnInsertOnly;
  QCheckBox* chkUpdatePerm;
  QListWidget *chkLTripLogs, *JvFileListBox1;
  QToolButton *btnMainDir, *btnBackDir;
  QCheckBox *chkValidate, *chkRoxann;
  QLineEdit* edtPaletteName;
  QLabel *lblExport1, *lblTripCaption;
  QRadioButton *rbnQMExport, *rbnBDExport, *rbnAsciiExport;
  QCheckBox *chkExportD, *chkExportH, *chkExportR;
  QLineEdit *ExportN1_Edit, *ExportN2_Edit, *ExportW1_Edit, *ExportW2_Edit, *ExportE1_Edit, *ExportE2_Edit,
      *ExportS1_Edit, *ExportS2_Edit;
  QComboBox *ExportN_Combo, *ExportW_Combo, *ExportE_Combo, *ExportS_Combo;
  QPushButton* btnChart;
  QCheckBox *chkExportAll, *chkDelete;
  QComboBox* cbxMarks;
  QLineEdit* edtImportFile;
  QToolButton* btnBrowse;
  QLabel *lblStep2, *lblMessage, *lblInFo;
  QProgressBar* ProgressBar1;
  QLabel *StatusPanel0, *StatusPanel1;
  QPushButton *btnImport, *btnStop, *btnHelp, *btnExit, *btnHelp2, *btnHelp3;
  QAction *mnuSetpwd, *mnuChangepwd, *mnuAllowlandimport, *mnuDepthspositive, *mnuDepthsnegative, *mnuExit,
      *mnuKeyboard, *mnuFileCopy, *mnuHelp, *mnuAbout;

  ImportType SelectedImportType() const;
  Tab CurrentTab() const;
  void btnImportClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  class Host;
  QWidget* BuildImportTab();
  QWidget* BuildTripTab();
  QWidget* BuildAreaTab();
  QWidget* BuildMarksTab();
  QWidget* BuildBottom();
  void BuildMenu();
  void pgSelectChange();
  void ImportTypeClick(ImportType t);
  void SetFilter(int index);
  void ListLogFolder(bool main);
  void btnChartClick();
  void btnStopClick();
  void btnExitClick();
  void BrowseClick();
  void ShowHelp();
  void SetBusy(bool busy);
  void Message(TGWDialogs::Icon icon, const QString& text, const QString& caption = QString());

  TB3DDataModule& dm_;
  TSettings s_;
  TGWDialogs dialogs_;
  std::unique_ptr<Host> host_;
  std::map<ImportType, QRadioButton*> typeButtons_;
  bool idle_ = true;
  bool stop_ = false;
  bool closeAfterStop_ = false;
  QString filter_;
  int filterIndex_ = 0;
  bool saveDialog_ = false;
  QString lastSummary_;
  QString extraLine_;
  bool shownOnce_ = false;
};

// Borderless "Loading Grid Wright please wait..." shown while the program starts.
class TfrmSplashGW : public QDialog {
 public:
  explicit TfrmSplashGW(QWidget* parent = nullptr);
};

}  // namespace gridwright
