/*
 * Drives the main, vessel-list, vessel-edit and export windows with simulated clicks and typing,
 * then checks what they display, what they ask, and what they leave on disk and in the database.
 * The tests share the fixture's windows, its data and root folders and its master database.
 * Replies are put into script.answers and script.inputs before the click that needs them, and the
 * boxes shown afterwards are read from script.messages. A dialog that blocks its caller is dealt
 * with by a handler or zero timer set up before the click that opens it, because that click
 * returns only when the dialog has closed.
 */
#include <QMessageBox>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "Common/components/OnScreenKeyboard.h"
#include "Common/forms/AreaSelect.h"
#include "Common/forms/FileCopy.h"
#include "Common/forms/ORVAboutBox.h"
#include "QuaymasterFixture.h"
#include "support/ChildProgram.h"
#include "support/HelpPages.h"
#include "support/Installation.h"
#include "support/KeyboardStandIn.h"
#include "support/NoFileRights.h"

TEST_F(QuaymasterWindows, PagesAndFirstShow) {
  EXPECT_TRUE(state.inshore);  // DualMode 1
  EXPECT_EQ(state.prefix, "");
  EXPECT_EQ(state.companyCode, 4242);
  EXPECT_EQ(IniValue("DBCollectionPath"), "<none>");
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  // Showing stores the collection folder and creates it; the database is open and checked.
  EXPECT_EQ(IniValue("DBCollectionPath"), data + "/DatabaseSafe");
  EXPECT_TRUE(fs::is_directory(data + "/DatabaseSafe"));
  EXPECT_EQ(main->lblSafe->text().toStdString(), data + "/DatabaseSafe");
  EXPECT_EQ(main->lblDefDB->text().toStdString(), master);
  EXPECT_EQ(main->lblDefDBPath->text().toStdString(), data);
  EXPECT_TRUE(dm.Connected());
  EXPECT_FALSE(progress->isVisible());
  EXPECT_EQ(main->edtMarksImport->text().toStdString(), data + "/import/markslines.ml");
  EXPECT_EQ(main->cbxMarks->itemText(0), "All marks and lines");
  EXPECT_TRUE(script.messages.empty());
  EXPECT_EQ(main->btnImport->text(), "&Import Data");
  // Qt reads a single ampersand in a button text as the mark of a shortcut letter, so "&&" is how
  // one visible "&" is written; text() returns the string with both.
  EXPECT_EQ(main->BitBtn2->text(), "Marks && Lines");
  Shot(main.get(), "quaymaster-main");

  // The rows form one continuous walk: the page a row leads to is the page the next row starts
  // from. A row added or moved must keep that chain, and a page reached twice gets its screenshot
  // name in one row only, nullptr elsewhere.
  struct Nav {
    QPushButton* button;
    QWidget* from;
    QWidget* to;
    const char* shot;
  } nav[] = {
      {main->btnOptions, main->tabMain, main->tabOptions, "quaymaster-options"},
      {main->btnReturn, main->tabOptions, main->tabMain, nullptr},
      {main->btnImportDB, main->tabMain, main->tabImportDB, "quaymaster-collection"},
      {main->btnReturnImportDB, main->tabImportDB, main->tabMain, nullptr},
      {main->btnChange, main->tabMain, main->tabImportDB, nullptr},
      {main->btnReturnImportDB, main->tabImportDB, main->tabMain, nullptr},
      {main->BitBtn2, main->tabMain, main->tabMarks, "quaymaster-marks"},
      {main->btnReturnMarks, main->tabMarks, main->tabMain, nullptr},
      {main->btnOptions, main->tabMain, main->tabOptions, nullptr},
      {main->btnPath, main->tabOptions, main->tabPaths, "quaymaster-paths"},
      {main->btnReturnPaths, main->tabPaths, main->tabMain, nullptr},
      {main->btnOptions, main->tabMain, main->tabOptions, nullptr},
      {main->btnStats, main->tabOptions, main->tabStats, "quaymaster-stats"},
      {main->btnReturn3, main->tabStats, main->tabOptions, nullptr},
  };
  for (const Nav& n : nav) {
    // This is an assertion that ends the test because, once the walk is on the wrong page, the
    // later clicks would go to buttons on hidden pages and report failures that mean nothing.
    ASSERT_EQ(main->pages->currentWidget(), n.from) << n.button->objectName().toStdString();
    QTest::mouseClick(n.button, Qt::LeftButton);
    EXPECT_EQ(main->pages->currentWidget(), n.to) << n.button->objectName().toStdString();
    if (n.shot) Shot(main.get(), n.shot);
  }
  EXPECT_EQ(main->lblDBMarks->text().toStdString(), "from " + master);
  EXPECT_EQ(main->edtDBStats->text().toStdString(), master);
  for (QAction* a : {main->FileUtility1, main->About2, main->BackupRestoreWizard1}) EXPECT_TRUE(a->isEnabled());
  main->close();
}

namespace {

// Opens a pipe for writing a while after it is made, unless let go first: a reader that waits for
// a writer is then freed, and the test fails rather than hangs.
class LateWriter {
 public:
  // Starts the thread only if the path is an existing pipe. For a missing file, a folder or a
  // plain file the object does nothing, so the caller can create one for any path without telling
  // the cases apart.
  explicit LateWriter(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    thread_ = std::thread([this, path] {
      std::unique_lock lock(mutex_);
      // With a predicate, wait_for returns the value of done_: true means the destructor let go
      // first and nothing is opened, false means 60 seconds passed and the reader must still be
      // freed.
      if (letGo_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) return;
      // Opening the write end lets a reader blocked in open() go on, and closing it at once gives
      // that reader end of file. O_NONBLOCK keeps this thread from blocking in its turn: with no
      // reader on the pipe the open fails and fd is negative.
      const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
  }
  // The lock is given up before the join. The waiting thread has to take mutex_ again to leave
  // wait_for, so joining while holding it would deadlock.
  ~LateWriter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    letGo_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable letGo_;
  // Written and tested only under mutex_. Because the wait tests this flag and not just the
  // notification, a destructor that runs before the thread has begun to wait is still noticed, and
  // the join does not take the full 60 seconds.
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

// A marks import counts what it stored: a mark the database refuses is named in the box of lines
// not imported and left out of "Import complete". A file that is there but cannot be read says
// so, and why, where a missing one says it does not exist; neither is called complete. A pipe is
// refused at once, not waited on.
TEST_F(QuaymasterWindows, MarksImportCountsWhatWasStoredAndSaysWhyAFileCannotBeRead) {
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QTest::mouseClick(main->BitBtn2, Qt::LeftButton);
  ASSERT_EQ(main->pages->currentWidget(), main->tabMarks);
  const std::string file = data + "/import/markslines.ml";
  fs::create_directories(data + "/import");
  // Builds one mark line of the import file, with the key, latitude and description varying. The
  // third field is the type, 1 here; the hand-written line with key 9 has type 100 and belongs to
  // a line, not a mark.
  auto mark = [](int key, const std::string& lat, const std::string& desc) {
    return "\"v1\",\"" + std::to_string(key) + "\",\"1\",\"05/03/2024\",\"Main\",\"" + lat +
           "\",\"174.5\",\"0\",\"0\",\"0\",\"" + desc + "\"\r\n";
  };
  std::ofstream(file, std::ios::binary) << mark(1, "-41.1", "reef") << mark(2, "-41.2", "wreck")
                                        << "\"v1\",\"9\",\"100\",\"05/03/2024\",\"Main\",\"-41.3\",\"174.5\",\"0\",\"0\",\"0\",\"\"\r\n"
                                        << mark(3, "-41.4", "Tar\xC5\x8D's reef")  // o with macron: no WIN1251 letter
                                        << mark(4, "-41.5", "pinnacle") << mark(5, "-41.6", "snag")
                                        << "\"LINENODES\",\"9\",\"100\",\"-41300000\",\"174500000\",\"3\",\"4\"\r\n";
  QTest::mouseClick(main->btnMarksImport, Qt::LeftButton);
  // The refused lines are told first and the totals second, so the two boxes are checked by
  // position.
  ASSERT_EQ(script.messages.size(), 2u);
  EXPECT_TRUE(script.messages[0].startsWith(QString::fromStdString("1 lines of " + file + " were not imported:\nline 4: ")))
      << script.messages[0].toStdString();
  EXPECT_TRUE(script.messages[0].contains("nothing was saved")) << script.messages[0].toStdString();
  EXPECT_EQ(script.messages[1].toStdString(), "Import complete. 4 marks and 1 lines imported");
  {
    benthora::fb::Attachment db;
    db.Open(master);
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    tr.Start();
    q.SetSQL("select count(*) from markline where mltype < 100");
    q.Execute();
    EXPECT_EQ(q.AsInteger(0), 4);
    tr.Commit();
  }

  // Files that are not read: only the reason, in one box.
  const std::string folder = data + "/import/folder.ml", unreadable = data + "/import/other-users.ml";
  fs::create_directories(folder);
  // The content is a valid mark on purpose. If the file were read after all, the import would
  // succeed and show a different box, so the test cannot pass for the wrong reason.
  std::ofstream(unreadable, std::ios::binary) << mark(6, "-41.7", "theirs");
  ASSERT_TRUE(testsupport::MakeAnotherUsersFile(unreadable));
  const std::string pipe = data + "/import/pipe.ml";  // no writer: opening it would wait for one
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  // The expected reasons are built with strerror from the error numbers, so they follow the
  // wording of the C library on the machine that runs the test. The pipe has no such number; its
  // reason is a fixed text.
  struct Case {
    std::string file, said;
  } cases[] = {
      {data + "/import/missing.ml", "file " + data + "/import/missing.ml does not exist."},
      {unreadable, "file " + unreadable + " cannot be read: " + std::strerror(EACCES) + "."},
      {folder, "file " + folder + " cannot be read: " + std::strerror(EISDIR) + "."},
      {pipe, "file " + pipe + " cannot be read: not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    script.messages.clear();
    // keyClicks types into the field and does not replace what is there, so the path of the
    // previous case has to go first.
    main->edtMarksImport->clear();
    QTest::keyClicks(main->edtMarksImport, QString::fromStdString(c.file));
    {
      // These two objects last only for the click. They are destroyed in reverse order, so the
      // writer thread has been joined before asAnotherUser ends, and both are gone before the
      // messages are compared.
      testsupport::NoFileRights asAnotherUser;
      LateWriter freesAWaitingReader(c.file);
      QTest::mouseClick(main->btnMarksImport, Qt::LeftButton);
    }
    std::vector<std::string> said;
    for (const QString& m : script.messages) said.push_back(m.toStdString());
    // Comparing the whole list checks the wording and also that there was exactly one box, so an
    // added "Import complete" would fail here.
    EXPECT_EQ(said, std::vector<std::string>{c.said});
  }
  main->close();
}

// The marks page's files are in the suite's export and import folders; the export makes its folder
// on a data folder that has none yet, and the file it writes imports again.
TEST_F(QuaymasterWindows, MarksPageExportsAndImportsThroughTheSuitesFolders) {
  {
    // Puts one mark into the master through a separate module and disconnects it before the window
    // is shown. It is the "1 marks" that both the export and the import report later.
    TB3DDataModule m;
    m.SetDatabaseName(master);
    m.Connect();
    TMarkRecord r;
    r.MLType = 1;
    r.Lat = -41.5;
    r.Lon = 174.0;
    r.Desc = "reef";
    r.GroupKey = 1;
    r.Date = 45000.5;
    ASSERT_GT(m.InsertMarkLine(r), 0);
    m.Disconnect();
  }
  // A precondition of the test: only if the export folder is missing now does the file found after
  // the click prove that the export made the folder.
  ASSERT_FALSE(fs::exists(data + "/export"));
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  QTest::mouseClick(main->BitBtn2, Qt::LeftButton);
  ASSERT_EQ(main->pages->currentWidget(), main->tabMarks);
  EXPECT_EQ(main->edtMarksExport->text().toStdString(), data + "/export/markslines.ml");
  EXPECT_EQ(main->edtMarksImport->text().toStdString(), data + "/import/markslines.ml");
  QTest::mouseClick(main->btnExportMarks, Qt::LeftButton);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages.back(), "Export complete. 1 marks and 0 lines exported");
  ASSERT_TRUE(fs::is_regular_file(data + "/export/markslines.ml"));
  Shot(main.get(), "quaymaster-marks-exported");

  fs::create_directories(data + "/import");
  // copy_file without options fails if the target exists, so this also relies on the import folder
  // holding no marks file yet. The file is later overwritten with text that is no marks file.
  fs::copy_file(data + "/export/markslines.ml", data + "/import/markslines.ml");
  QTest::mouseClick(main->btnMarksImport, Qt::LeftButton);
  // The messages are not cleared in this test, so the expected size goes up by one with each
  // click: 1 after the export, 2 after the import, 3 after the bad file.
  ASSERT_EQ(script.messages.size(), 2u);
  EXPECT_EQ(script.messages.back(), "Import complete. 1 marks and 0 lines imported");

  // A file of no marks at all: the lines not read are said, and no import is called complete.
  std::ofstream(data + "/import/markslines.ml", std::ios::trunc) << "PK\x03\x04 not a marks file\nsecond line\n";
  QTest::mouseClick(main->btnMarksImport, Qt::LeftButton);
  ASSERT_EQ(script.messages.size(), 3u);
  // Both written lines are refused, hence "2 lines". As the click added just this one box, no
  // "Import complete" was shown.
  EXPECT_TRUE(script.messages.back().startsWith(
      QString::fromStdString("2 lines of " + data + "/import/markslines.ml were not imported:")))
      << script.messages.back().toStdString();
  main->close();
}

// Tools, "On-Screen Keyboard": with no keyboard program a warning box says so; an installed one
// starts; one that ends with an error is told with its reason, however long it took to end.
TEST_F(QuaymasterWindows, OnScreenKeyboardStartsTheKeyboardOrSaysNoneIsInstalled) {
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  testsupport::KeyboardPath path;
  MessageBoxesSeen boxes(4, "quaymaster-keyboard-box");
  main->mnuOnScreenKeyboard1->trigger();
  EXPECT_EQ(boxes.texts, QStringList{components::kNoKeyboardText});
  EXPECT_EQ(boxes.icons, QList{QMessageBox::Warning});

  path.InstallStandIn();
  main->mnuOnScreenKeyboard1->trigger();
  EXPECT_TRUE(path.StandInStarted(std::chrono::seconds(20), [] { QApplication::processEvents(); }));
  EXPECT_EQ(boxes.texts.size(), 1);  // no second box

  // One that ends at once with an error: a warning box with its reason.
  const QString failed = QString(components::kKeyboardFailedText).arg("onboard", path.kFailingReason);
  path.InstallFailingStandIn();
  main->mnuOnScreenKeyboard1->trigger();
  // A keyboard that fails does so in its own process after the menu action has returned. The box
  // can therefore come only while events are processed, which qWaitFor does for up to 20 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 2; }, 20000));
  // The lists collect boxes over the whole test, so each check repeats the earlier entries. The
  // extra parentheses are needed because the preprocessor would otherwise take the commas inside
  // the braces for separators of macro arguments.
  EXPECT_EQ(boxes.texts, (QStringList{components::kNoKeyboardText, failed}));
  EXPECT_EQ(boxes.icons, (QList{QMessageBox::Warning, QMessageBox::Warning}));

  // One that takes 3 s to fail, as onboard without a session bus on a busy computer: the window
  // goes on meanwhile, and the box comes when it has ended.
  path.InstallFailingStandIn(3);
  ASSERT_TRUE(testsupport::ChooseFromMenuBar(main->menuBar(), "Tools", "On-Screen Keyboard"));
  EXPECT_TRUE(main->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 3; }, 20000));
  EXPECT_EQ(boxes.texts, (QStringList{components::kNoKeyboardText, failed, failed}));
  EXPECT_EQ(boxes.icons, (QList{QMessageBox::Warning, QMessageBox::Warning, QMessageBox::Warning}));
  main->close();
}

TEST_F(QuaymasterWindows, ToolsAndHelpMenusOpenTheFileUtilityAndTheAboutBox) {
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  const std::string in = data + "/a.xyz", out = root + "/copies";
  std::ofstream(in) << "174.5 -41.2 12.5\n";
  ModalAnswers modal;
  // The handler is registered before the menu action is triggered, since trigger() comes back only
  // after the dialog is closed. It must therefore close the dialog itself, here with btnExit.
  modal.Then<TdlgFileCopy>([&](TdlgFileCopy& dlg) {
    dlg.edtInput->setText(QString::fromStdString(in));
    dlg.edtOutput->setText(QString::fromStdString(out));
    script.answers = {true};  // make the missing output folder
    QTest::mouseClick(dlg.btnCopy, Qt::LeftButton);
    Shot(&dlg, "quaymaster-file-utility");
    QTest::mouseClick(dlg.btnExit, Qt::LeftButton);
  });
  main->FileUtility1->trigger();
  // Zero pending handlers proves that the dialog appeared and the handler ran. Without this check
  // a dialog that never opened would skip the steps inside the handler unnoticed.
  EXPECT_EQ(modal.Pending(), 0u);
  ASSERT_FALSE(script.messages.empty());
  EXPECT_EQ(script.messages.back(), "Copy complete");
  // The copy must have the same bytes as the input, and the input must still be there: the utility
  // copies and does not move.
  EXPECT_EQ(exchange::ReadWholeFile(out + "/a.xyz"), "174.5 -41.2 12.5\n");
  EXPECT_TRUE(fs::exists(in));

  // The about box names the program by its window's caption; the office has no disclaimer.
  modal.Then<TdlgORVAboutBox>([&](TdlgORVAboutBox& box) {
    EXPECT_EQ(box.windowTitle(), "About " + main->windowTitle());
    EXPECT_EQ(box.lblProductName->text(), main->windowTitle());
    // Must be asked inside the handler, while the box is up. isVisible() is false for any child of
    // a hidden window, so after closing the check would pass whatever the button's state.
    EXPECT_FALSE(box.btnDISCLAIMER->isVisible());
    EXPECT_TRUE(box.lblName->text().endsWith("   CC4242")) << box.lblName->text().toStdString();
    Shot(&box, "quaymaster-about");
    QTest::mouseClick(box.OKButton, Qt::LeftButton);
  });
  main->About2->trigger();
  EXPECT_EQ(modal.Pending(), 0u);
  main->close();
}

TEST_F(QuaymasterWindows, HelpMenuOpensTheInstalledContentsOrSaysTheyAreMissing) {
  ASSERT_TRUE(testsupport::InstallComponent(root));  // the registry's InstallPath
  // Has to exist before the Help item is chosen, as it collects the pages opened from then on.
  // Take() hands over what was collected, and the second call below must find nothing new.
  testsupport::OpenedPages opened;
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  const std::string page = root + "/help/quaymaster/index.html";
  // The page names every menu item the window shows, and none it does not.
  EXPECT_EQ(testsupport::MenuItemsNotShown(page, main->menuBar()), std::vector<std::string>{});
  EXPECT_EQ(testsupport::MenuItemsNotOnPage(page, main->menuBar()), std::vector<std::string>{});
  ASSERT_TRUE(testsupport::ChooseFromMenuBar(main->menuBar(), "Help", "Help"));
  const auto pages = opened.Take();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].path, page);
  EXPECT_EQ(pages[0].title, "Quay Master");
  EXPECT_TRUE(script.messages.empty());

  // Removes the folder while the window stays open. The same menu item must now open nothing and
  // name the missing page in a single box, so the check for the page has to be made at each choice
  // and not once at the start.
  fs::remove_all(root + "/help/quaymaster");
  ASSERT_TRUE(testsupport::ChooseFromMenuBar(main->menuBar(), "Help", "Help"));
  EXPECT_TRUE(opened.Take().empty());
  EXPECT_EQ(script.messages, (std::vector<QString>{QString::fromStdString("The help pages are not installed: " + page)}));
  main->close();
}

// Runs the fixture with dualMode 0 in place of the DualMode 1 that the other tests start from. The
// value is assigned before the base SetUp is called; assigned afterwards it would come too late
// for anything that set-up does with it.
class QuaymasterDeepSea : public QuaymasterWindows {
 protected:
  void SetUp() override {
    dualMode = 0;
    QuaymasterWindows::SetUp();
  }
};
TEST_F(QuaymasterDeepSea, DualModeZeroIsDeepSea) {
  EXPECT_FALSE(state.inshore);
  // The coder is at level 9 in deep-sea mode, while the tests that write inshore depths construct
  // their coder with 15.
  EXPECT_EQ(state.coder->Level(), 9);
  exportD->show();
  EXPECT_TRUE(exportD->rbnDeepsea->isChecked());
  exportD->close();
}

TEST_F(QuaymasterWindows, StartWithoutADatabaseSaysSoOnce) {
  // The master is removed before the first show because the window opens it while being shown. The
  // failure must give one box, not one for each later use of the database, and the progress window
  // must not stay up.
  fs::remove(master);
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_TRUE(script.messages[0].startsWith("Error starting Quay Master. "));
  EXPECT_FALSE(progress->isVisible());
  main->close();
}

TEST_F(QuaymasterWindows, CollectionCopy) {
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  const std::string safe = data + "/DatabaseSafe";
  const std::string vessel = Build("version_09.sql", "vessel.fdb");
  // The bytes are kept from before the copy so that the source can be compared afterwards. The
  // upgrade must work on the copy alone.
  const std::string original = exchange::ReadWholeFile(vessel);
  main->ShowPage(main->tabImportDB);
  main->edtDB->setText(QString::fromStdString(vessel));

  // An old database is copied in, upgraded with its stages shown, the source untouched.
  QTest::mouseClick(main->btnCopyDB, Qt::LeftButton);
  EXPECT_EQ(main->lblMessage->text(), "Copy Complete.");
  EXPECT_TRUE(script.messages.empty()) << script.messages.front().toStdString();
  // The label keeps its last text after the work is done, which lets the test see that the stages
  // reached the window. The spelling is that of the program's text and must match it.
  EXPECT_EQ(progress->pbarlbl->text(), "Upgrading dabatase..please wait");  // the stages went to the window
  {
    // The copy is opened with a module of its own, because dm must be back on the master by then,
    // as the checks below require.
    TB3DDataModule copy;
    copy.SetDatabaseName(safe + "/vessel.fdb");
    copy.Connect();
    EXPECT_EQ(copy.StoredVersion(), TB3DDataModule::LatestVersion);
  }
  EXPECT_EQ(exchange::ReadWholeFile(vessel), original);
  EXPECT_EQ(dm.DatabaseName(), master);  // the module is back on the master
  EXPECT_TRUE(dm.Connected());
  Shot(main.get(), "quaymaster-collection-copied");

  // Same name again: No to renaming, No to replacing: nothing copied.
  const auto before = fs::last_write_time(safe + "/vessel.fdb");
  script.answers = {false, false};
  QTest::mouseClick(main->btnCopyDB, Qt::LeftButton);
  // The questions are never cleared in this test, so a total of two also shows that the first
  // copy, into a folder without that name, asked nothing.
  EXPECT_EQ(script.questions.size(), 2u);
  EXPECT_EQ(fs::last_write_time(safe + "/vessel.fdb"), before);

  // A new name must be one plain file name in the folder.
  struct Case {
    QString name;
    bool existsAfter;
    const char* message;
  } cases[] = {
      {"../x.fdb", false, "not a plain file name"},
      {"sub/x.fdb", false, "not a plain file name"},
      {"vessel.fdb", true, "file already exists"},  // the earlier copy, untouched
      {"renamed.fdb", true, nullptr},
  };
  for (const Case& c : cases) {
    script.messages.clear();
    script.answers = {true};
    script.inputs = {c.name};
    QTest::mouseClick(main->btnCopyDB, Qt::LeftButton);
    EXPECT_EQ(fs::exists(safe + "/" + c.name.toStdString()), c.existsAfter) << c.name.toStdString();
    if (c.message) {
      ASSERT_EQ(script.messages.size(), 1u);
      EXPECT_TRUE(script.messages[0].contains(c.message)) << script.messages[0].toStdString();
    }
  }
  // This is where "../x.fdb" would land: one level above DatabaseSafe, which is the data folder
  // itself.
  EXPECT_FALSE(fs::exists(data + "/x.fdb"));
  // Nothing but the copies in the folder: no temporary left.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(safe)) names.push_back(e.path().filename().string());
  // A directory is listed in no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"renamed.fdb", "vessel.fdb"}));

  // A copy never replaces a database another program holds.
  main->InUse = DatabaseInUse;
  {
    testsupport::PeerProcess holder({DB_ATTACH_HOLDER, safe + "/vessel.fdb"});
    // The holder is another process. Waiting for its "attached" line ensures that it really has
    // the database open before the copy is tried; without it the click could come first and
    // replace the file.
    ASSERT_EQ(holder.ReadLine(), "attached");
    script.messages.clear();
    script.answers = {false, true};  // not renamed, replaced
    // Cleared because "Copy Complete." from the earlier copies would still be there, and the empty
    // text is the evidence that no copy was begun.
    main->lblMessage->clear();
    QTest::mouseClick(main->btnCopyDB, Qt::LeftButton);
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].contains("is in use by another program")) << script.messages[0].toStdString();
    EXPECT_EQ(main->lblMessage->text(), "");  // no copy began
  }

  // A missing source is refused before anything.
  script.messages.clear();
  // No answers are prepared here: the source must be found missing before the window asks about
  // names or replacing.
  main->edtDB->setText(QString::fromStdString(root + "/none.fdb"));
  QTest::mouseClick(main->btnCopyDB, Qt::LeftButton);
  EXPECT_EQ(script.messages, (std::vector<QString>{"Please select a file to import."}));
  main->close();
}

TEST_F(QuaymasterWindows, StatisticsAndForcedWrites) {
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  const std::string bare = Build("", "bare.fdb");  // no SYSTEM table
  main->ShowPage(main->tabStats);
  main->edtDBStats->setText(QString::fromStdString(bare));
  QTest::mouseClick(main->btnReport, Qt::LeftButton);
  const QString text = main->mmoStats->toPlainText();
  // A database without the SYSTEM table is reported as version 0 and not as an error. The
  // "Lastest" spelling is the program's own text and has to match.
  EXPECT_TRUE(text.contains("Total # tables = 0")) << text.toStdString();
  EXPECT_TRUE(text.contains("Database version: 0")) << text.toStdString();
  EXPECT_TRUE(text.contains("Lastest version: 14")) << text.toStdString();
  // The report on another file uses the shared module, so it must end connected to the master
  // again, or the other pages would work on the wrong database.
  EXPECT_EQ(dm.DatabaseName(), master);
  EXPECT_TRUE(dm.Connected());

  // The master: forced writes off (set up so); on, then off again through the buttons.
  main->edtDBStats->setText(QString::fromStdString(master));
  QTest::mouseClick(main->btnReport, Qt::LeftButton);
  EXPECT_TRUE(main->mmoStats->toPlainText().contains("Database Forced Writes Off."));
  EXPECT_TRUE(main->mmoStats->toPlainText().contains("Database version: 14"));
  EXPECT_TRUE(main->mmoStats->toPlainText().contains("Total System tables = "));
  Shot(main.get(), "quaymaster-stats-report");
  // After a report the two buttons reflect what it found: with forced writes off, only the button
  // that turns them on can be pressed.
  ASSERT_TRUE(main->btnFWOn->isEnabled());
  EXPECT_FALSE(main->btnFWOff->isEnabled());
  QTest::mouseClick(main->btnFWOn, Qt::LeftButton);
  EXPECT_FALSE(main->btnFWOn->isEnabled());
  // A click on either button is confirmed by a fresh report, so the setting is read back from the
  // database and not taken from the state of the buttons.
  QTest::mouseClick(main->btnReport, Qt::LeftButton);
  EXPECT_TRUE(main->mmoStats->toPlainText().contains("Database Forced Writes On."));
  ASSERT_TRUE(main->btnFWOff->isEnabled());
  QTest::mouseClick(main->btnFWOff, Qt::LeftButton);
  QTest::mouseClick(main->btnReport, Qt::LeftButton);
  EXPECT_TRUE(main->mmoStats->toPlainText().contains("Database Forced Writes Off."));
  main->close();
}

TEST_F(QuaymasterWindows, BackupRestoreStartsTheWizardOnlyWhenInstalled) {
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  main->btnBkRestoreClick();  // no wizard installed: nothing, the window stays
  EXPECT_TRUE(main->isVisible());
  // A stand-in wizard that leaves a mark.
  fs::create_directories(root + "/bin");
  const std::string mark = root + "/started";
  {
    // The inner block closes the file before the script is started. That writes out the buffered
    // text, and Linux refuses to execute a file that is still open for writing.
    std::ofstream s(root + "/bin/vaultkeeper");
    s << "#!/bin/sh\ntouch '" << mark << "'\n";
  }
  // Replaces the permissions with read, write and execute for the owner; a file newly made by
  // ofstream has no execute bit and could not be started.
  fs::permissions(root + "/bin/vaultkeeper", fs::perms::owner_all);
  QTest::mouseClick(main->btnOptions, Qt::LeftButton);
  QTest::mouseClick(main->btnBkRestore, Qt::LeftButton);
  // The wizard is a separate process, so its mark appears some time after the click and has to be
  // waited for. The main window, by contrast, must already be gone when the mark is found.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(mark); }, std::chrono::seconds(60)));
  EXPECT_FALSE(main->isVisible());
}

TEST_F(QuaymasterWindows, VesselList) {
  const std::string list = data + "/boatIDs.txt";
  boats->show();
  EXPECT_TRUE(fs::exists(list));  // created at the first show
  // The steps run in order on one list, and namesAfter is the whole list after each, sorted by
  // name. Codes of 31 and 33 characters are refused and 32 accepted. The "edge blank" code is 32
  // long with its leading blank, but only 31 letters, and is refused too, so blanks at the ends do
  // not count. A refused edit leaves the old entry, whereas clearing the name removes the vessel.
  struct Step {
    const char* what;
    // A pointer to a member, so that a row can name a button of the class; it is combined with the
    // window object at the click.
    QPushButton* TBoatdb::*button;
    QString name, code;
    std::vector<bool> answers;
    std::vector<std::string> namesAfter;
    const char* message;
  } steps[] = {
      {"new", &TBoatdb::NewVesselBtn, "Comma, \"Quote\"", QString::fromStdString(kCode), {}, {"Comma, \"Quote\""}, nullptr},
      {"31 chars", &TBoatdb::NewVesselBtn, "Short", QString(31, 'A'), {}, {"Comma, \"Quote\""},
       "Length Benthora Code not correct(32 characters)"},
      {"33 chars", &TBoatdb::NewVesselBtn, "Long", QString(33, 'A'), {}, {"Comma, \"Quote\""},
       "Length Benthora Code not correct(32 characters)"},
      {"edge blank", &TBoatdb::NewVesselBtn, "Blank", " " + QString(31, 'A'), {}, {"Comma, \"Quote\""},
       "Length Benthora Code not correct(32 characters)"},
      {"second", &TBoatdb::NewVesselBtn, "Aurora", QString(32, 'B'), {}, {"Aurora", "Comma, \"Quote\""}, nullptr},
      {"edit bad code kept old", &TBoatdb::EditVesselBtn, "Aurora2", "x", {}, {"Aurora", "Comma, \"Quote\""},
       "Length Benthora Code not correct(32 characters)"},
      {"delete cancelled", &TBoatdb::DelVesselBtn, "", "", {false}, {"Aurora", "Comma, \"Quote\""}, nullptr},
      {"name cleared removes", &TBoatdb::EditVesselBtn, "", QString(32, 'B'), {}, {"Comma, \"Quote\""},
       "Name of boat missing"},
      {"third", &TBoatdb::NewVesselBtn, "Zeta", QString(32, 'C'), {}, {"Comma, \"Quote\"", "Zeta"}, nullptr},
      {"delete", &TBoatdb::DelVesselBtn, "", "", {true}, {"Zeta"}, nullptr},
  };
  for (const Step& s : steps) {
    script.messages.clear();
    script.answers = s.answers;
    // The dialog is modal: fill it and press OK once it shows.
    QTimer::singleShot(0, [&] {
      // An empty QString made from "" is not null, so the row that clears the name does type its
      // empty text. The delete rows have the same empty name and are kept out by the window title
      // instead.
      if (!s.name.isNull() && edit->windowTitle() != "Delete Vessel") {
        edit->edtShipname->setText(s.name);
        edit->edtMachineId->setText(s.code);
      }
      if (std::string(s.what) == "new") Shot(edit.get(), "quaymaster-vessel-dialog");
      QTest::mouseClick(edit->btnOk, Qt::LeftButton);
      // After a refused entry the dialog stays open. Cancelling it is what lets the pending button
      // click return; otherwise the test would hang.
      if (edit->isVisible()) QTest::mouseClick(edit->btnCancel, Qt::LeftButton);
    });
    // Edit and Delete act on the current vessel, so the list is first moved back to its start.
    // After "second" that is Aurora, which sorts before the other name; once Aurora is gone it is
    // the quoted name, so the last step leaves Zeta.
    if (s.button == &TBoatdb::DelVesselBtn || s.button == &TBoatdb::EditVesselBtn) {
      // Act on the first vessel of the list.
      while (boats->btnPrior->isEnabled()) QTest::mouseClick(boats->btnPrior, Qt::LeftButton);
    }
    QTest::mouseClick(boats.get()->*(s.button), Qt::LeftButton);
    std::vector<std::string> names;
    for (const auto& v : vessels.Vessels()) names.push_back(v.Shipname);
    EXPECT_EQ(names, s.namesAfter) << s.what;
    if (s.message) {
      EXPECT_EQ(script.messages, (std::vector<QString>{s.message})) << s.what;
    } else {
      EXPECT_TRUE(script.messages.empty()) << s.what;
    }
  }
  Shot(boats.get(), "quaymaster-vessel-list");
  QTest::mouseClick(boats->Button4, Qt::LeftButton);
  // Button4 is what closes the round: the list is loaded again from the file and must hold the one
  // vessel left with its full code.
  const auto saved = boatlist::Load(list);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Shipname, "Zeta");
  EXPECT_EQ(saved[0].MachineId, std::string(32, 'C'));
}

TEST_F(QuaymasterWindows, EmptyVesselListSavesTheNineLines) {
  boats->show();
  QTest::mouseClick(boats->Button4, Qt::LeftButton);
  EXPECT_EQ(exchange::ReadWholeFile(data + "/boatIDs.txt"), boatlist::Encode({}));
  // The export window opens the list and never writes it.
  boatlist::Save(data + "/boatIDs.txt", {{"Only", kCode, ""}});
  // The write time is taken after the list was prepared. If closing the export window saved the
  // list, even with equal content, the time could change.
  const auto before = fs::last_write_time(data + "/boatIDs.txt");
  exportD->show();
  EXPECT_EQ(vessels.Vessels().size(), 1u);
  exportD->close();
  EXPECT_EQ(fs::last_write_time(data + "/boatIDs.txt"), before);
}

TEST_F(QuaymasterWindows, ExportKinds) {
  exportD->show();
  // Needed for the visibility checks further down: a child widget counts as visible only while its
  // window is shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exportD.get()));
  EXPECT_EQ(exportD->edtExportFromDB->text().toStdString(), master);
  EXPECT_EQ(exportD->edtExportData->text().toStdString(), data + "/export/QMExport.qm");
  EXPECT_EQ(exportD->edtXYZFile->text().toStdString(), data + "/export/Export.txt");
  EXPECT_TRUE(exportD->chkExportD->isChecked());
  EXPECT_FALSE(exportD->chkExportH->isChecked());
  EXPECT_EQ(exportD->west.hemisphere->currentText(), "W");
  EXPECT_EQ(exportD->east.hemisphere->currentText(), "E");
  EXPECT_TRUE(exportD->rbnInshore->isChecked());
  Shot(exportD.get(), "quaymaster-export");

  // One row for each export kind, holding the radio button and the expected state of the controls
  // it governs. The last two fields are the texts of steps 3 and 6, where "N/A" goes with the
  // kinds that are not made for one boat.
  struct Kind {
    QRadioButton* TExportD::*radio;
    bool boxes, sign, area, allowOn;
    QLineEdit* TExportD::*target;
    const char* step3;
    const char* step6;
  } kinds[] = {
      {&TExportD::rbnExportQMData, true, false, true, true, &TExportD::edtExportData,
       "3. Select the boat you want to create the data for", "6. Enter the coordinates of the area you wish to export"},
      {&TExportD::rbnBD, true, false, true, false, &TExportD::edtExportBD, "3. N/A",
       "6. Enter the coordinates of the area you wish to export"},
      {&TExportD::rbnXYZ, false, true, true, false, &TExportD::edtXYZFile, "3. N/A",
       "6. Enter the coordinates of the area you wish to export"},
  };
  for (const Kind& k : kinds) {
    QTest::mouseClick(exportD.get()->*(k.radio), Qt::LeftButton);
    const std::string what = (exportD.get()->*(k.radio))->text().toStdString();
    EXPECT_EQ(exportD->chkExportD->isEnabled(), k.boxes) << what;
    EXPECT_EQ(exportD->chkExportH->isEnabled(), k.boxes) << what;
    EXPECT_EQ(exportD->rbnXYZNegative->isEnabled(), k.sign) << what;
    EXPECT_EQ(exportD->north.degrees->isEnabled(), k.area) << what;
    EXPECT_EQ(exportD->chkAllow->isEnabled(), k.allowOn) << what;
    // Exactly one of the four file fields may be enabled for each kind. edtExportDir is no row's
    // target, so it must stay disabled in all three.
    for (QLineEdit* e : {exportD->edtExportDir, exportD->edtExportData, exportD->edtExportBD, exportD->edtXYZFile})
      EXPECT_EQ(e->isEnabled(), e == exportD.get()->*(k.target)) << what << " " << e->objectName().toStdString();
    EXPECT_EQ(exportD->lblStep3->text().toStdString(), k.step3) << what;
    EXPECT_EQ(exportD->lblStep6->text().toStdString(), k.step6) << what;
  }
  // Allow-all hides the vessel grid.
  QTest::mouseClick(exportD->rbnExportQMData, Qt::LeftButton);
  exportD->chkAllow->setChecked(true);
  EXPECT_FALSE(exportD->DBGrid1->isVisible());
  QTest::mouseClick(exportD->rbnBD, Qt::LeftButton);
  // Choosing a kind without the allow-all option has to clear the box as well as disable it, or
  // the vessel grid would stay hidden.
  EXPECT_FALSE(exportD->chkAllow->isChecked());
  EXPECT_TRUE(exportD->DBGrid1->isVisible());
  // Without the file-work routine no vessel database is offered.
  EXPECT_FALSE(exportD->rbnNew->isEnabled());
  // The profile keys follow the boxes.
  QTest::mouseClick(exportD->chkExportH, Qt::LeftButton);
  // The box starts unchecked, as seen above, so one click turns it on. The default passed here is
  // false, so a true result can only come from a stored value.
  EXPECT_TRUE(uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("QM_ExportHard", "b", false)));
  exportD->close();
}

TEST_F(QuaymasterWindows, FleetFileThroughTheWindow) {
  {
    TB3DDataModule w;
    w.SetDatabaseName(master);
    w.Connect();
    w.SetTableKind("I");
    TPeanoDataBase c(15);
    double x, y;
    // Longitude is the first argument despite the name. The point at 5.5° E, 55.5° N lies inside
    // the area of 5 to 6° E and 55 to 56° N entered below, which gives the export a cell to write.
    Mercator::LatLongToEqualArea(5.5, 55.5, x, y);
    std::string table;
    // Returns the cell and also fills table with the name of the table it belongs to; both are
    // needed for WriteDepth, which reports success through ok.
    const int cell = c.GetBathCell(table, x, y);
    bool ok = false;
    w.WriteDepth(table, cell, 123, 2, 4242, true, ok);
    ASSERT_TRUE(ok);
  }
  boatlist::Save(data + "/boatIDs.txt", {{"Morning Star", kCode, ""}});
  exportD->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exportD.get()));
  // No kind chosen, then the defaults W/E refused, then an area east of 0.
  script.messages.clear();
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  EXPECT_EQ(script.messages, (std::vector<QString>{"Please select export option first"}));
  QTest::mouseClick(exportD->rbnExportQMData, Qt::LeftButton);
  script.messages.clear();
  // One Yes for the question asked before the export starts. The untouched edges run from W to E,
  // so the area crosses zero longitude and is refused even after that Yes.
  script.answers = {true};
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_TRUE(script.messages[0].startsWith("Selected area crosses the zero longitude"));
  exportD->west.degrees->setValue(5);
  exportD->west.hemisphere->setCurrentText("E");
  exportD->east.degrees->setValue(6);
  exportD->north.degrees->setValue(56);
  exportD->south.degrees->setValue(55);
  // A favourite of this area, saved once only.
  script.inputs = {QString("North Sea"), QString("North Sea")};
  QTest::mouseClick(exportD->btnSave, Qt::LeftButton);
  script.messages.clear();
  QTest::mouseClick(exportD->btnSave, Qt::LeftButton);
  EXPECT_EQ(script.messages, (std::vector<QString>{"Favourite name already exists"}));
  script.messages.clear();
  script.answers = {true};
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_TRUE(script.messages[0].contains("can now be taken to the boat named: Morning Star"))
      << script.messages[0].toStdString();
  areafile::Reader rd(data + "/export/QMExport.qm");
  EXPECT_EQ(rd.header().vesselCode, kCode);
  // The company code is written with five digits: 4242 becomes "04242".
  EXPECT_EQ(rd.header().companyCode, "04242");
  // The data-sharing kind waits for the export password: refused until then.
  QTest::mouseClick(exportD->rbnBD, Qt::LeftButton);
  script.messages.clear();
  script.answers = {true};
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  EXPECT_EQ(script.messages, (std::vector<QString>{"Password Incorrect"}));
  EXPECT_FALSE(fs::exists(data + "/export/Export.bd"));
  // The favourite fills the edits back.
  exportD->north.degrees->setValue(0);
  QTest::mouseClick(exportD->btnLoad, Qt::LeftButton);
  EXPECT_EQ(exportD->north.degrees->value(), 56);
  EXPECT_EQ(exportD->west.hemisphere->currentText(), "E");
  QTest::mouseClick(exportD->btnDelete, Qt::LeftButton);
  EXPECT_EQ(exportD->cbxFav->count(), 0);
  exportD->close();
}

// Minimises the window and restores it through its window state, as the window system would.
static void MinimiseAndRestore(QWidget* w) {
  // Only the minimised bit is set and later cleared, so other bits such as maximised survive.
  // Events are processed after each change so that the window handles being minimised before it is
  // restored.
  w->setWindowState(w->windowState() | Qt::WindowMinimized);
  QApplication::processEvents();
  w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  QApplication::processEvents();
}

// A restored window can receive a show event just as a newly opened one does. The window must tell
// the two apart: resetting on each show would lose the user's choices, and never resetting would
// carry them into the next opening.
TEST_F(QuaymasterWindows, ExportChoicesOutliveARestoreAndAConfirmationButNotAReopening) {
  boatlist::Save(data + "/boatIDs.txt", {{"Morning Star", kCode, ""}, {"Evening Star", std::string(32, 'E'), ""}});
  exportD->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exportD.get()));
  QTest::mouseClick(exportD->rbnExportQMData, Qt::LeftButton);
  exportD->west.degrees->setValue(5);
  exportD->west.hemisphere->setCurrentText("E");
  exportD->edtExportData->setText("/elsewhere/area.qm");
  // Mouse events of an item view go to its viewport, and visualRect gives its result in viewport
  // coordinates, so the click lands on the second row. Two vessels are saved above so that the
  // choice differs from the first row.
  QTest::mouseClick(exportD->DBGrid1->viewport(), Qt::LeftButton, {},
                    exportD->DBGrid1->visualRect(exportD->DBGrid1->model()->index(1, 0)).center());
  ASSERT_EQ(exportD->DBGrid1->currentIndex().row(), 1);
  auto expectKept = [&](const char* when) {
    EXPECT_TRUE(exportD->rbnExportQMData->isChecked()) << when;
    EXPECT_EQ(exportD->west.degrees->value(), 5) << when;
    EXPECT_EQ(exportD->west.hemisphere->currentText().toStdString(), "E") << when;
    EXPECT_EQ(exportD->edtExportData->text().toStdString(), "/elsewhere/area.qm") << when;
    EXPECT_EQ(exportD->DBGrid1->currentIndex().row(), 1) << when;
  };
  MinimiseAndRestore(exportD.get());
  expectKept("after a restore");

  // Minimised and restored while the long-work question is open over it; the question is declined.
  dialogs.Question = [&](const QString& text, const QString&) {
    QMessageBox box(QMessageBox::Question, "Confirm", text, QMessageBox::Yes | QMessageBox::Cancel, exportD.get());
    // The timer fires inside exec(). Giving the box as context object means the call is dropped if
    // the box is gone by then.
    QTimer::singleShot(0, &box, [&] {
      MinimiseAndRestore(exportD.get());
      box.button(QMessageBox::Cancel)->click();
    });
    return box.exec() == QMessageBox::Yes;
  };
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  expectKept("after a restore under the question");

  // Opened anew, the window starts from its defaults.
  exportD->close();
  exportD->show();
  EXPECT_FALSE(exportD->rbnExportQMData->isChecked());
  EXPECT_EQ(exportD->west.degrees->value(), 0);
  EXPECT_EQ(exportD->edtExportData->text().toStdString(), data + "/export/QMExport.qm");
  exportD->close();
}

TEST_F(QuaymasterWindows, AreaSelectorFillsTheExportArea) {
  ASSERT_TRUE(testsupport::InstallComponent(root, "worldmap"));
  exportD->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exportD.get()));
  QTest::mouseClick(exportD->rbnXYZ, Qt::LeftButton);
  ASSERT_TRUE(exportD->btnChart->isEnabled());
  // A box from about 21° E round to 40° W, and from the north across the equator.
  QStringList chosen;
  ModalAnswers modal;
  modal.Then<TdlgAreaSelect>([&](TdlgAreaSelect& dlg) {
    QTest::mousePress(dlg.Image321, Qt::LeftButton, {}, QPoint(20, 40));
    // The movement is sent as an event of its own so that it carries the left button as held down,
    // with no button as its cause, which is what a widget receives during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 130), dlg.Image321->mapToGlobal(QPointF(300, 130)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.Image321, &move);
    QTest::mouseRelease(dlg.Image321, Qt::LeftButton, {}, QPoint(300, 130));
    // The edges are read before Select is clicked, while the dialog still exists, and are compared
    // with the export window after it has closed.
    chosen = {dlg.LonWest->text(), dlg.LonEast->text(), dlg.LatNorth->text(), dlg.LatSouth->text()};
    QTest::mouseClick(dlg.btnSelect, Qt::LeftButton);
  });
  QTest::mouseClick(exportD->btnChart, Qt::LeftButton);
  ASSERT_EQ(modal.Pending(), 0u);
  ASSERT_EQ(chosen.size(), 4);
  // The order west, east, north, south must match that of chosen and hemispheres, as the loop uses
  // one index for all three.
  const TExportD::TEdgeControls* edges[] = {&exportD->west, &exportD->east, &exportD->north, &exportD->south};
  const char* hemispheres[] = {"E", "W", "N", "S"};
  for (int i = 0; i < 4; ++i) {
    const double v = chosen[i].toDouble();
    // The window splits a signed value into degrees, minutes and a hemisphere: -40.5 becomes 40,
    // 30 and "W", and 40 + 30 / 60 gives 40.5 again. The tolerance is a hundredth of a minute,
    // expressed in degrees.
    EXPECT_NEAR(edges[i]->degrees->value() + edges[i]->minutes->value() / 60, std::abs(v), 0.01 / 60) << i;
    EXPECT_EQ(edges[i]->hemisphere->currentText().toStdString(), hemispheres[i]) << chosen[i].toStdString();
  }
  // Cancel leaves the edges as they are.
  exportD->north.degrees->setValue(12);
  modal.Then<TdlgAreaSelect>([&](TdlgAreaSelect& dlg) { QTest::mouseClick(dlg.btnCancel, Qt::LeftButton); });
  QTest::mouseClick(exportD->btnChart, Qt::LeftButton);
  EXPECT_EQ(modal.Pending(), 0u);
  EXPECT_EQ(exportD->north.degrees->value(), 12);
  exportD->close();
}

// A drag past the right edge of the world map (0° to 360°) ends the area at the meridian, reached
// from the west: the east edge reads 0° 0.00' W and the export takes the cells up to it.
TEST_F(QuaymasterWindows, AreaSelectorDragPastTheRightEdgeEndsTheAreaAtTheMeridian) {
  ASSERT_TRUE(testsupport::InstallComponent(root, "worldmap"));
  exportD->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exportD.get()));
  QTest::mouseClick(exportD->rbnExportQMData, Qt::LeftButton);
  // A simulated click goes to the centre of a widget by default, which on a wide check box can be
  // beyond its indicator and text. Five pixels from the left edge hits the indicator.
  QTest::mouseClick(exportD->chkAllow, Qt::LeftButton, {}, QPoint(5, exportD->chkAllow->height() / 2));
  ASSERT_TRUE(exportD->chkAllow->isChecked());
  QStringList chosen;
  ModalAnswers modal;
  modal.Then<TdlgAreaSelect>([&](TdlgAreaSelect& dlg) {
    // The drag ends 20 pixels beyond the right edge of the image. Both the move and the release
    // use that point, so the selector has to limit it itself.
    const QPoint from(300, 40), past(dlg.Image321->width() + 20, 130);
    QTest::mousePress(dlg.Image321, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(past), dlg.Image321->mapToGlobal(QPointF(past)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.Image321, &move);
    QTest::mouseRelease(dlg.Image321, Qt::LeftButton, {}, past);
    chosen = {dlg.LonWest->text(), dlg.LonEast->text(), dlg.LatNorth->text(), dlg.LatSouth->text()};
    QTest::mouseClick(dlg.btnSelect, Qt::LeftButton);
  });
  QTest::mouseClick(exportD->btnChart, Qt::LeftButton);
  ASSERT_EQ(modal.Pending(), 0u);
  ASSERT_EQ(chosen.size(), 4);
  EXPECT_EQ(chosen[1], "0.0000");
  EXPECT_EQ(exportD->east.degrees->value(), 0);
  EXPECT_EQ(exportD->east.minutes->value(), 0);
  // The hemisphere decides the case: with "W" on both edges the area stays west of the meridian,
  // while 0° E would be an area from W to E, the kind the export refuses as crossing zero
  // longitude.
  EXPECT_EQ(exportD->east.hemisphere->currentText(), "W");
  EXPECT_EQ(exportD->west.hemisphere->currentText(), "W");

  // A cell half a degree west of the meridian, inside the chosen latitudes.
  const double lat = (chosen[2].toDouble() + chosen[3].toDouble()) / 2;
  {
    TB3DDataModule w;
    w.SetDatabaseName(master);
    w.Connect();
    w.SetTableKind("I");
    TPeanoDataBase c(15);
    double x, y;
    Mercator::LatLongToEqualArea(-0.5, lat, x, y);
    std::string table;
    const int cell = c.GetBathCell(table, x, y);
    bool ok = false;
    w.WriteDepth(table, cell, 123, 2, 4242, true, ok);
    ASSERT_TRUE(ok);
  }
  script.messages.clear();
  script.answers = {true};
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_NE(script.messages[0], "Please check longitude coordinates");
  areafile::Reader rd(data + "/export/QMExport.qm");
  areafile::Record r;
  areafile::Section section;
  // One cell was written near the meridian, so the file must hold one record. None would mean that
  // the area was exported as empty or ended short of the cell.
  int cells = 0;
  while (rd.Next(r, section)) ++cells;
  EXPECT_EQ(cells, 1) << script.messages[0].toStdString();
  exportD->close();
}

TEST_F(QuaymasterWindows, VesselListKeepsANewVesselThroughARestore) {
  const std::string list = data + "/boatIDs.txt";
  boats->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(boats.get()));
  // Queued first, as the click on the New button does not return until the vessel dialog has been
  // closed by this code.
  QTimer::singleShot(0, [&] {
    edit->edtShipname->setText("Aurora");
    edit->edtMachineId->setText(QString(32, 'B'));
    QTest::mouseClick(edit->btnOk, Qt::LeftButton);
  });
  QTest::mouseClick(boats->NewVesselBtn, Qt::LeftButton);
  ASSERT_EQ(vessels.Vessels().size(), 1u);
  MinimiseAndRestore(boats.get());
  // Had the restore loaded the list from its file again, a vessel held only in memory would be
  // lost. It must still be in the list and in the name field, and must reach the file when Button4
  // is pressed.
  ASSERT_EQ(vessels.Vessels().size(), 1u);
  EXPECT_EQ(boats->ShipnameDBEdit->text().toStdString(), "Aurora");
  QTest::mouseClick(boats->Button4, Qt::LeftButton);
  const auto saved = boatlist::Load(list);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Shipname, "Aurora");
}
