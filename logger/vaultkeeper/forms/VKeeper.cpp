/*
 * Runs the maintenance wizard's window: nine stacked pages through which the user backs up,
 * validates, repairs or restores the sounding database. Next calls btnNextClick, which picks a
 * step from the page on show; the step hands its long work to TVaultWork through RunWork and then
 * shows the page that fits the outcome. RunWork does the job on a second thread and waits in a
 * nested event loop, so the window goes on painting, and running_ keeps Next, Previous and Return
 * to Start from beginning another step meanwhile. The processing window receives the job's output
 * lines and progress. The page numbers tie together BuildPages, ShowPage, btnNextClick and the
 * table in PrevTab, so a new page means changing all four.
 */
#include "logger/vaultkeeper/forms/VKeeper.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "Common/components/MessageBoxes.h"
#include "Common/forms/ORVAboutBox.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/vaultkeeper/forms/fProcessing.h"
#include "platform/system/Files.h"

using vaultkeeper::TOutcome;
using vaultkeeper::TResult;
using vaultkeeper::TSourceKind;

namespace {

// Q and S convert between the UTF-8 std::string of the work layer and the QString of the widgets,
// so paths with accented letters survive the trip both ways.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QLabel* Text(const QString& text, QWidget* parent, bool wrap = true) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(wrap);
    return l;
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// "<size>Bytes : dd/mm/yyyy hh:nn:ss" as the restore choices show a backup.
QString BackupText(const vaultkeeper::TBackupFile& f) {
    return QString::number(static_cast<qulonglong>(f.size)) + "Bytes : " + Q(vaultkeeper::FormatDateTime(f.modified));
}

}  // namespace

// The order matters: work_ must exist before EnsureBackupFolder asks it for the folder, and
// BuildPages must have made the radio buttons before the arguments tick them.
TfrmMain::TfrmMain(const QStringList& arguments, const std::string& databasePath, const std::string& dataFolder,
                   bool useTcp, QWidget* parent)
    : QWidget(parent), dataFolder_(dataFolder), databasePath_(databasePath) {
    setObjectName("frmMain");
    setWindowTitle("Benthora Vault Keeper");
    work_ = std::make_unique<vaultkeeper::TVaultWork>(databasePath, dataFolder + "/" + vaultkeeper::kBackupFolderName,
                                                      useTcp);
    frmProcessing_ = new TfrmProcessing(this);
    // Runs on the window's thread while the worker is inside a job. TVaultWork::Cancel is meant to
    // be called from another thread and abandons a validation only.
    frmProcessing_->OnCancel = [this] { work_->Cancel(); };

    BuildPages();
    EnsureBackupFolder();
    // Each argument compared exactly; either one hides the backup choice.
    for (const QString& a : arguments) {
        // Radio buttons with one parent exclude each other, so ticking this one clears the backup
        // choice. If both "/r" and "/v" are given, the later one wins.
        if (a == "/r") rbnRestore->setChecked(true);
        if (a == "/v") rbnValidate->setChecked(true);
        if (a == "/r" || a == "/v") rbnBackup->hide();
    }
    ShowPage(0);
}

TfrmMain::~TfrmMain() = default;

// The index only goes into the object names. The page's real position is the order of the
// addWidget calls, so pages must be made in the order 0, 1, 2 and so on, or ShowPage(n) would show
// the wrong one. The layout for the page's content comes back through body.
QWidget* TfrmMain::NewPage(int index, const QString& title, QLayout*& body) {
    auto* page = new QWidget(pgcMain);
    page->setObjectName(QString("page%1").arg(index));
    auto* v = new QVBoxLayout(page);
    auto* t = new QLabel(title, page);
    t->setObjectName(QString("lblTitle%1").arg(index));
    QFont f = t->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    t->setFont(f);
    v->addWidget(t);
    auto* inner = new QVBoxLayout;
    v->addLayout(inner, 1);
    body = inner;
    pgcMain->addWidget(page);
    return page;
}

// Makes every page and button once, at construction. Later steps only change texts, ticks and
// enabled states, so values typed on a page are still there when the user comes back to it.
void TfrmMain::BuildPages() {
    auto* outer = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    picture_ = new QLabel(this);
    picture_->setObjectName("imgPage");
    picture_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Leaves a margin round the 64 pixel picture that ShowPage puts here.
    picture_->setMinimumWidth(80);
    row->addWidget(picture_);
    pgcMain = new QStackedWidget(this);  // pages without tabs
    pgcMain->setObjectName("pgcMain");
    row->addWidget(pgcMain, 1);
    outer->addLayout(row, 1);

    QLayout* body = nullptr;
    // 0: the choice
    QWidget* p = NewPage(0, "Backup And Restore Wizard", body);
    lblDbPath = Text("Default db path: " + Q(databasePath_), p);
    lblDbPath->setObjectName("lblDbPath");
    lblDbPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(lblDbPath);
    rbnBackup = new QRadioButton("Make backup of existing database", p);
    rbnBackup->setObjectName("rbnBackup");
    rbnRestore = new QRadioButton("Restore from database backup", p);
    rbnRestore->setObjectName("rbnRestore");
    rbnValidate = new QRadioButton("Validate database", p);
    rbnValidate->setObjectName("rbnValidate");
    rbnBackup->setChecked(true);
    for (QRadioButton* r : {rbnBackup, rbnRestore, rbnValidate}) body->addWidget(r);
    // addStretch belongs to the box layout, not to QLayout. The cast holds because NewPage always
    // hands back a QVBoxLayout; a page with another kind of layout would break it here.
    static_cast<QVBoxLayout*>(body)->addStretch();

    // 1: backup with or without validation
    p = NewPage(1, "Backup existing database", body);
    body->addWidget(Heading("Database Validation", p));
    // Ticked, Next on this page validates first; unticked, it goes straight to the backup. The
    // page is reached only by Previous from page 2 or 3, as the start page begins its jobs
    // directly.
    chkCloseBenthora = new QCheckBox("Close Benthora and validate database before backup", p);
    chkCloseBenthora->setObjectName("chkCloseBenthora");
    chkCloseBenthora->setChecked(true);
    body->addWidget(chkCloseBenthora);
    static_cast<QVBoxLayout*>(body)->addStretch();

    // 2: validation passed
    p = NewPage(2, "Database Validation Passed", body);
    body->addWidget(Heading("Database Backup", p));
    body->addWidget(Text("The Database backup will now be created.", p));
    body->addWidget(Text("This program stores the last three backups. ", p));
    static_cast<QVBoxLayout*>(body)->addStretch();

    // 3: validation failed
    p = NewPage(3, "Database Validation Failed", body);
    body->addWidget(Heading("Database Repair", p));
    body->addWidget(Text("The database will now be repaired. A repair may take up to half an hour; "
                         "do not switch the computer off meanwhile.",
                         p));
    body->addWidget(Heading("Database error message", p));
    // Filled by ValidateDatabase with the server's report just before page 3 is shown.
    memoError = new QPlainTextEdit(p);
    memoError->setObjectName("memoError");
    memoError->setReadOnly(true);
    body->addWidget(memoError);

    // 4: repair complete
    p = NewPage(4, "Database Repair Complete", body);
    body->addWidget(Text("The repair has finished, but a repair cannot verify its own work. "
                         "Run the validation again to make sure the database is sound.",
                         p));
    // Empty until a repair succeeds; ValidationFailed then writes the cell counts here.
    lblRepairReport = Text("", p);
    lblRepairReport->setObjectName("lblRepairReport");
    lblRepairReport->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(lblRepairReport);
    static_cast<QVBoxLayout*>(body)->addStretch();

    // 5: backup complete
    p = NewPage(5, "Database Backup Complete", body);
    body->addWidget(Text("The database backup has completed successfully and contains all your recent data.", p));
    static_cast<QVBoxLayout*>(body)->addStretch();

    // 6: restore choice
    p = NewPage(6, "Restore Database from Backup", body);
    // The numbers follow the file names: Backup 1 is bu1.bak, the oldest, and Backup 3 is bu3.bak,
    // the newest. FillRestorePage adds size and date to these captions.
    radBackup1 = new QRadioButton("Backup 1:", p);
    radBackup1->setObjectName("radBackup1");
    radBackup2 = new QRadioButton("Backup 2:", p);
    radBackup2->setObjectName("radBackup2");
    radBackup3 = new QRadioButton("Backup 3: (Most Recent)", p);
    radBackup3->setObjectName("radBackup3");
    radOther = new QRadioButton("Other", p);
    radOther->setObjectName("radOther");
    radBackup3->setChecked(true);
    for (QRadioButton* r : {radBackup1, radBackup2, radBackup3, radOther}) body->addWidget(r);
    auto* destBox = new QGroupBox("Restore to", p);
    auto* destRow = new QHBoxLayout(destBox);
    // Serves two pages: a restore of another file, chosen on page 8, also goes to the destination
    // entered here.
    edtDest = new QLineEdit(destBox);
    edtDest->setObjectName("edtDest");
    btnDest = new QPushButton("...", destBox);
    btnDest->setObjectName("btnDest");
    btnDest->setMaximumWidth(40);
    btnResp = new QPushButton("Quay Master Repository", destBox);
    btnResp->setObjectName("btnResp");
    destRow->addWidget(edtDest, 1);
    destRow->addWidget(btnDest);
    destRow->addWidget(btnResp);
    body->addWidget(destBox);
    static_cast<QVBoxLayout*>(body)->addStretch();
    connect(btnDest, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, "Restore to", edtDest->text(), "*.fdb");
        // Cancelling the dialog gives an empty name and leaves the field alone. The extension is
        // added only when missing in either case: "copy" becomes "copy.fdb", while "COPY.FDB"
        // stays as it is.
        if (!f.isEmpty()) edtDest->setText(f.endsWith(".fdb", Qt::CaseInsensitive) ? f : f + ".fdb");
    });
    connect(btnResp, &QPushButton::clicked, this, [this] { btnRespClick(); });

    // 7: restore complete
    p = NewPage(7, "Database Restore Complete", body);
    body->addWidget(Text("Your Benthora Database has now been restored from a backup as at ", p));
    // Shows the date of the file that was restored from, not the time of the restore.
    lblAsAt = new QLabel(p);
    lblAsAt->setObjectName("lblAsAt");
    QFont f = lblAsAt->font();
    f.setBold(true);
    lblAsAt->setFont(f);
    body->addWidget(lblAsAt);
    static_cast<QVBoxLayout*>(body)->addStretch();

    // 8: another file
    p = NewPage(8, "Database Backup File", body);
    auto* grid = new QGridLayout;
    // The two choices on this page decide which of the two fields OtherFile reads; the other field
    // may hold text and is ignored.
    radBackupWizard = new QRadioButton("Backup Wizard file (.bak)", p);
    radBackupWizard->setObjectName("radBackupWizard");
    radBackupWizard->setChecked(true);
    txtBackupWizard = new QLineEdit(p);
    txtBackupWizard->setObjectName("txtBackupWizard");
    btnBackupWizard = new QPushButton("...", p);
    btnBackupWizard->setObjectName("btnBackupWizard");
    radDBCopy = new QRadioButton("Benthora database copy (.fdb)", p);
    radDBCopy->setObjectName("radDBCopy");
    txtDBCopy = new QLineEdit(p);
    txtDBCopy->setObjectName("txtDBCopy");
    btnDBCopy = new QPushButton("...", p);
    btnDBCopy->setObjectName("btnDBCopy");
    for (QPushButton* b : {btnBackupWizard, btnDBCopy}) b->setMaximumWidth(40);
    grid->addWidget(radBackupWizard, 0, 0, 1, 2);
    grid->addWidget(txtBackupWizard, 1, 0);
    grid->addWidget(btnBackupWizard, 1, 1);
    grid->addWidget(radDBCopy, 2, 0, 1, 2);
    grid->addWidget(txtDBCopy, 3, 0);
    grid->addWidget(btnDBCopy, 3, 1);
    static_cast<QVBoxLayout*>(body)->addLayout(grid);
    static_cast<QVBoxLayout*>(body)->addStretch();
    const QString filter = "Backup Wizard File (*.bak);;Database Copy (*.fdb)";
    connect(btnBackupWizard, &QPushButton::clicked, this, [this, filter] {
        // Preselects the matching entry of the shared filter list. The dialog writes the user's
        // filter back into chosen, but nothing reads it: the kind of file comes from the radio
        // button.
        QString chosen = "Backup Wizard File (*.bak)";
        const QString f = QFileDialog::getOpenFileName(this, "Backup Wizard file", txtBackupWizard->text(), filter, &chosen);
        if (!f.isEmpty()) txtBackupWizard->setText(f);
    });
    connect(btnDBCopy, &QPushButton::clicked, this, [this, filter] {
        QString chosen = "Database Copy (*.fdb)";
        const QString f = QFileDialog::getOpenFileName(this, "Database copy", txtDBCopy->text(), filter, &chosen);
        if (!f.isEmpty()) txtDBCopy->setText(f);
    });

    auto* buttons = new QHBoxLayout;
    btnPrev = new QPushButton("<< Previous", this);
    btnPrev->setObjectName("btnPrev");
    btnStart = new QPushButton("Return to Start", this);
    btnStart->setObjectName("btnStart");
    btnNext = new QPushButton("Next >>", this);
    btnNext->setObjectName("btnNext");
    btnNext->setDefault(true);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    buttons->addWidget(btnStart);
    buttons->addStretch();
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    outer->addLayout(buttons);
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { PrevTab(); });
    connect(btnStart, &QPushButton::clicked, this, [this] { ReturnToStart(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // F1 anywhere in the wizard opens its help page, as the wizard's help file did.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(); });
    resize(620, 400);
}

int TfrmMain::ActivePage() const { return pgcMain->currentIndex(); }

// The one place that changes the page, so that caption, picture and buttons stay in step with it.
void TfrmMain::ShowPage(int page) {
    pgcMain->setCurrentIndex(page);
    // "Finish" stands on the same two pages whose Next closes the window in btnNextClick; keep
    // both lists alike.
    btnNext->setText(page == 5 || page == 7 ? "Finish" : "Next >>");
    // The three pictures: backup, restore, validation.
    QStyle::StandardPixmap icon = QStyle::SP_DriveHDIcon;
    if (page == 6 || page == 7 || page == 8) icon = QStyle::SP_DialogOpenButton;
    if (page == 3 || page == 4) icon = QStyle::SP_MessageBoxWarning;
    if (page == 2) icon = QStyle::SP_DialogApplyButton;
    // Some styles draw their icons small only: scaled so every page shows one size.
    picture_->setPixmap(style()->standardIcon(icon).pixmap(64, 64).scaled(64, 64, Qt::KeepAspectRatio,
                                                                          Qt::SmoothTransformation));
    UpdateButtons();
}

// The start page offers Close and has nothing to go back to; the other pages offer Previous and
// Return to Start instead.
void TfrmMain::UpdateButtons() {
    const bool start = ActivePage() == 0;
    btnClose->setVisible(start);
    btnPrev->setVisible(!start);
    btnStart->setVisible(!start);
}

// Called at construction and again at each Next on the start page, so a backup folder removed
// while the wizard is open is asked for again before the work starts.
void TfrmMain::EnsureBackupFolder() {
    platform::makeFolders(work_->BackupFolder());
}

// A window can get several show events, for instance after being hidden, so the flag lets the
// check run once. The zero timer puts it off until the event loop runs again, so that the message
// box and close() don't run inside the show event.
void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!checkedOthers_) {
        checkedOthers_ = true;
        QTimer::singleShot(0, this, [this] { FormShowCheck(); });
    }
}

// An empty refusal means no program stands in the way. Otherwise the user reads the text and the
// wizard closes without starting any job.
void TfrmMain::FormShowCheck() {
    const std::string refusal = vaultkeeper::OtherProgramRefusal();
    if (refusal.empty()) {
        ShowPage(0);
        return;
    }
    boxes::Show(this, QMessageBox::NoIcon, "", Q(refusal));
    close();  // the last window: the program ends
}

void TfrmMain::ShowHelp() {
    const std::string problem = ShowHelpContents(uORV_Classes::ConfigRecord.InstallPath, "vaultkeeper");
    if (!problem.empty()) Message(Q(problem), true);
}

void TfrmMain::Message(const QString& text, bool error) {
    boxes::Show(this, error ? QMessageBox::Critical : QMessageBox::Information, windowTitle(), text);
}

// Runs a job on its own thread and returns its result when it has ended. To the caller it is an
// ordinary blocking call, which is why jobs may capture the caller's locals by reference.
TResult TfrmMain::RunWork(const std::function<TResult()>& job) {
    TfrmProcessing* processing = frmProcessing_;  // outlives the worker: RunWork waits for it
    // Both callbacks are called on the worker thread, where widgets must not be touched, so they
    // only post to the processing window. They are set again for each job.
    work_->OnLine = [processing](const std::string& line) { processing->PostStatus(Q(line)); };
    work_->OnProgress = [processing](int percent) { processing->PostProgress(percent); };
    TResult result;
    // The nested loop below still delivers events, so without this flag a second step could start
    // on top of the first.
    running_ = true;
    // The processing window is a child: it stays usable (Cancel) while the wizard's own controls wait.
    const QList<QWidget*> controls{pgcMain, btnNext, btnPrev, btnStart, btnClose};
    for (QWidget* w : controls) w->setEnabled(false);
    QEventLoop loop;
    QThread* thread = QThread::create([&] { result = job(); });
    // The signal comes from the worker and the loop lives on this thread, so quit is queued. A job
    // that ends before exec() is reached therefore still ends the loop.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    // finished is emitted shortly before the thread has really stopped, and deleting a running
    // QThread aborts the program. After the wait no further line can be posted either, so the
    // Flush below catches them all.
    thread->wait();
    delete thread;
    frmProcessing_->Flush();  // the last lines and progress
    for (QWidget* w : controls) w->setEnabled(true);
    running_ = false;
    return result;
}

// Each case runs its step to the end before returning here, including the jobs on the worker
// thread. A step that fails mostly leaves the page as it is, so pressing Next again retries it.
void TfrmMain::btnNextClick() {
    if (running_) return;
    switch (ActivePage()) {
        case 0: MainTab(); break;
        case 1:
            if (chkCloseBenthora->isChecked())
                ValidateDatabase();
            else
                ValidationPassed();
            break;
        case 2: ValidationPassed(); break;
        case 3: ValidationFailed(); break;
        // Back to the start, where the user can run the validation that the repair page advises.
        case 4: ShowPage(0); break;
        // Leaves at once, as the window is closing and its buttons need no update.
        case 5: close(); return;
        case 6: Restore(); break;
        case 7: close(); return;
        case 8: OtherFile(); break;
    }
    UpdateButtons();
    // Catches the steps that return early, so the processing window never stays open once a step
    // is over.
    frmProcessing_->hide();
}

void TfrmMain::PrevTab() {
    if (running_) return;
    if (btnNext->text() == "Finish") btnNext->setText("Next >>");
    // Indexed by the current page, the value being the page to go to: from 8 (another file) to 6
    // (restore choice), from 4 to 3, from 2 or 3 to 1. The start page maps to itself.
    static const int previous[kPageCount] = {0, 0, 1, 1, 3, 0, 0, 6, 6};
    ShowPage(previous[ActivePage()]);
}

void TfrmMain::ReturnToStart() {
    if (running_) return;
    if (btnNext->text() == "Finish") btnNext->setText("Next >>");
    ShowPage(0);
}

// Starts what the start page has ticked. A backup begins here directly, without a validation.
void TfrmMain::MainTab() {
    EnsureBackupFolder();
    // With "/r" or "/v" the backup choice is hidden and must not count, hence the test for
    // visibility too.
    if (rbnBackup->isChecked() && rbnBackup->isVisible())
        ValidationPassed();
    else if (rbnValidate->isChecked())
        ValidateDatabase();
    else if (rbnRestore->isChecked()) {
        // Must come before the page is shown: it reads the backup folder afresh and resets the
        // destination.
        FillRestorePage();
        ShowPage(6);
    } else {
        ValidationPassed();
    }
}

// Closes the plotter if it runs, validates, and lets the outcome choose the next page. It serves
// both the plain validation and the one that precedes a backup.
void TfrmMain::ValidateDatabase() {
    // The tick alone is not enough. After a validation from the start page finds damage, Previous
    // leads from page 3 to page 1 with rbnValidate still ticked; Next there must go on to the
    // backup, and the page test makes sure of it.
    const bool validateOnly = ActivePage() == 0 && rbnValidate->isChecked();
    // True is passed for the validation only, the one job that Cancel can abandon; the other steps
    // pass false.
    frmProcessing_->Start("Validating Database", true);
    if (vaultkeeper::PlotterRunning()) {
        Message("Bentohra will close following this message to validate your databse");
        frmProcessing_->AddStatus("Closing Benthora");
        const int timeout = plotterCloseTimeoutMs_;
        // Waiting for the plotter can take the whole time-out, so it too goes through RunWork to
        // keep the window alive. The yes or no travels as Done or Failed, with no text because the
        // message below is fixed.
        const bool gone = RunWork([timeout] {
                              return vaultkeeper::ClosePlotter(timeout) ? TResult{TOutcome::Done, {}}
                                                                        : TResult{TOutcome::Failed, {}};
                          }).ok();
        if (!gone) {
            frmProcessing_->hide();
            Message("Benthora did not close. Close Benthora and try the validation again.", true);
            return;
        }
    }
    frmProcessing_->AddStatus("Stopping services");
    const TResult r = RunWork([this] { return work_->Validate(); });
    frmProcessing_->hide();
    switch (r.outcome) {
        case TOutcome::Done:
            if (validateOnly)
                Message("Validation Passed");
            else
                ShowPage(2);
            break;
        // The text tells why the logging service kept running; the second message or page 2 then
        // tells what happens next.
        case TOutcome::Skipped:
            Message(Q(r.text));
            // Nothing was validated: say so, never "passed". A backup goes on without it.
            if (validateOnly)
                Message("Validation skipped: the logging service could not be stopped.");
            else
                ShowPage(2);
            break;
        // The repair does not start by itself: the user sees the report on page 3 and starts it
        // with Next.
        case TOutcome::ErrorsFound:
            memoError->setPlainText(Q(r.text));
            ShowPage(3);
            break;
        case TOutcome::NoExclusiveAccess:
            // Could not validate: there is nothing to repair.
            Message("Could not validate the database.\n" + Q(r.text), true);
            break;
        // The user asked for it, so no message; the page stays where it was.
        case TOutcome::Cancelled: break;
        // Takes the remaining outcomes, such as InUse and Failed, and shows their text as an error
        // without leaving the page.
        default: Message(Q(r.text), true); break;
    }
}

// Makes the backup. Despite the name, no validation need have passed: the start page and the
// unticked box on page 1 come here directly, and page 2 can follow a skipped one.
void TfrmMain::ValidationPassed() {
    frmProcessing_->Start("Creating Database Backup", false);
    const TResult r = RunWork([this] { return work_->Backup(); });
    frmProcessing_->hide();
    if (!r.ok()) {
        Message(Q(r.text), true);
        return;
    }
    ShowPage(5);
}

// Runs the repair once the user has seen the error report on page 3. On failure that page stays,
// with the report still in it.
void TfrmMain::ValidationFailed() {
    frmProcessing_->Start("Repairing Database", false);
    frmProcessing_->AddStatus("Stopping services");
    const TResult r = RunWork([this] { return work_->Repair(); });
    frmProcessing_->hide();
    if (!r.ok()) {
        Message(Q(r.text), true);
        return;
    }
    // LastRepair describes the last repair that completed, so it is read only after the result was
    // checked.
    lblRepairReport->setText(Q(RepairReportText(work_->LastRepair())));
    ShowPage(4);
}

// Offers backups from the newest down and stops at the first gap. With only bu3.bak present,
// Backup 3 stays enabled and 1 and 2 are disabled, even if an old bu1.bak lies in the folder.
void TfrmMain::FillRestorePage() {
    const auto b = work_->Backups();  // oldest first
    // Undoes the last visit first, so that no stale size, date or disabled state remains.
    for (QRadioButton* r : {radBackup1, radBackup2, radBackup3}) r->setEnabled(true);
    radBackup1->setText("Backup 1:");
    radBackup2->setText("Backup 2:");
    radBackup3->setText("Backup 3: (Most Recent)");
    if (b[2].exists) {
        radBackup3->setText("Backup 3: (Most Recent) " + BackupText(b[2]));
        if (b[1].exists) {
            radBackup2->setText("Backup 2: " + BackupText(b[1]));
            if (b[0].exists)
                radBackup1->setText("Backup 1: " + BackupText(b[0]));
            else
                radBackup1->setEnabled(false);
        } else {
            radBackup1->setEnabled(false);
            radBackup2->setEnabled(false);
        }
    } else {
        for (QRadioButton* r : {radBackup1, radBackup2, radBackup3}) r->setEnabled(false);
    }
    // Each entry from the start page proposes the wizard's own database again, replacing a
    // destination typed earlier.
    edtDest->setText(Q(databasePath_));
}

// Restores one of the three rotating copies, or goes to page 8 for another file. A refusal, a "No"
// or a failure leads back to the start page.
void TfrmMain::Restore() {
    if (radOther->isChecked()) {
        ShowPage(8);
        return;
    }
    const char* name = radBackup1->isChecked() ? vaultkeeper::kBackupNames[0]
                       : radBackup2->isChecked() ? vaultkeeper::kBackupNames[1]
                                                 : vaultkeeper::kBackupNames[2];
    const std::string file = work_->BackupFolder() + "/" + name;
    // Taken before the restore, so the date shown afterwards is the one the backup had when it was
    // chosen.
    const double date = vaultkeeper::FileDateTime(file);
    if (!DoRestore(file, TSourceKind::Backup, S(edtDest->text()))) {
        ShowPage(0);
        return;
    }
    lblAsAt->setText(Q(vaultkeeper::FormatDateTime(date)));
    ShowPage(7);
    frmProcessing_->AddStatus("Restore Complete.");
    frmProcessing_->SetCloseCaption();
    frmProcessing_->hide();
}

// Restores from a file named by the user, a wizard backup or a database copy, to the destination
// set on page 6.
void TfrmMain::OtherFile() {
    const bool bak = radBackupWizard->isChecked();
    const std::string file = S(bak ? txtBackupWizard->text() : txtDBCopy->text());
    const TSourceKind kind = bak ? TSourceKind::Backup : TSourceKind::DatabaseCopy;
    // A file that cannot be restored from is said before the question, and the page keeps the
    // name typed for another try.
    if (const TResult check = vaultkeeper::TVaultWork::CheckSource(file, kind, true); !check.ok()) {
        // A name that does not fit the chosen kind is a slip by the user and appears as
        // information; the other refusals appear as errors.
        Message(Q(check.text), check.outcome != TOutcome::WrongType);
        return;
    }
    const double date = vaultkeeper::FileDateTime(file);
    if (!DoRestore(file, kind, S(edtDest->text()))) {
        ShowPage(0);
        return;
    }
    lblAsAt->setText(Q(vaultkeeper::FormatDateTime(date)));
    ShowPage(7);
}

// The common path of both restore pages: check the source, ask before replacing, then run the job.
// Returns true only when the restore completed; messages have been shown by then, so callers just
// choose the page.
bool TfrmMain::DoRestore(const std::string& file, TSourceKind kind, const std::string& destination) {
    // With false here, a missing .bak file is not refused at this point; for a database copy the
    // file must exist with content in either case.
    if (const TResult check = vaultkeeper::TVaultWork::CheckSource(file, kind, false); !check.ok()) {
        Message(Q(check.text), check.outcome != TOutcome::WrongType);
        return false;
    }
    std::error_code ec;
    // The form with an error code does not throw on a bad path. A destination that does not exist
    // yet is restored to without a question.
    if (std::filesystem::exists(destination, ec)) {
        if (boxes::Show(this, QMessageBox::Question, windowTitle(),
                        "This function will replace an existing database from a backup. Do you wish to continue?",
                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    frmProcessing_->Start(kind == TSourceKind::Backup ? "Restoring Database" : "Replacing Database", false);
    frmProcessing_->AddStatus("Stopping services");
    // Capturing by reference is sound because RunWork returns only after the thread has ended.
    const TResult r = RunWork([&] { return work_->Restore(file, kind, destination); });
    if (r.ok()) {
        frmProcessing_->AddStatus("restarting services");
        frmProcessing_->hide();
        return true;
    }
    // Hidden first, so the message is not shown beside a processing window that looks still busy.
    frmProcessing_->hide();
    Message(Q(r.text), r.outcome != TOutcome::WrongType);
    return false;
}

// Only fills in the destination; nothing is restored until Next.
void TfrmMain::btnRespClick() {
    // Quaymaster's repository of vessel databases, by default "DatabaseSafe" in the data folder.
    const std::string def = dataFolder_ + "/DatabaseSafe";
    std::string folder = uORV_Functions::ReadIniSetting("quaymaster", "DBCollectionPath", def);
    // A setting that is present but blank would otherwise give "/bathymetry.fdb" at the root. With
    // the data folder "/data" the field becomes "/data/DatabaseSafe/bathymetry.fdb".
    if (folder.empty()) folder = def;
    edtDest->setText(Q(folder + "/bathymetry.fdb"));
}
