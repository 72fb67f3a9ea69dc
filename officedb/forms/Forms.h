#pragma once
// Quaymaster's windows: the main window with its six pages, the vessel list and its dialog, the
// export window and the splash. Each calls plain routines (officedb/core, Common/exchange) for
// the work; message boxes and questions go through TUserDialogs so that a test can answer them.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Common/exchange/AreaExport.h"
#include "Common/forms/UserDialogs.h"
#include "officedb/forms/BoatListModel.h"

class TB3DDataModule;
#include "Common/peano/Peano.h"
class TProgressFrm;
class QAction;
class TfrmPassword;

namespace quaymaster {

class TfrmImport;
class TfrmPartners;
using TfrmPassword = ::TfrmPassword;  // the suite's export password dialog

// Message boxes and questions; a test replaces them.
using TUserDialogs = ::TUserDialogs;

// What the other windows read of the main window.
struct TQuaymasterState {
  std::string prefix;       // "127.0.0.1:" or empty
  std::string defaultDB;
  std::string dataPath;
  std::string installPath;
  std::string programPath;  // names the program's ini file
  bool inshore = false;
  long companyCode = 0;
  std::string vesselCode;  // the installation's own, which fleet files made for one vessel carry
  std::string collectionPath;
  std::unique_ptr<TPeanoDataBase> coder;
  int Level() const { return inshore ? 15 : 9; }
  void SetMode(bool inshoreMode);  // the coder follows
};

// Fills the state from the installation's settings (paths from the last InitPaths): UseTCP
// (all-users profile, off when missing, written back), DualMode (shared config file, 0 when
// missing, written back), the company code (a message when it is out of range).
void ReadStartSettings(TQuaymasterState& state, const std::string& programPath, TUserDialogs& dialogs);

class TEditboatFrm : public QDialog {
 public:
  TEditboatFrm(TBoatListModel& model, TUserDialogs& dialogs, QWidget* parent = nullptr);
  // "New Vessel", "Edit Vessel" or "Delete Vessel"; loads the current (pending) vessel.
  void Prepare(const QString& caption, const QString& okHint);
  void btnOkClick();
  void btnCancelClick();

  QLineEdit *edtShipname, *edtMachineId, *edtKeelbyCode;
  QPushButton *btnOk, *btnCancel;

 private:
  TBoatListModel& model_;
  TUserDialogs& dialogs_;
};

class TBoatdb : public QDialog {
 public:
  TBoatdb(TBoatListModel& model, TEditboatFrm& edit, TQuaymasterState& state, QWidget* parent = nullptr);
  void Refresh();
  void NewVesselBtnClick();
  void EditVesselBtnClick();
  void DelVesselBtnClick();

  QLineEdit *ShipnameDBEdit, *MachineIdDBEdit, *KeelbyCodeDBEdit;
  QPushButton *btnPrior, *btnNext, *NewVesselBtn, *EditVesselBtn, *DelVesselBtn, *Button4;
  QLabel* lblError;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  std::string ListPath() const;
  TBoatListModel& model_;
  TEditboatFrm& edit_;
  TQuaymasterState& state_;
};

class TExportD : public QDialog {
 public:
  TExportD(TB3DDataModule& dm, TQuaymasterState& state, TBoatListModel& model, TUserDialogs& dialogs,
           QWidget* parent = nullptr);

  void ExpOKBtnClick();
  void UpdateKind();
  void btnSaveClick();
  void btnLoadClick();
  void btnDeleteClick();
  void btnHelp3Click();
  // The area selector's window on OK fills the four edges.
  void btnChartClick();
  void LoadFavourites();
  // Fired when the password gate is asked (data-sharing and XYZ exports); until the export
  // password lands it refuses.
  std::function<bool()> AskExportPassword = [] { return false; };
  // Runs the work on the database file while nothing else holds it (the logging service stopped,
  // own attachments released, other attachments refused) and starts everything again afterwards;
  // returns the reason it could not, or the work's error. Without it the vessel-database export
  // is not offered.
  std::function<std::string(const std::string& database, const std::function<std::string()>& work)> FileWork;

  struct TEdgeControls {
    QSpinBox* degrees;
    QDoubleSpinBox* minutes;
    QComboBox* hemisphere;
  };
  TEdgeControls north, south, east, west;
  QLineEdit *edtExportFromDB, *edtExportDir, *edtExportData, *edtExportBD, *edtXYZFile;
  QRadioButton *rbnNew, *rbnExportQMData, *rbnBD, *rbnXYZ, *rbnInshore, *rbnDeepsea, *rbnXYZPositive, *rbnXYZNegative;
  QCheckBox *chkExportD, *chkExportH, *chkExportR, *chkAllow, *chkRoxann, *chkConvertRox;
  QTableView* DBGrid1;
  QLabel *lblStep3, *lblStep6, *lblStatus;
  QComboBox* cbxFav;
  QPushButton *btnSave, *btnDelete, *btnLoad, *btnChart, *ExpOKBtn, *CancelBitBtn, *btnHelp3;
  QProgressBar* ProgressBar2;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  areaexport::TEdge Edge(const TEdgeControls& c) const;
  void CreateVesselDatabase();
  void WriteExportFile(bool fleet);
  void ExportXYZ();
  areaexport::TProgress Progress();
  std::string FavPath() const;
  void Show(const areaexport::TResult& r);
  // "Export Roxann 2D palette": the palette transfer into the vessel database's folder.
  void MoveRoxAnnPalette();
  // "Convert data across palettes": the pair chosen and read; none (after saying so) when the user
  // gave none or a palette cannot be read.
  std::optional<areaexport::TPaletteConversion> SelectConversion();

  TB3DDataModule& dm_;
  TQuaymasterState& state_;
  TBoatListModel& model_;
  TUserDialogs& dialogs_;
};

class TfrmMain : public QMainWindow {
 public:
  TfrmMain(TB3DDataModule& dm, TProgressFrm& progress, TQuaymasterState& state, TUserDialogs& dialogs,
           QWidget* parent = nullptr);
  ~TfrmMain() override;

  void SetWindows(TBoatdb* boats, TExportD* exportD) {
    boats_ = boats;
    export_ = exportD;
  }
  void SetExchangeWindows(TfrmImport* import, TfrmPartners* partners, TfrmPassword* password);
  // The export password: asked for at start when never chosen (the menu follows), asked at the
  // data-sharing and XYZ exports, changed from the menu and the options page.
  void CheckExportPasswordSet();
  bool AskExportPassword();
  bool ChangeExportPassword();
  void btnExportMarksClick();
  void btnMarksImportClick();
  // First show: groups, connection, schema check, marks edits, collection folder.
  void FormShow();
  void ShowPage(QWidget* page);
  void edtDirChange();
  void btnCopyDBClick();
  void btnReportClick();
  void ChooseDefaultDB(const QString& file, bool reconnect);
  void ChooseDataPath(const QString& folder);
  void btnBkRestoreClick();
  void FileUtility1Click();
  void About2Click();
  // Whether another program holds a database file (a collection copy never replaces one in use);
  // none: not checked.
  std::function<bool(const std::string& database)> InUse;
  // Starts the maintenance wizard; a test replaces it. Returns whether it started.
  std::function<bool(const std::string& program)> StartDetached;

  QStackedWidget* pages;
  QWidget *tabMain, *tabOptions, *tabImportDB, *tabPaths, *tabMarks, *tabStats;
  QPushButton *btnImport, *btnExport, *btnExit, *btnOptions, *btnImportDB, *BitBtn2, *btnChange;
  QLabel *lblDefDB, *lblDefDBPath, *lblSafe;
  QPushButton *AddBoatBitBtn, *btnPartners, *btnPassword, *btnPath, *btnStats, *btnBkRestore, *btnReturn;
  QLineEdit *edtDB, *edtDir;
  QPushButton *btnCopyDB, *btnReturnImportDB;
  QProgressBar* ProgressBar1;
  QLabel* lblMessage;
  QLineEdit *JvFilenameEdit1, *JvDirectoryEdit1;
  QPushButton *btnDefDB, *btnDefaultPath, *btnReturnPaths;
  QComboBox* cbxMarks;
  QLineEdit *edtMarksExport, *edtMarksImport;
  QPushButton *btnExportMarks, *btnMarksImport, *btnReturnMarks;
  QLabel *lblDBMarks, *lblMarksImport;
  QLineEdit* edtDBStats;
  QPushButton *btnReport, *btnFWOn, *btnFWOff, *btnReturn3;
  QPlainTextEdit* mmoStats;
  QAction *mnuSetPwd, *mnuChangePwd, *Close1, *mnuOnScreenKeyboard1, *FileUtility1, *BackupRestoreWizard1, *Help1,
      *About2;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FillGroups();
  void RefreshPaths();
  TB3DDataModule& dm_;
  TProgressFrm& progress_;
  TQuaymasterState& state_;
  TUserDialogs& dialogs_;
  TBoatdb* boats_ = nullptr;
  TExportD* export_ = nullptr;
  TfrmImport* import_ = nullptr;
  TfrmPartners* partners_ = nullptr;
  TfrmPassword* password_ = nullptr;
  bool shown_ = false;
  std::string statsDatabase_;
};

// "QuayMaster" / "Loading Please Wait...", centred, on top, while the program starts.
class TdlgSplash : public QDialog {
 public:
  explicit TdlgSplash(QWidget* parent = nullptr);
};

}  // namespace quaymaster
