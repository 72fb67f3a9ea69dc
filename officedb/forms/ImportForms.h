#pragma once
// Quaymaster's export password dialog, partner list and import window. The import itself runs in
// exchange::ImportRunner; the window gathers its options, shows progress and answers Stop.
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Common/exchange/ImportRun.h"
#include "Common/exchange/PartnerCodes.h"
#include "Common/forms/PasswordDlg.h"
#include "officedb/forms/Forms.h"

class TB3DDataModule;

namespace quaymaster {

class TfrmPartners : public QDialog {
 public:
  TfrmPartners(TQuaymasterState& state, TUserDialogs& dialogs, QWidget* parent = nullptr);
  void FormCreate();  // loads "partners.dat" of the data folder into the memo
  void btnAddClick();
  void btnSaveCodeClick();
  // True when a saved access code is the code of the pair.
  bool IsPartnerCode(int ownCompany, int otherCompany) const { return list_.IsPartnerCode(ownCompany, otherCompany); }

  QLineEdit *edtAccessCode, *edtCompanyName;
  QPlainTextEdit* mmoPartners;
  QPushButton *btnAdd, *btnSaveCode, *btnDelete, *btnCancelcode;

 private:
  std::string FileName() const;
  TQuaymasterState& state_;
  TUserDialogs& dialogs_;
  exchange::PartnerList list_;
};

class TfrmImport : public QDialog, private exchange::IImportHost {
 public:
  TfrmImport(TB3DDataModule& dm, TQuaymasterState& state, TUserDialogs& dialogs, QWidget* parent = nullptr);
  void FormShow();
  void btnImportClick();
  void btnStopClick();
  void btnExitClick();
  exchange::ImportType ChosenType() const;
  void SetUpType(exchange::ImportType type);
  bool Running() const { return running_; }
  const exchange::ImportOutcome& LastOutcome() const { return outcome_; }

  // The partner test of other companies' files; none: no partner.
  std::function<bool(int own, int other)> IsPartner;
  // The suite's file-work routine for the backup (none: no backup is offered).
  std::function<std::string(const std::string&, const std::function<std::string()>&)> FileWork;

  QGroupBox *grpImport1, *grpImport2, *grpImport3, *grpImport4, *grpImport5, *grpImport6, *gpRoxann;
  QRadioButton *rbnGS, *rbnLogFiles, *rbnMarks, *rbnBD, *rbnQM, *radCPlot, *rbnInstar, *rbnSPDepth, *rbnxyz;
  QCheckBox *chkDP, *chkImportD, *chkImportH, *chkImportR, *chkRoxann, *chkConvertRox;
  QPushButton *btnHelp1, *bthHelp2, *btnHelp3, *btnImport, *btnStop, *btnExit;
  QLineEdit *OpenFileEdit, *DirectoryEdit1, *edtImportToDB;
  QWidget *OpenFileBox, *DirectoryBox;
  QRadioButton *rbnDeepsea, *rbnInshore, *rbnMerge, *rbnInsertOnly, *rbnReplace;
  QProgressBar* ProgressBar1;
  QLabel *lblMessage, *lblInfo;
  QString filter;  // the file dialog's chosen filter entry

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void done(int r) override;

 private:
  // IImportHost
  void Show(Kind kind, const std::string& text) override;
  bool Ask(const std::string& text) override;
  void SetInfo(const std::string& text) override;
  void SetProgressMax(std::int64_t max) override;
  void SetProgress(std::int64_t position) override;
  bool StopRequested() override { return stop_; }
  void Yield(bool commit) override;
  void Pump(bool force);
  void MoveRoxAnnPalette(const QString& sourceFolder);
  std::optional<exchange::PalettePair> SelectPalettes();
  void WriteKindKey(const char* key, bool on);

  TB3DDataModule& dm_;
  TQuaymasterState& state_;
  TUserDialogs& dialogs_;
  bool stop_ = false;
  bool running_ = false;
  bool closeAfterRun_ = false;
  QElapsedTimer pumped_;
  TBoatListModel vessels_;  // opened while the window shows
  exchange::ImportOutcome outcome_;
  // The readers' messages of a run, shown with its outcome in one box.
  std::vector<std::string> held_;
  void ShowHeld();
};

}  // namespace quaymaster
