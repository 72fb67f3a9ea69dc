/*
 * Drives the import, partner-code and password windows, and the palette steps of the export
 * window, through clicks and typing, and checks the message texts, the files and the master
 * database afterwards. Calls that open a modal window block the test, so timers answer them:
 * PasswordScript for the password dialog, ModalAnswers for the others, while DialogScript hands
 * out the yes/no answers in order. Answers must therefore be queued before the click that needs
 * them. Several tests run an import twice on the same database, so their later counts build on the
 * earlier run.
 */
#include <QElapsedTimer>
#include <QMessageBox>

#include "Common/exchange/PartnerCodes.h"
#include "Common/exchange/TripFile.h"
#include "Common/forms/RoxAnnImport.h"
#include "Common/forms/Select2DPalettes.h"
#include "QuaymasterFixture.h"
#include "officedb/core/ExportGate.h"
#include "officedb/forms/ImportForms.h"

namespace {

// Answers the password dialog whenever it shows: the text typed, then OK (true) or Cancel.
struct PasswordScript {
  // Used from the front, one for each time the dialog is answered. With none left the dialog is
  // not touched and stays open, so a test must queue an answer for every prompt it causes.
  std::vector<std::pair<QString, bool>> answers;
  std::vector<QString> prompts;
  QTimer timer;
  // The timer's handler keeps the plain dialog pointer, so the timer must be stopped before the
  // dialog is destroyed.
  void Attach(TfrmPassword* dialog) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, dialog] {
      if (!dialog->isVisible() || answers.empty()) return;
      // The answer is copied and removed before the typing and the click, so a tick that comes in
      // while those are handled cannot use it a second time.
      auto [text, ok] = answers.front();
      answers.erase(answers.begin());
      // The suffix records whether the extra message label was showing, which lets a test tell the
      // new-password prompt from a plain request.
      prompts.push_back(dialog->lblLabel->text() + (dialog->lblMsg->isVisible() ? " +note" : ""));
      dialog->txtPassword->clear();
      QTest::keyClicks(dialog->txtPassword, text);
      QTest::mouseClick(ok ? dialog->btnOk : dialog->btnCancel, Qt::LeftButton);
    });
    timer.start();
  }
};

}  // namespace

// The base fixture plus the three exchange windows, connected to the main window. The base SetUp
// has to run first because the constructors take its state, dialogs and main window; TearDown goes
// the other way round.
class ImportWindows : public QuaymasterWindows {
 protected:
  void SetUp() override {
    QuaymasterWindows::SetUp();
    import = std::make_unique<TfrmImport>(dm, state, dialogs, main.get());
    partners = std::make_unique<TfrmPartners>(state, dialogs, main.get());
    password = std::make_unique<TfrmPassword>(dialogs, main.get());
    // The main window gets plain pointers; the fixture stays the owner and destroys these windows
    // while the main window still exists.
    main->SetExchangeWindows(import.get(), partners.get(), password.get());
    // The export window asks through the main window, so both go through the same password check.
    exportD->AskExportPassword = [this] { return main->AskExportPassword(); };
    import->FileWork = [](const std::string&, const std::function<std::string()>& work) { return work(); };
    pw.Attach(password.get());
  }
  void TearDown() override {
    // Stopped first, since a later tick would use the dialog that the next line destroys.
    pw.timer.stop();
    password.reset();
    partners.reset();
    import.reset();
    QuaymasterWindows::TearDown();
  }
  // "a|b" of the two columns of every row of the tables whose names start with `prefix`.
  std::vector<std::string> TableRows(const std::string& prefix, const std::string& columns) {
    // Stays empty both when no table matches the prefix and when the matching tables have no rows;
    // the callers treat the two alike.
    std::vector<std::string> rows;
    // A separate attachment with its own transaction, so the rows seen are those the windows have
    // committed, not work still pending in dm.
    benthora::fb::Attachment db;
    db.Open(master);
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    tr.Start();
    // Firebird pads names in its system tables with blanks, hence the trim. The prefix goes into
    // the SQL text as it stands, so it must not contain a quote.
    q.SetSQL("select trim(rdb$relation_name) from rdb$relations where rdb$relation_name starting with '" + prefix + "'");
    std::vector<std::string> tables;
    // The names are collected before any table is read, because the same query object is given new
    // SQL for each table and would lose its place in this list.
    for (q.Execute(); !q.Eof(); q.Next()) tables.push_back(q.AsString(0));
    q.Close();
    for (const auto& t : tables) {
      q.SetSQL("select " + columns + " from " + t);
      // Only the first two columns are read, so a pair such as 2000 and 600 becomes "2000|600".
      for (q.Execute(); !q.Eof(); q.Next()) rows.push_back(q.AsString(0) + "|" + q.AsString(1));
      q.Close();
    }
    tr.Commit();
    return rows;
  }
  std::vector<std::string> DepthRows() { return TableRows("BATHI", "pcode, icount"); }
  std::vector<std::string> RHRows() { return TableRows("ROUGH", "rough, hard"); }
  std::unique_ptr<TfrmImport> import;
  std::unique_ptr<TfrmPartners> partners;
  std::unique_ptr<TfrmPassword> password;
  PasswordScript pw;
};

TEST_F(ImportWindows, PasswordDialogRules) {
  // The six-character minimum is counted without the outer blanks: "  abc  " is seven characters
  // as typed but three after trimming, so it is refused, while "   abcdef" passes. The empty text
  // passes as well, and means that no password is wanted.
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {{"", true}, {"abcde", false}, {"abcdef", true}, {"   abcdef", true}, {"  abc  ", false},
               {"abcdefghijklmnopqrst", true}};
  for (const Case& c : cases) {
    script.messages.clear();
    // Queued before Ask, which does not return until the dialog closes; the typing then runs
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      QTest::keyClicks(password->txtPassword, c.typed);
      QTest::keyClick(password->txtPassword, Qt::Key_Return);  // Enter does what OK does
      // A refused password leaves the dialog open. Cancel closes it, so Ask returns without a
      // value and the loop can go on.
      if (password->isVisible()) QTest::mouseClick(password->btnCancel, Qt::LeftButton);
    });
    pw.timer.stop();
    const auto got = password->Ask("Please enter new password", true);
    EXPECT_EQ(got.has_value(), c.accepted) << c.typed;
    if (got) EXPECT_EQ(*got, c.typed);  // as typed, blanks kept
    EXPECT_EQ(script.messages.empty(), c.accepted) << c.typed;
    if (!c.accepted) EXPECT_EQ(script.messages.front().toStdString(), kPasswordLength);
  }
  // Twenty-one characters cannot be typed.
  password->txtPassword->clear();
  // The field takes 20 characters, so the final "u" is dropped.
  QTest::keyClicks(password->txtPassword, "abcdefghijklmnopqrstu");
  EXPECT_EQ(password->txtPassword->text().size(), 20);
  EXPECT_EQ(password->txtPassword->echoMode(), QLineEdit::Password);
  password->lblLabel->setText("Please enter your password");
  password->show();
  Shot(password.get(), "quaymaster-password");
  password->hide();
}

// Follows one password through its life: never set, set to blank, set to a text, asked at the
// gate, and changed. Each stage relies on what the stage before it stored.
TEST_F(ImportWindows, ExportPasswordThroughTheMenuAndTheGates) {
  // Never set: the start asks for one; a blank answer means none is required.
  pw.answers = {{"", true}};
  // Showing the main window is what starts the request for a password, so the answer above is
  // already queued.
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  ASSERT_FALSE(script.messages.empty());
  EXPECT_EQ(script.messages.back().toStdString(),
            "You have not set your export password. Please set your export password to ensure data security.");
  // A blank answer counts as a choice made: the menu now offers to change the password, not to set
  // it.
  EXPECT_FALSE(main->mnuSetPwd->isVisible());
  EXPECT_TRUE(main->mnuChangePwd->isVisible());
  EXPECT_TRUE(main->AskExportPassword());  // no question
  // Still a single prompt, which shows that the gate just above let the call through without
  // opening the dialog.
  EXPECT_EQ(pw.prompts, std::vector<QString>{"Please enter new password +note"});

  // A password: set from the options page, then asked at the gate.
  pw.answers = {{"trawler 7", true}};
  // One queued answer is enough, because the stored password is blank and the current one is not
  // asked for.
  QTest::mouseClick(main->btnPassword, Qt::LeftButton);
  pw.prompts.clear();
  // Right, wrong and cancelled, one for each call below. A wrong password ends its call with
  // false; there is no second try that would use up the next answer.
  pw.answers = {{"trawler 7", true}, {"wrong one", true}, {"", false}};
  EXPECT_TRUE(main->AskExportPassword());
  EXPECT_FALSE(main->AskExportPassword());
  EXPECT_FALSE(main->AskExportPassword());
  EXPECT_EQ(pw.prompts.front().toStdString(), "Please enter your password");
  // Checking the password must not leave the data module connected.
  EXPECT_FALSE(dm.Connected());

  // Changing it asks the current one first; a wrong one is refused aloud.
  script.messages.clear();
  // A single answer, as a wrong current password ends the change before a new one is requested.
  pw.answers = {{"not it", true}};
  main->mnuChangePwd->trigger();
  EXPECT_EQ(script.messages, std::vector<QString>{"Password incorrect"});
  pw.prompts.clear();
  // The first two answers serve the change. The third waits for the gate further down, which must
  // accept the new password.
  pw.answers = {{"trawler 7", true}, {"harbour 9", true}, {"harbour 9", true}};
  main->mnuChangePwd->trigger();
  EXPECT_EQ(pw.prompts, (std::vector<QString>{"Please enter your current password", "Please enter new password +note"}));
  EXPECT_TRUE(main->AskExportPassword());
  // Disconnected before the file is read as raw bytes, so the search covers what the changes have
  // left in it. Neither password may appear there as plain text.
  dm.Disconnect();
  const std::string bytes = exchange::ReadWholeFile(master);
  for (const char* clear : {"trawler 7", "harbour 9"}) EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  main->close();
}

TEST_F(ImportWindows, PartnerCodes) {
  const std::string file = data + "/partners.dat";
  // The window was built in SetUp, before this file existed, so FormCreate is called by hand to
  // read it.
  std::ofstream(file) << "XYZ OLD FRIEND\r\n";
  partners->FormCreate();
  EXPECT_EQ(partners->mmoPartners->toPlainText().toStdString(), "XYZ OLD FRIEND\n");
  EXPECT_FALSE(partners->btnSaveCode->isEnabled());
  const std::string code = exchange::MakePartnerCode(4242, 777);
  // Typed in lower case on purpose: the file line expected below has both the code and the company
  // name in capitals.
  QString lower = QString::fromStdString(code).toLower();
  QTest::keyClicks(partners->edtAccessCode, lower);
  QTest::keyClicks(partners->edtCompanyName, "Fjord Fish");
  // Typing a code does not make it count; it does so only after Add.
  EXPECT_FALSE(partners->IsPartnerCode(4242, 777));
  QTest::mouseClick(partners->btnAdd, Qt::LeftButton);
  // Add writes the file at once, puts the new line after the old one and ends it with CRLF.
  EXPECT_EQ(exchange::ReadWholeFile(file), "XYZ OLD FRIEND\r\n" + code + " FJORD FISH\r\n");
  EXPECT_TRUE(partners->IsPartnerCode(4242, 777));
  // The code belongs to the pair of numbers, so changing the second from 777 to 778 is enough for
  // a no.
  EXPECT_FALSE(partners->IsPartnerCode(4242, 778));
  // Add has already saved, so nothing is left to save; editing the text by hand is what enables
  // the button.
  EXPECT_FALSE(partners->btnSaveCode->isEnabled());
  partners->mmoPartners->setPlainText("");
  EXPECT_TRUE(partners->btnSaveCode->isEnabled());
  QTest::mouseClick(partners->btnDelete, Qt::LeftButton);
  // Delete removes nothing and shows instructions instead. Searching backwards from position 0
  // makes this a test of how the text starts.
  EXPECT_EQ(script.messages.back().toStdString().rfind("To remove a code simply highlight", 0), 0u);
  partners->mmoPartners->setPlainText(QString::fromStdString(code + " fjord fish"));
  partners->show();
  Shot(partners.get(), "quaymaster-partners");
  // Cancel drops the edited text, so the file must still hold both lines.
  QTest::mouseClick(partners->btnCancelcode, Qt::LeftButton);
  EXPECT_FALSE(partners->isVisible());
  EXPECT_EQ(exchange::ReadWholeFile(file), "XYZ OLD FRIEND\r\n" + code + " FJORD FISH\r\n");  // not saved
}

TEST_F(ImportWindows, ImportTypesSetUpTheWindow) {
  import->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(import.get()));
  // The target starts out as the default database from the settings.
  EXPECT_EQ(import->edtImportToDB->text().toStdString(), master);
  EXPECT_TRUE(import->rbnInshore->isChecked());
  // For each kind of import: rh tells whether the roughness and hardness boxes can be used, folder
  // whether a directory is chosen instead of a file, and roxann whether the palette group is
  // enabled. The rows run in order on one window, so a row can depend on the one before it.
  struct Case {
    QRadioButton* button;
    bool rh, folder;
    const char* caption;
    std::string text;  // "*": unchanged
    const char* filter;
    bool roxann;
  } cases[] = {
      {import->rbnLogFiles, true, true, "3. Select the directory to import from", data + "/import", "Gridwright export", true},
      {import->rbnMarks, false, false, "3. Select the file to import", data + "/import/markslines.ml", "Marks Lines", false},
      {import->rbnBD, true, false, "3. Select the file to import", data + "/import/export.bd", "Benthora data file", true},
      {import->rbnQM, true, false, "3. Select the file to import", data + "/import/export.qm", "QuayMaster file", true},
      {import->radCPlot, false, false, "3. Select the file to import", "*", "QuayMaster file", false},
      {import->rbnInstar, false, false, "3. Select the file to import", "", "All Files", false},
      {import->rbnSPDepth, false, false, "3. Select the file to import", "", "All Files", false},
      {import->rbnxyz, false, false, "3. Select the file to import", "", "All Files", false},
      {import->rbnGS, true, false, "3. Select the Gridwright file to import", data + "/import/GWExport.gw", "Gridwright export", true},
  };
  for (const Case& c : cases) {
    // Kept for the row marked "*", whose kind leaves the file box as the previous row set it.
    const QString before = import->OpenFileEdit->text();
    // The click goes near the left edge, on the round mark. The middle of a wide radio button may
    // lie outside the part that reacts to clicks.
    QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(8, c.button->height() / 2));
    const std::string name = c.button->objectName().toStdString();
    ASSERT_TRUE(c.button->isChecked()) << name;
    EXPECT_EQ(import->chkImportH->isEnabled(), c.rh) << name;
    EXPECT_EQ(import->chkImportR->isEnabled(), c.rh) << name;
    EXPECT_EQ(import->DirectoryBox->isVisible(), c.folder) << name;
    EXPECT_EQ(import->OpenFileBox->isVisible(), !c.folder) << name;
    EXPECT_EQ(import->grpImport3->title().toStdString(), c.caption) << name;
    EXPECT_EQ(import->filter.toStdString(), c.filter) << name;
    QLineEdit* box = c.folder ? import->DirectoryEdit1 : import->OpenFileEdit;
    EXPECT_EQ(box->text().toStdString(), c.text == "*" ? before.toStdString() : c.text) << name;
    EXPECT_EQ(import->gpRoxann->isEnabled(), c.roxann) << name;
    // The Import button follows the path box: it is off for the kinds that start with an empty
    // path.
    EXPECT_EQ(import->btnImport->isEnabled(), !box->text().isEmpty()) << name;
  }
  EXPECT_EQ(import->DirectoryEdit1->text().toStdString(), data + "/import/Data");  // C-Plot's folder
  Shot(import.get(), "quaymaster-import");
  // The help boxes, and the data-kind boxes written to the profile.
  for (QPushButton* help : {import->btnHelp1, import->bthHelp2, import->btnHelp3}) QTest::mouseClick(help, Qt::LeftButton);
  // Exactly three messages also means that none of the clicks in the loop above raised one.
  ASSERT_EQ(script.messages.size(), 3u);
  EXPECT_TRUE(script.messages[0].startsWith("Gridwright Export: A daily record"));
  EXPECT_TRUE(script.messages[2].contains("Override exisiting data: If a point exists"));
  QTest::mouseClick(import->chkImportD, Qt::LeftButton);
  // The default passed in is true, so false can only come from the value that the click has just
  // stored.
  EXPECT_FALSE(uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("QM_ImportDepth", "b", true), true));
  // An empty file box stops the run before any question.
  QTest::mouseClick(import->rbnxyz, Qt::LeftButton, {}, QPoint(8, import->rbnxyz->height() / 2));
  script.messages.clear();
  import->btnImportClick();
  // The whole list is compared, so a second message would fail the test too.
  EXPECT_EQ(script.messages, std::vector<QString>{"Please select file to import"});
  EXPECT_TRUE(script.questions.empty());
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
  EXPECT_FALSE(import->isVisible());
}

TEST_F(ImportWindows, MarksAndLinesFileRunWithABackupFirst) {
  const std::string ml = data + "/import/markslines.ml";
  fs::create_directories(data + "/import");
  // The second record and the LINENODES row share the numbers 3 and 100 and make up one line. The
  // comma in "Cod, big" and the apostrophe in "Reef's" must not split or end a value. Binary mode
  // writes the CRLF ends exactly as given.
  std::ofstream(ml, std::ios::binary)
      << "\"v1\",\"1\",\"1\",\"05/03/2024\",\"Main\",\"57.123457\",\"355.5\",\"0\",\"255\",\"0\",\"Cod, big\"\r\n"
         "\"v1\",\"3\",\"100\",\"02/01/2025 07:00:00\",\"Reef's\",\"60.000001\",\"5\",\"0\",\"0\",\"0\",\"\"\r\n"
         "\"LINENODES\",\"3\",\"100\",\"60000001\",\"5000000\",\"40\",\"7\"\r\n";
  import->show();
  // Choosing this kind fills in the default path, which is where the file was just put.
  QTest::mouseClick(import->rbnMarks, Qt::LeftButton, {}, QPoint(8, import->rbnMarks->height() / 2));
  EXPECT_EQ(import->OpenFileEdit->text().toStdString(), ml);
  script.answers = {true, true};  // go on; make a backup
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  EXPECT_EQ(script.questions, (std::vector<QString>{"This process can take a long time. Are you sure you wish to continue?",
                                                    "Do you want to make a backup first?"}));
  EXPECT_EQ(script.messages.back().toStdString(), "1 marks and 1 lines imported.");
  EXPECT_EQ(import->lblMessage->text().toStdString(), "Import complete.");
  // SetUp replaced FileWork with a plain call, so the copy is made directly. It keeps the
  // database's own file name.
  EXPECT_TRUE(fs::is_regular_file(data + "/backups/bathymetry.fdb"));
  EXPECT_FALSE(dm.Connected());
  // The same file again replaces each mark: still one copy.
  script.answers = {true, false};
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  benthora::fb::Attachment db;
  db.Open(master);
  benthora::fb::Transaction tr(db);
  benthora::fb::Query q(tr);
  tr.Start();
  q.SetSQL("select count(*) from markline");
  q.Execute();
  // One mark and one line. If the second run had added instead of replaced, there would be 4.
  EXPECT_EQ(q.AsString(0), "2");
  q.Close();
  tr.Commit();
}

// Starts a long import, presses Stop as soon as the bar has moved, and checks that the request is
// noticed quickly and that the work done so far stays. The file must be large enough for the run
// to be still going when the bar is first seen to move.
TEST_F(ImportWindows, XYZRunMovesTheBarAndStopIsAnswered) {
  // Soundings along a line of 40 cells, over and over: many records, few cells.
  const std::string xyz = data + "/survey.xyz";
  {
    std::ofstream f(xyz, std::ios::binary);
    // Record 17, for example, reads "5.017 55.0 13.5", since 17 % 40 is 17 and 17 % 7 is 3. The
    // depths repeat between 10.5 and 16.5.
    for (int i = 0; i < 400000; ++i) f << "5.0" << (i % 40) << " 55.0 " << 10 + i % 7 << ".5\r\n";
  }
  import->show();
  QTest::mouseClick(import->rbnxyz, Qt::LeftButton, {}, QPoint(8, import->rbnxyz->height() / 2));
  import->OpenFileEdit->setText(QString::fromStdString(xyz));
  script.answers = {true, false};  // go on; no backup
  int barSeen = 0;
  // Stays at -1 until the window has shown that it noticed Stop.
  qint64 answeredMs = -1;
  // Not valid until started, so it also serves as the sign that Stop has been pressed.
  QElapsedTimer sinceStop;
  QTimer watch;
  watch.setInterval(5);
  // The click on Import returns only when the run is over, so this handler works only because the
  // import lets events through while it runs.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!import->Running()) return;
    // The test on barSeen lets Stop be pressed once, at the first movement of the bar.
    if (import->ProgressBar1->value() > 0 && barSeen == 0) {
      barSeen = import->ProgressBar1->value();
      Shot(import.get(), "quaymaster-import-running");
      sinceStop.start();
      QTest::mouseClick(import->btnStop, Qt::LeftButton);
    }
    // Looked at on every tick, so the measured time is accurate to about the 5 ms interval. The
    // first reading is kept.
    if (answeredMs < 0 && sinceStop.isValid() && import->lblMessage->text() == "Stopping ..")
      answeredMs = sinceStop.elapsed();
  });
  watch.start();
  QElapsedTimer run;
  run.start();
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  const qint64 total = run.elapsed();
  watch.stop();
  EXPECT_GT(barSeen, 0);
  EXPECT_GE(answeredMs, 0);
  EXPECT_LT(answeredMs, 1000);
  EXPECT_EQ(import->lblMessage->text().toStdString(), "Import cancelled.");
  const auto& out = import->LastOutcome();
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(out.cancelled);
  EXPECT_GT(out.counters.recordsRead, 0);
  // A count below the total shows that the run really ended early. If it did not, the time printed
  // tells how long the whole file took.
  EXPECT_LT(out.counters.recordsRead, 400000) << total << " ms";
  EXPECT_FALSE(import->btnStop->isEnabled());
  // What was read before Stop is kept.
  EXPECT_EQ(DepthRows().size(), static_cast<size_t>(out.counters.depthAdded));
  EXPECT_GT(out.counters.depthAdded, 0);
  // A stopped run still ends with the summary.
  EXPECT_TRUE(script.messages.back().startsWith("Import Summary\n.........Records Read: "));
}

namespace {

// One position for all the roughness and hardness tests. It lies inside the area from 55 to 56
// north and 5 to 6 east that the export test selects.
constexpr double kLat = 55.5, kLon = 5.25;

// Gives the full code of the cell that holds the test position at the given level. Files built
// with it and cells looked up from the same position therefore meet in one place.
std::uint64_t CodeAt(int level) {
  TPeanoDataBase coder(level);
  double x = 0, y = 0;
  // Longitude is passed before latitude, in spite of the order in the function's name.
  Mercator::LatLongToEqualArea(kLon, kLat, x, y);
  std::string table;
  return coder.FullCode(coder.GetBathCell(table, x, y));
}

// A roughness/hardness palette: ranges 0..e1 (roughness) and 0..e2 (hardness), one class.
std::string RHPalette(int scale, int e1, int e2) {
  // With e1 and e2 both 5000 the last row is "1,0,5000,0,5000,clRed": the one class spans both
  // ranges, so any change in a value comes from the ranges and not from class limits.
  return "2\r\n30\r\n" + std::to_string(scale) + "\r\n" + std::to_string(e1) + "\r\n" + std::to_string(e2) +
         "\r\n0\r\n0\r\nLast Update ddmmyyyy:13/12/2026\r\nclWhite\r\n1,0," + std::to_string(e1) + ",0," +
         std::to_string(e2) + ",clRed\r\n";
}

}  // namespace

using ImportWindowsRH = ImportWindows;

TEST_F(ImportWindowsRH, RoxAnnPaletteMovedAndValuesConvertedAcrossPalettes) {
  // A vessel's trip log of one cell (roughness 1000, hardness 300) beside its RoxAnn palette;
  // the office palette doubles both ranges.
  const std::string vesselFolder = root + "/vessel";
  fs::create_directories(vesselFolder);
  const std::string log = vesselFolder + "/241203.log";
  {
    std::tm day{};
    // std::tm counts years from 1900 and months from 0, so 124, 11 and 3 mean 3 December 2024, the
    // day in the file name 241203.
    day.tm_year = 124;
    day.tm_mon = 11;
    day.tm_mday = 3;
    // The record takes hardness before roughness: 300, then 1000.
    std::ofstream(log, std::ios::binary) << tripfile::EncodeHeader(10, 4242) << tripfile::EncodeText("Boat 7", day)
                                         << tripfile::EncodeRecord(300, 1000, 123, CodeAt(15));
  }
  exchange::WriteFileAtomic(vesselFolder + "/Roxann.rhd", RHPalette(0, 5000, 5000));
  fs::create_directories(data + "/RHPalettes");
  const std::string office = data + "/RHPalettes/Office.rhd";
  exchange::WriteFileAtomic(office, RHPalette(0, 10000, 10000));

  import->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(import.get()));
  import->OpenFileEdit->setText(QString::fromStdString(log));  // not ".gw": read as a raw log
  // A click on a disabled box does nothing, so the test ends here if the log was not recognised as
  // a kind with palettes.
  ASSERT_TRUE(import->chkRoxann->isEnabled());
  QTest::mouseClick(import->chkRoxann, Qt::LeftButton);
  QTest::mouseClick(import->chkConvertRox, Qt::LeftButton);
  // The name is made from the vessel name typed in the dialog, an underscore and the palette's own
  // name, with .rhd becoming .rh.
  const std::string moved = data + "/RHPalettes/Boat 7_Roxann.rh";

  // First run: the palette is moved, then the selection is cancelled: nothing is imported.
  ModalAnswers modal;
  // Steps are used in the order they are queued, and a step stays until a window of its type
  // appears. The palette move must therefore come before the selection.
  modal.Then<TfrmRoxAnnImport>([&](TfrmRoxAnnImport& dlg) {
    EXPECT_EQ(dlg.lblDest->text().toStdString(), data + "/RHPalettes");
    EXPECT_EQ(dlg.fileRoxann->text().toStdString(), vesselFolder);
    dlg.fileRoxann->setText(QString::fromStdString(vesselFolder + "/Roxann.rhd"));
    dlg.txtVesselName->setText("Boat 7");
    QTest::mouseClick(dlg.butImport, Qt::LeftButton);
  });
  modal.Then<TfrmSelect2DPalettes>([&](TfrmSelect2DPalettes& dlg) {
    EXPECT_EQ(dlg.fileVesselPath->text().toStdString(), data + "/RHPalettes");
    EXPECT_EQ(dlg.fileQMPath->text().toStdString(), data + "/RHPalettes");
    QTest::mouseClick(dlg.butCancel, Qt::LeftButton);
  });
  script.answers = {true, false};  // go on; no backup
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  // Nothing pending means that both windows really opened; without this check a skipped dialog
  // would go unnoticed.
  EXPECT_EQ(modal.Pending(), 0u);
  // The moved palette stays in place although the import itself was then cancelled.
  EXPECT_EQ(exchange::ReadWholeFile(moved), RHPalette(0, 5000, 5000));
  ASSERT_FALSE(script.messages.empty());
  EXPECT_EQ(script.messages.back().toStdString(), std::string(kPalettesUnselected) + "\nThe file was not imported; nothing was written.");
  EXPECT_TRUE(RHRows().empty());
  EXPECT_TRUE(DepthRows().empty());

  // Second run, without moving the palette again: both palettes chosen; values carried across.
  QTest::mouseClick(import->chkRoxann, Qt::LeftButton);
  // Just one window is expected now: the click above unticked the move, while the conversion is
  // still ticked.
  modal.Then<TfrmSelect2DPalettes>([&](TfrmSelect2DPalettes& dlg) {
    dlg.fileVesselPath->setText(QString::fromStdString(moved));
    dlg.fileQMPath->setText(QString::fromStdString(office));
    Shot(&dlg, "quaymaster-import-palettes");
    QTest::mouseClick(dlg.butSelect, Qt::LeftButton);
  });
  script.messages.clear();
  script.answers = {true, false};
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  EXPECT_EQ(modal.Pending(), 0u);
  EXPECT_EQ(import->LastOutcome().error, "");
  // The office ranges are twice the vessel's, so 1000 * 10000 / 5000 gives 2000 and 300 becomes
  // 600.
  EXPECT_EQ(RHRows(), std::vector<std::string>{"2000|600"});
  EXPECT_EQ(DepthRows().size(), 1u);
}

TEST_F(ImportWindowsRH, VesselListOnShowAndTheInstallationsVesselCodeForFleetFiles) {
  // The list is made on the first show, empty; one that cannot be read is said, not touched.
  const std::string list = data + "/boatIDs.txt";
  ASSERT_FALSE(fs::exists(list));
  import->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(import.get()));
  // The new file is the same text that encoding an empty list gives.
  EXPECT_EQ(exchange::ReadWholeFile(list), boatlist::Encode({}));
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
  exchange::WriteFileAtomic(list, "not a vessel list\r\n");
  import->show();
  // The list is read again on each opening. A list that cannot be read is reported in the window,
  // and the file is left as it was.
  EXPECT_TRUE(import->lblInfo->text().startsWith("The vessel list cannot be read: "));
  EXPECT_EQ(exchange::ReadWholeFile(list), "not a vessel list\r\n");
  QTest::mouseClick(import->btnExit, Qt::LeftButton);

  // A fleet file made for one vessel: imported only where the installation is that vessel.
  const std::string code(32, 'K');
  const std::string qm = data + "/import/export.qm";
  {
    // The file is put together by hand: header, zeros up to the start of the records, then the
    // records, all compressed as one block.
    areafile::Header h;
    h.vesselCode = code;
    h.companyCode = areafile::CompanyCodeText(4242);
    h.origin = areafile::kOriginOneVessel;
    h.type = areafile::kTypeFleet;
    const auto head = areafile::EncodeHeader(h);
    std::vector<std::uint8_t> content(head.begin(), head.end());
    // Records begin at a fixed offset, so the gap after the header is filled with zeros.
    content.resize(areafile::kRecordStart, 0);
    // A marker record opens the depth section; the single sounding of 12.5 after it belongs to
    // that section.
    for (const areafile::Record& r : {areafile::Record{areafile::kDepthMarker, 0, 0},
                                      areafile::Record{static_cast<std::int64_t>(CodeAt(15)), 12.5f, 0}}) {
      std::uint8_t b[areafile::kRecordSize];
      areafile::EncodeRecord(r, b);
      content.insert(content.end(), b, b + sizeof b);
    }
    const auto packed = areafile::Compress(content);
    fs::create_directories(data + "/import");
    exchange::WriteFileAtomic(qm, std::string(packed.begin(), packed.end()));
  }
  // The refused case runs first. Both share one database, so the count of 0 could not be checked
  // after a successful import.
  struct Case {
    std::string installed;
    bool imported;
  } cases[] = {{std::string(32, 'J'), false}, {code, true}};
  for (const Case& c : cases) {
    uORV_Functions::WriteAllUsersValue("VesselCode", "s", c.installed);
    // The windows work from state, not from the settings file, so the new code has no effect until
    // the settings are read again.
    ReadStartSettings(state, root + "/quaymaster", dialogs);
    import->show();
    QTest::mouseClick(import->rbnQM, Qt::LeftButton, {}, QPoint(8, import->rbnQM->height() / 2));
    ASSERT_EQ(import->OpenFileEdit->text().toStdString(), qm);
    script.messages.clear();
    script.answers = {true, false};
    QTest::mouseClick(import->btnImport, Qt::LeftButton);
    // One box either way: the refusal with its reason, or the summary; the status says which.
    ASSERT_EQ(script.messages.size(), 1u) << QStringList(script.messages.begin(), script.messages.end()).join("|").toStdString();
    if (c.imported) {
      EXPECT_TRUE(script.messages[0].startsWith("Import Summary")) << script.messages[0].toStdString();
      EXPECT_EQ(import->lblMessage->text().toStdString(), "Import complete.");
    } else {
      EXPECT_EQ(script.messages[0].toStdString(),
                "Security Alert! This file is not encyrpted for your boat\nThe file was not imported; nothing was written.");
      EXPECT_EQ(import->lblMessage->text().toStdString(), "Import refused: nothing was written.");
    }
    // The row count goes from 0 after the refusal to 1 after the accepted run.
    EXPECT_EQ(DepthRows().size(), c.imported ? 1u : 0u) << c.installed;
    QTest::mouseClick(import->btnExit, Qt::LeftButton);
  }
}

// The window sets itself up when it is opened, but being restored from minimised must not count as
// an opening, or the user's choices would be lost.
TEST_F(ImportWindows, ChoicesOutliveARestoreAndAConfirmationButNotAReopening) {
  import->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(import.get()));
  QTest::mouseClick(import->rbnxyz, Qt::LeftButton, {}, QPoint(8, import->rbnxyz->height() / 2));
  import->OpenFileEdit->setText(QString::fromStdString(data + "/none.xyz"));
  import->edtImportToDB->setText(QString::fromStdString(data + "/other.fdb"));
  // The text passed in names the stage, because the same three checks run more than once.
  auto expectKept = [&](const char* when) {
    EXPECT_TRUE(import->rbnxyz->isChecked()) << when;
    EXPECT_EQ(import->OpenFileEdit->text().toStdString(), data + "/none.xyz") << when;
    EXPECT_EQ(import->edtImportToDB->text().toStdString(), data + "/other.fdb") << when;
  };
  // Events are processed after each change so that the window has handled it before the next one
  // follows.
  auto minimiseAndRestore = [&] {
    import->setWindowState(import->windowState() | Qt::WindowMinimized);
    QApplication::processEvents();
    import->setWindowState(import->windowState() & ~Qt::WindowMinimized);
    QApplication::processEvents();
  };
  minimiseAndRestore();
  expectKept("after a restore");
  // The scripted answer is replaced by a real message box, as the window must be minimised and
  // restored while a modal question is open over it.
  dialogs.Question = [&](const QString& text, const QString&) {
    QMessageBox box(QMessageBox::Question, "Confirm", text, QMessageBox::Yes | QMessageBox::Cancel, import.get());
    // Queued before exec, which blocks; it then runs inside the box's event loop. The box is given
    // as context, so the call is dropped if the box is gone.
    QTimer::singleShot(0, &box, [&] {
      minimiseAndRestore();
      // Cancel makes the question return false, so no import starts and the file none.xyz need not
      // exist.
      box.button(QMessageBox::Cancel)->click();
    });
    return box.exec() == QMessageBox::Yes;
  };
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  expectKept("after a restore under the question");
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
  import->show();
  // A real reopening goes back to the default database.
  EXPECT_EQ(import->edtImportToDB->text().toStdString(), master);
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
}

TEST_F(ImportWindowsRH, ExportMovesThePaletteAndConvertsAcrossPalettes) {
  // One roughness/hardness cell (2000, 600) in the master; the vessel's palette halves the office's ranges.
  {
    // A data module of its own, limited to this block, writes the test cell before the export
    // window is used.
    TB3DDataModule w;
    w.SetDatabaseName(master);
    w.Connect();
    w.SetTableKind("I");
    TPeanoDataBase c(15);
    double x, y;
    Mercator::LatLongToEqualArea(kLon, kLat, x, y);
    std::string table;
    // GetRoughCell returns the cell number and fills in the name of the table it belongs to; that
    // table must exist before the write.
    const int cell = c.GetRoughCell(table, x, y);
    ASSERT_TRUE(w.EnsureRoughTable(table));
    bool ok = false;
    w.WriteRough(table, cell, 2000, 600, 1, 0, 0, true, ok);
    ASSERT_TRUE(ok);
  }
  fs::create_directories(data + "/RHPalettes");
  const std::string vesselPalette = data + "/RHPalettes/Boat 7_Roxann.rh", office = data + "/RHPalettes/Office.rhd";
  exchange::WriteFileAtomic(vesselPalette, RHPalette(0, 5000, 5000));
  exchange::WriteFileAtomic(office, RHPalette(0, 10000, 10000));

  exportD->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(exportD.get()));
  QTest::mouseClick(exportD->rbnExportQMData, Qt::LeftButton);
  QTest::mouseClick(exportD->chkAllow, Qt::LeftButton);
  for (QCheckBox* c : {exportD->chkExportD, exportD->chkExportR, exportD->chkExportH, exportD->chkRoxann,
                       exportD->chkConvertRox}) {
    ASSERT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    // The depth box is only checked for being enabled; the others are clicked, since a click
    // switches a box over.
    if (c != exportD->chkExportD) QTest::mouseClick(c, Qt::LeftButton);
  }
  exportD->west.degrees->setValue(5);
  exportD->west.hemisphere->setCurrentText("E");
  exportD->east.degrees->setValue(6);
  exportD->north.degrees->setValue(56);
  exportD->south.degrees->setValue(55);

  // The palette goes to the vessel database's folder; the pair chosen converts office to vessel scale.
  ModalAnswers modal;
  // In this direction the palette goes out to the export folder and is looked for among the
  // office's palettes, the reverse of the import.
  modal.Then<TfrmRoxAnnImport>([&](TfrmRoxAnnImport& dlg) {
    EXPECT_EQ(dlg.lblDest->text().toStdString(), data + "/export");
    EXPECT_EQ(dlg.fileRoxann->text().toStdString(), data + "/RHPalettes");
    dlg.fileRoxann->setText(QString::fromStdString(vesselPalette));
    dlg.txtVesselName->setText("Boat 7");
    QTest::mouseClick(dlg.butImport, Qt::LeftButton);
  });
  modal.Then<TfrmSelect2DPalettes>([&](TfrmSelect2DPalettes& dlg) {
    EXPECT_EQ(dlg.fileVesselPath->text().toStdString(), data + "/RHPalettes");
    dlg.fileVesselPath->setText(QString::fromStdString(vesselPalette));
    dlg.fileQMPath->setText(QString::fromStdString(office));
    QTest::mouseClick(dlg.butSelect, Qt::LeftButton);
  });
  // Reads the exported file back and keeps the roughness and hardness records, where value holds
  // the roughness and count the hardness.
  auto rhRecords = [&] {
    std::vector<std::string> rows;
    areafile::Reader rd(data + "/export/QMExport.qm");
    areafile::Record r;
    areafile::Section s;
    while (rd.Next(r, s))
      if (s == areafile::Section::Rough) rows.push_back(std::to_string(r.value) + "|" + std::to_string(r.count));
    return rows;
  };
  script.answers = {true};
  script.messages.clear();
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  EXPECT_EQ(modal.Pending(), 0u);
  EXPECT_EQ(exchange::ReadWholeFile(data + "/export/Boat 7_Roxann.rh"), RHPalette(0, 5000, 5000));
  // Converted from office to vessel scale: 2000 * 5000 / 10000 is 1000, and 600 becomes 300. The
  // value is a float, so to_string writes it with six decimals and the expected text is made the
  // same way.
  EXPECT_EQ(rhRecords(), std::vector<std::string>{std::to_string(1000.0f) + "|300"});

  // No pair chosen: said, and the roughness/hardness section is left out.
  QTest::mouseClick(exportD->chkRoxann, Qt::LeftButton);
  modal.Then<TfrmSelect2DPalettes>([&](TfrmSelect2DPalettes& dlg) { QTest::mouseClick(dlg.butCancel, Qt::LeftButton); });
  script.answers = {true};
  script.messages.clear();
  QTest::mouseClick(exportD->ExpOKBtn, Qt::LeftButton);
  EXPECT_EQ(modal.Pending(), 0u);
  ASSERT_FALSE(script.messages.empty());
  EXPECT_EQ(script.messages.front().toStdString(), kPalettesUnselected);
  // The file can still be read: giving up the selection drops this section, not the whole export.
  EXPECT_TRUE(rhRecords().empty());
  exportD->close();
}

// A damaged data-sharing file is refused in one warning box that says "nothing was written" once;
// the status line says refused, and the next opening of the window starts without it.
TEST_F(ImportWindows, ARefusedFileIsOneWarningAndANewOpeningStartsAfresh) {
  const std::string file = data + "/import/export.bd";
  fs::create_directories(data + "/import");
  {
    areafile::Header h;
    h.vesselCode = areafile::AllVesselsCode();
    h.companyCode = areafile::CompanyCodeText(4242);
    h.origin = areafile::kOriginAllVessels;
    h.type = areafile::kTypeDataSharing;
    // The real writer makes a complete file first, so the damage done below is its only fault.
    areafile::Writer w(file, h);
    w.BeginDepthSection();
    w.Add({0x0123456789ABCDEFll, 12.5f, 1});
    w.Commit();
  }
  const std::string whole = exchange::ReadWholeFile(file);
  auto content = areafile::Inflate(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size());
  // One byte is taken from the unpacked content, which is then packed again. The compression stays
  // valid and the last record alone is a byte short.
  content.pop_back();
  const auto torn = areafile::Compress(content);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(torn.data()), torn.size());

  // Only the warning is real here; the questions still take their scripted answers.
  dialogs.Warning = TUserDialogs::Standard(import.get()).Warning;  // the real box
  // Must exist before the click, because the real box blocks until it is answered. Its timer
  // accepts one box.
  MessageBoxesSeen boxes(1, "quaymaster-import-refused-box");
  import->show();
  QTest::mouseClick(import->rbnBD, Qt::LeftButton, {}, QPoint(8, import->rbnBD->height() / 2));
  ASSERT_EQ(import->OpenFileEdit->text().toStdString(), file);
  script.answers = {true, false};  // go on; no backup
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  // Comparing the whole list covers both the wording and the number of boxes.
  EXPECT_EQ(boxes.texts, QStringList{"The area file ends inside a record; nothing was written."});
  EXPECT_EQ(boxes.icons, QList{QMessageBox::Warning});
  EXPECT_EQ(import->lblMessage->text().toStdString(), "Import refused: nothing was written.");
  // The sounding came before the damaged end, yet it must not be stored either.
  EXPECT_TRUE(DepthRows().empty());
  Shot(import.get(), "quaymaster-import-refused");
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
  import->show();
  // The status from the refused run is cleared when the window opens again.
  EXPECT_EQ(import->lblMessage->text(), "");
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
}
