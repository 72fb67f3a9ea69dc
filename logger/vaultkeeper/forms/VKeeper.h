#pragma once
// The maintenance wizard's window: nine pages without tabs (choice, backup, validation passed or
// failed, repair done, backup done, restore choice, restore done, other file) and the buttons
// below them. The work itself is TVaultWork's, run on a worker thread so the window never
// freezes; this class only chooses pages and shows what came of it.

#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "logger/vaultkeeper/core/VaultWork.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TfrmProcessing;

class TfrmMain : public QWidget {
public:
    static constexpr int kPageCount = 9;

    // The command-line arguments (without the program name); the database path and data folder
    // as InitPaths found them.
    TfrmMain(const QStringList& arguments, const std::string& databasePath, const std::string& dataFolder,
             bool useTcp, QWidget* parent = nullptr);
    ~TfrmMain() override;

    int ActivePage() const;
    void ShowPage(int page);
    vaultkeeper::TVaultWork& Work() { return *work_; }
    TfrmProcessing* Processing() const { return frmProcessing_; }
    // A job runs on the worker thread.
    bool Running() const { return running_; }
    // How long the plotter may take to close after WM_CLOSE.
    void SetPlotterCloseTimeout(int ms) { plotterCloseTimeoutMs_ = ms; }

    // Controls by the names the wizard's users and tests know them.
    QStackedWidget* pgcMain = nullptr;
    QLabel* lblDbPath = nullptr;
    QRadioButton *rbnBackup = nullptr, *rbnRestore = nullptr, *rbnValidate = nullptr;
    QCheckBox* chkCloseBenthora = nullptr;
    QPlainTextEdit* memoError = nullptr;
    QLabel* lblRepairReport = nullptr;  // the repair's cells before and after, the kept original
    QRadioButton *radBackup1 = nullptr, *radBackup2 = nullptr, *radBackup3 = nullptr, *radOther = nullptr;
    QLineEdit* edtDest = nullptr;
    QPushButton *btnDest = nullptr, *btnResp = nullptr;
    QLabel* lblAsAt = nullptr;
    QRadioButton *radBackupWizard = nullptr, *radDBCopy = nullptr;
    QLineEdit *txtBackupWizard = nullptr, *txtDBCopy = nullptr;
    QPushButton *btnBackupWizard = nullptr, *btnDBCopy = nullptr;
    QPushButton *btnNext = nullptr, *btnPrev = nullptr, *btnStart = nullptr, *btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    QWidget* NewPage(int index, const QString& title, QLayout*& body);
    void UpdateButtons();
    void EnsureBackupFolder();

    void btnNextClick();
    void PrevTab();
    void ReturnToStart();
    void MainTab();
    void FormShowCheck();

    void ValidateDatabase();
    void ValidationPassed();  // the backup
    void ValidationFailed();  // the repair
    void FillRestorePage();
    void Restore();
    void OtherFile();
    bool DoRestore(const std::string& file, vaultkeeper::TSourceKind kind, const std::string& destination);
    void btnRespClick();

    // Runs the job on a worker thread while the window keeps working; the lines and progress go
    // to the processing window.
    vaultkeeper::TResult RunWork(const std::function<vaultkeeper::TResult()>& job);
    void Message(const QString& text, bool error = false);
    void ShowHelp();

    std::unique_ptr<vaultkeeper::TVaultWork> work_;
    TfrmProcessing* frmProcessing_ = nullptr;
    std::string dataFolder_;
    std::string databasePath_;
    bool checkedOthers_ = false;
    bool running_ = false;
    int plotterCloseTimeoutMs_ = 30000;
    QLabel* picture_ = nullptr;
};
