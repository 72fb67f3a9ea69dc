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
#include <array>
#include <functional>
#include <set>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "Common/components/IASciEdit.h"
#include "vesseldata/core/GridwrightCore.h"
#include "vesseldata/core/VesselDbFiles.h"
#include "vesseldata/core/VesselImport.h"

class TB3DDataModule;
class QAction;
class QGroupBox;

namespace gridwright {

struct AreaEdges;

struct TGWDialogs {
  enum class Icon { Information, Warning, Error };
  std::function<void(Icon icon, const QString& text, const QString& caption)> Message;
  // true for Yes
  std::function<bool(const QString& text, const QString& caption)> Question;
  // A question answered Yes or Cancel, true for Yes; when unset it is asked through Question.
  std::function<bool(const QString& text, const QString& caption)> Confirm;
  std::function<void()> Beep;
  // The export password dialog: its prompt and whether the blank-password note shows; the typed
  // text, none on Cancel. None set: every password question is cancelled.
  std::function<std::optional<std::string>(const std::string& prompt, bool note)> Password;
  // "Lines Marks Options" of a replacement: the chosen option's index.
  std::function<int()> LinesMarks;
  static TGWDialogs Standard(QWidget* parent);
};

class TfrmMainGW : public QMainWindow {
 public:
  TfrmMainGW(TB3DDataModule& dm, const TSettings& settings, TGWDialogs dialogs, QWidget* parent = nullptr);
  ~TfrmMainGW() override;

  // Set when the program is told to end: a run still going ends without its summary box, and no
  // new question is asked.
  bool Terminating = false;
  // The area selector (true on OK; west, east, north, south) and the palette transfer (fleet
  // files and replacement databases); the suite's dialogs unless a test sets its own.
  std::function<bool(double& west, double& east, double& north, double& south)> AreaSelector;
  std::function<bool(const std::string& destination, const std::string& source)> PaletteTransfer;
  // Work on the database file with the logging service and the database server stopped.
  FileWorkFn FileWork;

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
  QToolButton* btnPaletteName;  // browses for the palette file
  QLabel *lblExport1, *lblTripCaption;
  QRadioButton *rbnQMExport, *rbnBDExport, *rbnAsciiExport;
  QCheckBox *chkExportD, *chkExportH, *chkExportR;
  // Whole degrees and minutes of the area's edges.
  TIASciEdit *ExportN1_Edit, *ExportN2_Edit, *ExportW1_Edit, *ExportW2_Edit, *ExportE1_Edit, *ExportE2_Edit,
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

  // The export password: the gate, set or change, the start check, both menu items.
  bool checkpassword();
  bool changepassword();
  void checkexportpassword();
  void mnuSetpwdClick();
  // The backup offered before an import: none when none was wanted (or there is no database),
  // else whether the copy was made.
  std::optional<bool> backupdb();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  class Host;
  QWidget* BuildImportTab();
  QWidget* BuildTripTab();
  QWidget* BuildAreaTab();
  QWidget* BuildMarksTab();
  TIASciEdit* EdgeEdit(QWidget* parent, const char* name, TIASciType type, int max, bool nearestBound);
  std::array<TIASciEdit*, 8> EdgeEdits() const;
  // The four edges as numbers in range; false (said) when an edit had to put its own value in
  // place of the typed text since the edges were last used.
  bool ReadEdges(AreaEdges& edges);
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
  std::optional<std::string> AskPassword(const std::string& prompt, bool note);
  bool Confirm(const QString& text);
  // The actions of the export tabs and the replacement; false: refused, no summary.
  class ExportHost;
  bool RunTripExport(RunTotals& totals);
  // `end`: complete once the file is written in full, cancelled when a stop left it unwritten.
  bool RunAreaExport(RunTotals& totals, std::optional<RunEnd>& end);
  bool RunMarksExport(RunTotals& totals);
  void ExportRoxAnnPalette(const std::string& tripFile);
  void QMReplaceDB(const std::string& file);
  void SetStandardDialogs();

  TB3DDataModule& dm_;
  TSettings s_;
  TGWDialogs dialogs_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<ExportHost> exportHost_;
  std::map<ImportType, QRadioButton*> typeButtons_;
  bool idle_ = true;
  bool stop_ = false;
  bool stopRefused_ = false;  // Stop and Exit wait while a step that must not be cut runs
  bool closeAfterStop_ = false;
  QString filter_;
  int filterIndex_ = 0;
  bool saveDialog_ = false;
  QString lastSummary_;
  QString extraLine_;
  bool shownOnce_ = false;
  std::set<const TIASciEdit*> correctedEdges_;
};

// Borderless "Loading Grid Wright please wait..." shown while the program starts.
class TfrmSplashGW : public QDialog {
 public:
  explicit TfrmSplashGW(QWidget* parent = nullptr);
};

}  // namespace gridwright
