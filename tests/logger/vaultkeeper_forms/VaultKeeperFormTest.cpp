// The wizard's windows under Xvfb, driven through their real widgets: page navigation, captions,
// "/v" on a sound database, a damaged database through validation and repair, the plotter asked
// to close (a stand-in that closes, or not), refusal beside Quaymaster or Gridwright, and the
// processing window's bar during a backup and, under a window manager, the box over that window.
// BENTHORA_SCREENSHOT_DIR saves pictures of them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <fstream>

#include "Common/database/DbSvcDM.h"
#include "logger/vaultkeeper/forms/VKeeper.h"
#include "logger/vaultkeeper/forms/fProcessing.h"
#include "platform/firebird/Firebird.h"
#include "platform/winmsg/WinMsg.h"
#include "support/BoxScript.h"
#include "support/DamagedPage.h"
#include "support/HelpPages.h"
#include "support/Installation.h"
#include "support/LoggerServiceSetup.h"
#include "support/PeerProcess.h"
#include "support/PrivateDisplay.h"

namespace {

namespace fs = std::filesystem;

// Answers every message box that opens (Yes to a question) and keeps its text.
class BoxAnswerer {
public:
    // The poll runs on a timer because a click that opens a modal box does not return until the
    // box closes. The box's own event loop still fires the timer, so the box is answered from
    // inside the blocked call. Create the answerer before the click.
    BoxAnswerer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The active modal widget may be of another kind, or the box may not be shown yet.
            // Both are passed over until the next tick.
            if (!box || !box->isVisible()) return;
            // The text is taken before the click, since the click ends the box. A box offering
            // neither Yes nor Ok stays open and would be recorded again on the next tick.
            texts.push_back(box->text());
            QAbstractButton* b = box->button(QMessageBox::Yes);
            if (!b) b = box->button(QMessageBox::Ok);
            if (b) b->click();
        });
        timer_.start();
    }
    // Compares whole texts, so part of a message does not match.
    bool Saw(const QString& text) const { return texts.contains(text); }
    QStringList texts;

private:
    // Declared after texts and so destroyed before it, which ends the polling while the list still
    // exists.
    QTimer timer_;
};

// Returns at once when the directory variable is unset or empty. Otherwise pending events run
// first so that the picture shows the current layout, which means queued signals can reach the
// caller's slots in the middle of this call.
void Screenshot(QWidget* w, const QString& name) {
    const QString dir = QString::fromLocal8Bit(qgetenv("BENTHORA_SCREENSHOT_DIR"));
    if (dir.isEmpty()) return;
    QApplication::processEvents();
    w->grab().save(dir + "/" + name + ".png");
}

class VaultKeeperForm : public ::testing::Test {
protected:
    std::unique_ptr<TfrmMain> Make(const QStringList& args = {}) {
        auto f = std::make_unique<TfrmMain>(args, setup.db, setup.data, false);
        f->SetPlotterCloseTimeout(1500);
        return f;
    }
    // Delivers the click synchronously, so whatever the button's handler does before returning,
    // boxes included, is over when this returns. A failed assertion leaves this helper but not the
    // calling test, which goes on to its next check.
    void Click(QPushButton* b) {
        ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A click on the radio button's mark.
    void Choose(QRadioButton* r) {
        // A click defaults to the widget's centre, which on a wide radio button with a short
        // caption can miss the area that reacts. Eight pixels from the left at half height lands
        // on the mark.
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
        ASSERT_TRUE(r->isChecked()) << r->objectName().toStdString();
    }
    // Makes the table through the data module, then fills it over a separate connection. The cells
    // get PCODE 0 to n-1, so a test can count what is left after damage.
    void FillCells(int n) {
        TB3DDataModule dm;
        dm.SetDatabaseName(setup.db);
        dm.Connect();
        ASSERT_TRUE(dm.EnsureDepthTable("BATHY100"));
        dm.Disconnect();
        benthora::fb::Attachment att;
        att.Open(setup.db);
        benthora::fb::Transaction tr(att);
        benthora::fb::Query q(tr);
        // One block loops on the server instead of sending n inserts. DEPTH wraps at 3000: row
        // 2999 gets 2999, row 3000 gets 0, and row 19999 gets 1999.
        q.SetSQL("EXECUTE BLOCK AS DECLARE i INT = 0; BEGIN WHILE (i < " + std::to_string(n) +
                 ") DO BEGIN INSERT INTO BATHY100 (PCODE, DEPTH, ICOUNT) VALUES (:i, MOD(:i, 3000), 1); i = i + 1; END END");
        tr.Start();
        q.Execute();
        // Until the commit, other connections, such as the form's, cannot see the rows.
        tr.Commit();
    }

    // Google Test builds a new fixture object for each test, so this is constructed before every
    // test body and destroyed after it.
    testsupport::LoggerServiceSetup setup{BRINEDBLOG3D_EXE};
};

TEST_F(VaultKeeperForm, PagesCaptionsAndNavigation) {
    auto f = Make();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    EXPECT_EQ(f->windowTitle(), "Benthora Vault Keeper");
    // Indexed by page number. The array is sized by kPageCount, so one title too many does not
    // compile.
    const char* titles[TfrmMain::kPageCount] = {
        "Backup And Restore Wizard",      "Backup existing database",  "Database Validation Passed",
        "Database Validation Failed",     "Database Repair Complete",  "Database Backup Complete",
        "Restore Database from Backup",   "Database Restore Complete", "Database Backup File",
    };
    for (int p = 0; p < TfrmMain::kPageCount; ++p) {
        auto* title = f->findChild<QLabel*>(QString("lblTitle%1").arg(p));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), titles[p]);
    }
    EXPECT_EQ(f->lblDbPath->text(), QString::fromStdString("Default db path: " + setup.db));
    EXPECT_TRUE(f->rbnBackup->isChecked());
    EXPECT_TRUE(f->chkCloseBenthora->isChecked());

    // (page, button) -> page, and what the buttons read and show there.
    struct Case {
        // The page is set directly through ShowPage, so a case does not depend on where the
        // previous one ended.
        int from;
        const char* button;
        int to;
    } cases[] = {
        {1, "btnPrev", 0}, {2, "btnPrev", 1}, {3, "btnPrev", 1}, {4, "btnPrev", 3}, {5, "btnPrev", 0},
        {6, "btnPrev", 0}, {7, "btnPrev", 6}, {8, "btnPrev", 6}, {3, "btnStart", 0}, {7, "btnStart", 0},
        {4, "btnNext", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + c.button);
        f->ShowPage(c.from);
        // Pages 5 and 7 end a backup and a restore, hence "Finish". None of the cases leads to
        // either page, so after each click the caption must be back to "Next >>".
        EXPECT_EQ(f->btnNext->text(), c.from == 5 || c.from == 7 ? "Finish" : "Next >>");
        EXPECT_FALSE(f->btnClose->isVisible());
        Click(f->findChild<QPushButton*>(c.button));
        EXPECT_EQ(f->ActivePage(), c.to);
        EXPECT_EQ(f->btnNext->text(), "Next >>");
        // Page 0 is the one target that shows Close and hides Prev and Start. For {7, "btnPrev",
        // 6} the three checks expect the reverse.
        EXPECT_EQ(f->btnClose->isVisible(), c.to == 0);
        EXPECT_EQ(f->btnPrev->isVisible(), c.to != 0);
        EXPECT_EQ(f->btnStart->isVisible(), c.to != 0);
    }

    // Restore: page 6 with no backups (all three choices off), "Other" leads to page 8.
    f->rbnRestore->setChecked(true);
    // The last case above ended on page 0, so this Next acts on the restore choice just made.
    Click(f->btnNext);
    EXPECT_EQ(f->ActivePage(), 6);
    EXPECT_FALSE(f->radBackup3->isEnabled());
    EXPECT_EQ(f->edtDest->text().toStdString(), setup.db);
    // The button swaps the destination from the live database to a path under DatabaseSafe, so a
    // restore can leave the live file alone.
    Click(f->btnResp);
    EXPECT_EQ(f->edtDest->text().toStdString(), setup.data + "/DatabaseSafe/bathymetry.fdb");
    f->radOther->setChecked(true);
    Click(f->btnNext);
    EXPECT_EQ(f->ActivePage(), 8);
    EXPECT_TRUE(f->radBackupWizard->isChecked());

    for (int p = 0; p < TfrmMain::kPageCount; ++p) {
        f->ShowPage(p);
        Screenshot(f.get(), QString("vaultkeeper-page%1").arg(p));
    }
}

TEST_F(VaultKeeperForm, F1OpensTheInstalledHelpOrSaysItIsMissing) {
    const std::string install = setup.dir.path().string();  // the registry's InstallPath
    ASSERT_TRUE(testsupport::InstallComponent(install));
    testsupport::OpenedPages opened;
    auto f = Make();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    f->activateWindow();  // F1 belongs to the active window, as a user's key press does
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    const std::string page = install + "/help/vaultkeeper/index.html";
    // The key goes to a child widget rather than the form, so the help must also open when a
    // control inside the window receives F1.
    QTest::keyClick(f->rbnBackup, Qt::Key_F1);
    const auto pages = opened.Take();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].path, page);
    EXPECT_EQ(pages[0].title, "Benthora Vault Keeper");

    // The pages vanish while the same form stays open, so the second key press must look for them
    // again rather than rely on the first result.
    fs::remove_all(install + "/help/vaultkeeper");
    BoxAnswerer boxes;
    QTest::keyClick(f->rbnBackup, Qt::Key_F1);
    EXPECT_TRUE(opened.Take().empty());
    // Comparing the whole list also proves that exactly one box came up.
    EXPECT_EQ(boxes.texts, QStringList{QString::fromStdString("The help pages are not installed: " + page)});
}

TEST_F(VaultKeeperForm, BackupMovesTheBarThenRestoreReplacesTheDatabase) {
    FillCells(20000);
    auto f = Make();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    BoxAnswerer boxes;
    std::vector<int> values;
    bool shot = false;
    QObject::connect(f->Processing()->pbProgress, &QProgressBar::valueChanged, [&](int v) {
        values.push_back(v);
        if (v > 0 && v < 100 && !shot) {
            // Set before the picture is taken, because Screenshot can process events and so
            // deliver another bar value to this same slot.
            shot = true;
            Screenshot(f->Processing(), "vaultkeeper-processing");
        }
    });
    // Returns when the backup has ended, so the page and the files can be checked straight away.
    Click(f->btnNext);  // "Make backup of existing database"
    EXPECT_EQ(f->ActivePage(), 5) << boxes.texts.join("|").toStdString();
    EXPECT_EQ(f->btnNext->text(), "Finish");
    EXPECT_TRUE(fs::exists(setup.data + "/DBBackups/bu3.bak"));
    // A bar that jumped from 0 to 100 would fail here; at least one value in between is required.
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }));
    EXPECT_FALSE(f->Processing()->memoStatus->toPlainText().isEmpty());
    EXPECT_FALSE(f->Processing()->isVisible());

    // The most recent backup back over the database: asked first, then page 7 with its date.
    Click(f->btnStart);
    f->rbnRestore->setChecked(true);
    Click(f->btnNext);
    ASSERT_EQ(f->ActivePage(), 6);
    // A single backup fills slot 3, the one captioned as most recent, and slot 2 stays off.
    EXPECT_TRUE(f->radBackup3->isEnabled());
    EXPECT_FALSE(f->radBackup2->isEnabled());
    EXPECT_TRUE(f->radBackup3->text().startsWith("Backup 3: (Most Recent) "));
    EXPECT_TRUE(f->radBackup3->text().contains("Bytes : "));
    // Next is pressed without picking a slot, so page 6 must open with the usable backup already
    // chosen.
    Click(f->btnNext);
    EXPECT_EQ(f->ActivePage(), 7) << boxes.texts.join("|").toStdString();
    EXPECT_TRUE(boxes.Saw("This function will replace an existing database from a backup. Do you wish to continue?"));
    EXPECT_FALSE(f->lblAsAt->text().isEmpty());
    Screenshot(f.get(), "vaultkeeper-restored");

    // A backup that is not there: the server's error, back to the first page.
    Click(f->btnPrev);
    // The file goes after page 6 is back on screen, so the form still offers it and the failure
    // comes from the restore itself. Removed before the page was built, the choice would have been
    // switched off.
    fs::remove(setup.data + "/DBBackups/bu3.bak");
    // Clears the earlier question, so that index 0 is the new question and index 1 the error.
    boxes.texts.clear();
    Click(f->btnNext);
    EXPECT_EQ(f->ActivePage(), 0);
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith("Options error\n")) << boxes.texts[1].toStdString();
}

// The work posts a backup's lines and bar values from its thread as fast as the server gives them:
// the window shows every one in order (the memo keeps its last 5000 lines), every bar value
// arrives, and the memo is redrawn per batch rather than per line.
TEST(VaultKeeperProcessing, PostedLinesAndBarValuesArriveInOrderAndInBatches) {
    TfrmProcessing p;
    p.Start("Creating Database Backup", false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    std::vector<int> values;
    QObject::connect(p.pbProgress, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    int changes = 0;
    QObject::connect(p.memoStatus->document(), &QTextDocument::contentsChanged, [&] { ++changes; });
    constexpr int kLines = 20000;
    // The thread uses p by reference, so it must be finished before p goes out of scope.
    QThread* worker = QThread::create([&p] {
        for (int i = 0; i < kLines; ++i) {
            p.PostStatus(QString("gbak: line %1").arg(i));
            // Posts at i = 0, 200, 400 and so on up to 19800, which gives the bar values 0 to 99.
            if (i % 200 == 0) p.PostProgress(i / 200);
        }
    });
    worker->start();
    QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished() && p.memoStatus->document()->lastBlock().text() ==
                                                         QString("gbak: line %1").arg(kLines - 1),
                             60000);
    // Deleting a QThread that is still running aborts the program, so it is joined first.
    worker->wait();
    delete worker;
    const QStringList shown = p.memoStatus->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 5000);
    // The first line kept is 20000 - 5000 = 15000 and the last is 19999, so a lost or swapped line
    // shows up at its index.
    for (int i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], QString("gbak: line %1").arg(kLines - 5000 + i));
    std::vector<int> expected;
    // valueChanged fires on a change of value, so the posted 0 is silent and 1 to 99 are expected.
    for (int v = 1; v < kLines / 200; ++v) expected.push_back(v);  // 0 was the bar's value already
    EXPECT_EQ(values, expected);
    // Fewer than 2000 document changes for 20000 lines, so on average more than ten lines go into
    // each.
    EXPECT_LT(changes, kLines / 10);
}

TEST_F(VaultKeeperForm, CommandLineChoosesTheOperation) {
    struct Case {
        QStringList args;
        const char* checked;
        // A recognised switch hides the backup choice; with no switch, or an unknown one, the form
        // shows it and starts on it.
        bool backupShown;
    } cases[] = {
        {{}, "rbnBackup", true},
        {{"/r"}, "rbnRestore", false},
        {{"/v"}, "rbnValidate", false},
        {{"/R", "r"}, "rbnBackup", true},  // compared exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(" ").toStdString());
        auto f = Make(c.args);
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        EXPECT_TRUE(f->findChild<QRadioButton*>(c.checked)->isChecked());
        EXPECT_EQ(f->rbnBackup->isVisible(), c.backupShown);
    }
}

TEST_F(VaultKeeperForm, ValidateOnASoundDatabaseSaysPassedAndStays) {
    auto f = Make({"/v"});
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    EXPECT_FALSE(f->rbnBackup->isVisible());
    EXPECT_TRUE(f->rbnValidate->isChecked());
    BoxAnswerer boxes;
    Click(f->btnNext);
    // With the validate choice a pass is told in a box and the form stays on page 0, rather than
    // moving to the "Database Validation Passed" page.
    EXPECT_EQ(boxes.texts, QStringList{"Validation Passed"});
    EXPECT_EQ(f->ActivePage(), 0);
}

TEST(VaultKeeperFormStubbornService, AValidationSkippedIsNeverReportedAsPassed) {
    // A logging service that ignores the stop request.
    testsupport::LoggerServiceSetup setup(SERVICE_TEST_DAEMON, "BrineDBSvc3D --ignore-stop");
    // The service must be running first, or the form would have nothing to stop and would never
    // meet the refusal.
    ASSERT_EQ(uService::StartServiceByName("BrineDBSvc3D"), platform::services::kRunning);
    TfrmMain f({"/v"}, setup.db, setup.data, false);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    BoxAnswerer boxes;
    QTest::mouseClick(f.btnNext, Qt::LeftButton);
    // The exact list matters: an extra "Validation Passed" after the skip would fail it.
    EXPECT_EQ(boxes.texts, (QStringList{"Can not stop BrineDBlog service. Click Ok to skip validation and continue",
                                        "Validation skipped: the logging service could not be stopped."}));
    EXPECT_EQ(f.ActivePage(), 0);
}

// Damage that trips the engine's internal consistency check when the cells are read.
TEST_F(VaultKeeperForm, DamageLeadsToTheRepairPagesAndBack) {
    FillCells(20000);
    // A result of zero would mean the page was not damaged, and the rest would then be testing a
    // sound database.
    ASSERT_GT(testsupport::OverrunDataPage(setup.db, "BATHY100", 8192, 20), 0);
    auto f = Make();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    BoxAnswerer boxes;
    // Page 1 is the backup page, whose Next validates before it backs up.
    f->ShowPage(1);
    Click(f->btnNext);  // validate before the backup
    ASSERT_EQ(f->ActivePage(), 3) << boxes.texts.join("|").toStdString();
    EXPECT_TRUE(f->memoError->toPlainText().contains("Summary of validation errors"));
    EXPECT_TRUE(f->memoError->toPlainText().contains("Number of record level errors")) << f->memoError->toPlainText().toStdString();
    Screenshot(f.get(), "vaultkeeper-validation-failed");
    Click(f->btnNext);  // repair
    EXPECT_EQ(f->ActivePage(), 4) << boxes.texts.join("|").toStdString();
    // The last page says what the mend kept and where the damaged original is.
    const QRegularExpressionMatch said =
        QRegularExpression("^Depth cells readable before the repair: (\\d+) \\((\\d+) more could not be read\\)\n"
                           "Depth cells after the repair: (\\d+) \\((\\d+) lost with the damaged pages\\)\n"
                           "(?:What the repair could not mend was rebuilt by a backup and a restore.\n)?"
                           "The damaged original is kept as (.+)$")
            .match(f->lblRepairReport->text());
    // The groups are, in order, cells readable before, unreadable before, present after, lost, and
    // the path of the kept original. The line about a rebuild is optional and captures nothing.
    ASSERT_TRUE(said.hasMatch()) << f->lblRepairReport->text().toStdString();
    const int before = said.captured(1).toInt(), unreadable = said.captured(2).toInt(), after = said.captured(3).toInt();
    EXPECT_GT(after, 20000 - 400);
    // The repair may lose what was already unreadable and nothing more. With 19750 readable and
    // 250 not, the report must give 19750 after and 250 lost.
    EXPECT_EQ(before, after);
    EXPECT_EQ(before + unreadable, 20000);
    EXPECT_EQ(said.captured(4).toInt(), unreadable);
    EXPECT_TRUE(std::filesystem::is_regular_file(said.captured(5).toStdString()));
    EXPECT_TRUE(f->lblRepairReport->isVisible());
    Screenshot(f.get(), "vaultkeeper-repair-complete");
    Click(f->btnNext);
    EXPECT_EQ(f->ActivePage(), 0);
}

// Damage the mend alone does not clear: whole pages of random bytes that stop the engine's
// validation, and a cleared page of the primary-key index that the mend does not rebuild. Each
// leads to the failed page, a repair that rebuilds the database keeping every sound cell, and a
// validation that then passes.
TEST_F(VaultKeeperForm, DamageTheMendCannotClearIsRebuiltAndThenValidates) {
    FillCells(20000);
    const std::string pristine = setup.data + "/pristine.fdb";
    // Taken after the filling and before any damage, so each case can start from the same 20000
    // cells.
    fs::copy_file(setup.db, pristine);
    struct Case {
        const char* name;
        std::function<long()> damage;
        const char* said;  // in the failed page's memo
    } cases[] = {
        {"random pages", [&] { return testsupport::ScrambleDataPages(setup.db, "BATHY100", 8192, 10, 3, 10, 7); },
         "The server stopped validating"},
        {"index page", [&] { return testsupport::ClearIndexPage(setup.db, "BATHY100", 8192, 2); },
         "Summary of validation errors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left a repaired database here. Without overwrite_existing the copy
        // would throw, because the target exists.
        fs::copy_file(pristine, setup.db, fs::copy_options::overwrite_existing);
        ASSERT_GT(c.damage(), 0);
        auto f = Make({"/v"});
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        BoxAnswerer boxes;
        Click(f->btnNext);  // validate
        ASSERT_EQ(f->ActivePage(), 3) << boxes.texts.join("|").toStdString();
        // The failure is told on page 3 and in its memo, so no box may have opened by now.
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
        EXPECT_TRUE(f->memoError->toPlainText().contains(c.said)) << f->memoError->toPlainText().toStdString();
        Click(f->btnNext);  // repair
        ASSERT_EQ(f->ActivePage(), 4) << boxes.texts.join("|").toStdString();
        const QString report = f->lblRepairReport->text();
        EXPECT_TRUE(report.contains("rebuilt by a backup and a restore")) << report.toStdString();
        const QRegularExpressionMatch after = QRegularExpression("Depth cells after the repair: (\\d+)").match(report);
        // The count is needed for the limit below: 20000 for the index page, and 20000 - 1200 =
        // 18800 for the random pages.
        ASSERT_TRUE(after.hasMatch()) << report.toStdString();
        // The cleared index page loses no cell; three random pages no more than theirs.
        EXPECT_GE(after.captured(1).toInt(), std::string(c.name) == "index page" ? 20000 : 20000 - 3 * 400)
            << report.toStdString();
        // Goes back to page 0, where the validate choice still stands. The box list was empty
        // until here, so the final comparison sees this second run alone.
        Click(f->btnStart);
        Click(f->btnNext);  // validate again
        EXPECT_EQ(f->ActivePage(), 0);
        EXPECT_EQ(boxes.texts, QStringList{"Validation Passed"});
    }
}

TEST_F(VaultKeeperForm, ThePlotterIsAskedToCloseBeforeValidation) {
    for (const char* mode : {"closes", "stays"}) {
        SCOPED_TRACE(mode);
        testsupport::PeerProcess plotter({WINDOW_STAND_IN, "TApplication", "Benthora", mode});
        ASSERT_EQ(plotter.ReadLine(), "ready");
        auto f = Make({"/v"});
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        BoxAnswerer boxes;
        Click(f->btnNext);
        // At least two, since both are indexed below; the "stays" run may add more.
        ASSERT_GE(boxes.texts.size(), 2);
        // Compared letter for letter with what the form shows, so the spelling here has to follow
        // the form's.
        EXPECT_EQ(boxes.texts[0], "Bentohra will close following this message to validate your databse");
        if (std::string(mode) == "closes") {
            EXPECT_EQ(boxes.texts[1], "Validation Passed");
            EXPECT_FALSE(winmsg::FindWindow("TApplication", "Benthora"));
        } else {
            EXPECT_TRUE(boxes.texts[1].startsWith("Benthora did not close"));
        }
    }
}

// Under a real window manager the notice that the plotter will close stands above the
// processing window, which stays on top, and a real click on its button goes on.
TEST_F(VaultKeeperForm, TheNoticeBeforeClosingThePlotterStandsAboveTheProcessingWindow) {
    testsupport::TWindowManager wm;
    ASSERT_TRUE(wm.Running()) << "openbox did not take the test's display";
    testsupport::PeerProcess plotter({WINDOW_STAND_IN, "TApplication", "Benthora", "closes"});
    ASSERT_EQ(plotter.ReadLine(), "ready");
    auto f = Make({"/v"});
    f->show();
    // The window manager puts the form inside a frame of its own some time after show. Until then
    // FrameOf gives the form's own window, so the wait ends once the two differ.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::FrameOf(f->winId()) != f->winId(); }, 10000));
    using namespace boxscript;
    TSeen seen;
    std::vector<TStep> steps = {{"Next", [&f] { boxscript::Click(f->btnNext); }, nullptr}};
    for (TStep& s : AnswerBox("Validating Database", seen, "box-over-Validating-Database")) steps.push_back(std::move(s));
    // The validation goes on to its end, the box that says so answered by a click.
    auto passed = std::make_shared<bool>(false);
    // This step has no action, just a condition that is polled. The flag is held by shared pointer
    // so that copies of the lambda share one state.
    steps.push_back({"Validation Passed", nullptr, [passed] {
                         for (QWidget* top : QApplication::topLevelWidgets())
                             if (auto* b = qobject_cast<QMessageBox*>(top); b && b->isVisible()) {
                                 // The flag makes sure the box is clicked once, even if it is
                                 // still visible at the next poll.
                                 if (!*passed && b->text() == "Validation Passed") {
                                     *passed = true;
                                     boxscript::Click(b->buttons().value(0));
                                 }
                                 // A message box still on screen, whatever its text, keeps the
                                 // step waiting. It ends when the pass has been seen and no box is
                                 // left.
                                 return false;
                             }
                         return *passed;
                     }});
    // The waiting is handed in as a function that runs the event loop for up to five minutes.
    ExpectAnswered(std::move(steps), seen, "Bentohra will close following this message to validate your databse",
                   [](auto done) { return QTest::qWaitFor(done, 300000); });
    EXPECT_FALSE(winmsg::FindWindow("TApplication", "Benthora"));
}

TEST_F(VaultKeeperForm, RefusesToRunBesideGridwrightOrQuaymaster) {
    struct Case {
        const char* caption;
        const char* text;
    } cases[] = {
        {"Grid Wright", "Please close Grid Wright first if you use Vault Keeper"},
        {"Quay Master", "Please close Quay Master first if you use Vault Keeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Registered by the test's own process, as the form only has to find the class and
        // caption. It lives for one turn of the loop, so the next case has its own window.
        winmsg::TWindowRegistration other("TApplication", c.caption);
        auto f = Make();
        // Created before show, unlike in the other tests, because the refusal comes up as the form
        // is shown.
        BoxAnswerer boxes;
        f->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f->isVisible(); }, 5000));
        EXPECT_EQ(boxes.texts, QStringList{c.text});
    }
}

}  // namespace

TEST_F(VaultKeeperForm, AnOtherFileThatCannotBeRestoredIsSaidBeforeTheQuestionAndKeepsItsName) {
    const std::string emptyBak = setup.data + "/empty.bak", emptyCopy = setup.data + "/empty.fdb";
    // Opening and closing the stream leaves a file of zero length, which exists but holds nothing
    // to restore.
    std::ofstream(emptyBak).close();
    std::ofstream(emptyCopy).close();
    auto f = Make();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    Choose(f->rbnRestore);
    Click(f->btnNext);
    ASSERT_EQ(f->ActivePage(), 6);
    Choose(f->radOther);
    Click(f->btnNext);
    ASSERT_EQ(f->ActivePage(), 8);
    struct Case {
        // Picks the radio button and edit field to use: the backup file or the database copy. The
        // type is judged by the field, so a .bak name is accepted in the first and refused in the
        // second.
        bool backupFile;
        std::string typed;
        std::string said;
    } cases[] = {
        {true, "", "Wrong data type selected"},
        {true, setup.data + "/notes.txt", "Wrong data type selected"},
        {true, setup.data + "/missing.bak", "The backup file " + setup.data + "/missing.bak does not exist."},
        {true, emptyBak, "The backup file " + emptyBak + " is empty."},
        {false, setup.data + "/copy.bak", "Wrong data type selected"},
        {false, emptyCopy, "The database copy " + emptyCopy + " is empty."},
    };
    // Read just before the cases and compared after them, to show that no refused file led to a
    // write to the database.
    const auto before = fs::last_write_time(setup.db);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QRadioButton* choice = c.backupFile ? f->radBackupWizard : f->radDBCopy;
        QLineEdit* edit = c.backupFile ? f->txtBackupWizard : f->txtDBCopy;
        Choose(choice);
        // The form keeps the name from the case before, and typed keys would be added to it. For
        // the empty case this alone sets up the input.
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(c.typed));
        BoxAnswerer boxes;
        Click(f->btnNext);
        // Joined with a bar, a second box would change the text, so this also proves that the
        // question about replacing the database was not asked.
        EXPECT_EQ(boxes.texts.join("|").toStdString(), c.said);
        EXPECT_EQ(f->ActivePage(), 8);
        EXPECT_EQ(edit->text().toStdString(), c.typed);
    }
    EXPECT_EQ(fs::last_write_time(setup.db), before);
}
