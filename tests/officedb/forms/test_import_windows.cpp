#include <QElapsedTimer>

#include "Common/exchange/PartnerCodes.h"
#include "QuaymasterFixture.h"
#include "officedb/core/ExportGate.h"
#include "officedb/forms/ImportForms.h"

namespace {

// Answers the password dialog whenever it shows: the text typed, then OK (true) or Cancel.
struct PasswordScript {
  std::vector<std::pair<QString, bool>> answers;
  std::vector<QString> prompts;
  QTimer timer;
  void Attach(TfrmPassword* dialog) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, dialog] {
      if (!dialog->isVisible() || answers.empty()) return;
      auto [text, ok] = answers.front();
      answers.erase(answers.begin());
      prompts.push_back(dialog->lblLabel->text() + (dialog->lblMsg->isVisible() ? " +note" : ""));
      dialog->txtPassword->clear();
      QTest::keyClicks(dialog->txtPassword, text);
      QTest::mouseClick(ok ? dialog->btnOk : dialog->btnCancel, Qt::LeftButton);
    });
    timer.start();
  }
};

}  // namespace

class ImportWindows : public QuaymasterWindows {
 protected:
  void SetUp() override {
    QuaymasterWindows::SetUp();
    import = std::make_unique<TfrmImport>(dm, state, dialogs, main.get());
    partners = std::make_unique<TfrmPartners>(state, dialogs, main.get());
    password = std::make_unique<TfrmPassword>(dialogs, main.get());
    main->SetExchangeWindows(import.get(), partners.get(), password.get());
    exportD->AskExportPassword = [this] { return main->AskExportPassword(); };
    import->FileWork = [](const std::string&, const std::function<std::string()>& work) { return work(); };
    pw.Attach(password.get());
  }
  void TearDown() override {
    pw.timer.stop();
    password.reset();
    partners.reset();
    import.reset();
    QuaymasterWindows::TearDown();
  }
  std::vector<std::string> DepthRows() {
    std::vector<std::string> rows;
    benthora::fb::Attachment db;
    db.Open(master);
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    tr.Start();
    q.SetSQL("select trim(rdb$relation_name) from rdb$relations where rdb$relation_name starting with 'BATHI'");
    std::vector<std::string> tables;
    for (q.Execute(); !q.Eof(); q.Next()) tables.push_back(q.AsString(0));
    q.Close();
    for (const auto& t : tables) {
      q.SetSQL("select pcode, icount from " + t);
      for (q.Execute(); !q.Eof(); q.Next()) rows.push_back(q.AsString(0) + "|" + q.AsString(1));
      q.Close();
    }
    tr.Commit();
    return rows;
  }
  std::unique_ptr<TfrmImport> import;
  std::unique_ptr<TfrmPartners> partners;
  std::unique_ptr<TfrmPassword> password;
  PasswordScript pw;
};

TEST_F(ImportWindows, PasswordDialogRules) {
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {{"", true}, {"abcde", false}, {"abcdef", true}, {"   abcdef", true}, {"  abc  ", false},
               {"abcdefghijklmnopqrst", true}};
  for (const Case& c : cases) {
    script.messages.clear();
    QTimer::singleShot(0, [&] {
      QTest::keyClicks(password->txtPassword, c.typed);
      QTest::keyClick(password->txtPassword, Qt::Key_Return);  // Enter does what OK does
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
  QTest::keyClicks(password->txtPassword, "abcdefghijklmnopqrstu");
  EXPECT_EQ(password->txtPassword->text().size(), 20);
  EXPECT_EQ(password->txtPassword->echoMode(), QLineEdit::Password);
  password->lblLabel->setText("Please enter your password");
  password->show();
  Shot(password.get(), "quaymaster-password");
  password->hide();
}

TEST_F(ImportWindows, ExportPasswordThroughTheMenuAndTheGates) {
  // Never set: the start asks for one; a blank answer means none is required.
  pw.answers = {{"", true}};
  main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  ASSERT_FALSE(script.messages.empty());
  EXPECT_EQ(script.messages.back().toStdString(),
            "You have not set your export password. Please set your export password to ensure data security.");
  EXPECT_FALSE(main->mnuSetPwd->isVisible());
  EXPECT_TRUE(main->mnuChangePwd->isVisible());
  EXPECT_TRUE(main->AskExportPassword());  // no question
  EXPECT_EQ(pw.prompts, std::vector<QString>{"Please enter new password +note"});

  // A password: set from the options page, then asked at the gate.
  pw.answers = {{"trawler 7", true}};
  QTest::mouseClick(main->btnPassword, Qt::LeftButton);
  pw.prompts.clear();
  pw.answers = {{"trawler 7", true}, {"wrong one", true}, {"", false}};
  EXPECT_TRUE(main->AskExportPassword());
  EXPECT_FALSE(main->AskExportPassword());
  EXPECT_FALSE(main->AskExportPassword());
  EXPECT_EQ(pw.prompts.front().toStdString(), "Please enter your password");
  EXPECT_FALSE(dm.Connected());

  // Changing it asks the current one first; a wrong one is refused aloud.
  script.messages.clear();
  pw.answers = {{"not it", true}};
  main->mnuChangePwd->trigger();
  EXPECT_EQ(script.messages, std::vector<QString>{"Password incorrect"});
  pw.prompts.clear();
  pw.answers = {{"trawler 7", true}, {"harbour 9", true}, {"harbour 9", true}};
  main->mnuChangePwd->trigger();
  EXPECT_EQ(pw.prompts, (std::vector<QString>{"Please enter your current password", "Please enter new password +note"}));
  EXPECT_TRUE(main->AskExportPassword());
  dm.Disconnect();
  const std::string bytes = exchange::ReadWholeFile(master);
  for (const char* clear : {"trawler 7", "harbour 9"}) EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  main->close();
}

TEST_F(ImportWindows, PartnerCodes) {
  const std::string file = data + "/partners.dat";
  std::ofstream(file) << "XYZ OLD FRIEND\r\n";
  partners->FormCreate();
  EXPECT_EQ(partners->mmoPartners->toPlainText().toStdString(), "XYZ OLD FRIEND\n");
  EXPECT_FALSE(partners->btnSaveCode->isEnabled());
  const std::string code = exchange::MakePartnerCode(4242, 777);
  QString lower = QString::fromStdString(code).toLower();
  QTest::keyClicks(partners->edtAccessCode, lower);
  QTest::keyClicks(partners->edtCompanyName, "Fjord Fish");
  EXPECT_FALSE(partners->IsPartnerCode(4242, 777));
  QTest::mouseClick(partners->btnAdd, Qt::LeftButton);
  EXPECT_EQ(exchange::ReadWholeFile(file), "XYZ OLD FRIEND\r\n" + code + " FJORD FISH\r\n");
  EXPECT_TRUE(partners->IsPartnerCode(4242, 777));
  EXPECT_FALSE(partners->IsPartnerCode(4242, 778));
  EXPECT_FALSE(partners->btnSaveCode->isEnabled());
  partners->mmoPartners->setPlainText("");
  EXPECT_TRUE(partners->btnSaveCode->isEnabled());
  QTest::mouseClick(partners->btnDelete, Qt::LeftButton);
  EXPECT_EQ(script.messages.back().toStdString().rfind("To remove a code simply highlight", 0), 0u);
  partners->mmoPartners->setPlainText(QString::fromStdString(code + " fjord fish"));
  partners->show();
  Shot(partners.get(), "quaymaster-partners");
  QTest::mouseClick(partners->btnCancelcode, Qt::LeftButton);
  EXPECT_FALSE(partners->isVisible());
  EXPECT_EQ(exchange::ReadWholeFile(file), "XYZ OLD FRIEND\r\n" + code + " FJORD FISH\r\n");  // not saved
}

TEST_F(ImportWindows, ImportTypesSetUpTheWindow) {
  import->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(import.get()));
  EXPECT_EQ(import->edtImportToDB->text().toStdString(), master);
  EXPECT_TRUE(import->rbnInshore->isChecked());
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
    const QString before = import->OpenFileEdit->text();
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
    EXPECT_EQ(import->btnImport->isEnabled(), !box->text().isEmpty()) << name;
  }
  EXPECT_EQ(import->DirectoryEdit1->text().toStdString(), data + "/import/Data");  // C-Plot's folder
  Shot(import.get(), "quaymaster-import");
  // The help boxes, and the data-kind boxes written to the profile.
  for (QPushButton* help : {import->btnHelp1, import->bthHelp2, import->btnHelp3}) QTest::mouseClick(help, Qt::LeftButton);
  ASSERT_EQ(script.messages.size(), 3u);
  EXPECT_TRUE(script.messages[0].startsWith("Gridwright Export: A daily record"));
  EXPECT_TRUE(script.messages[2].contains("Override exisiting data: If a point exists"));
  QTest::mouseClick(import->chkImportD, Qt::LeftButton);
  EXPECT_FALSE(uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("QM_ImportDepth", "b", true), true));
  // An empty file box stops the run before any question.
  QTest::mouseClick(import->rbnxyz, Qt::LeftButton, {}, QPoint(8, import->rbnxyz->height() / 2));
  script.messages.clear();
  import->btnImportClick();
  EXPECT_EQ(script.messages, std::vector<QString>{"Please select file to import"});
  EXPECT_TRUE(script.questions.empty());
  QTest::mouseClick(import->btnExit, Qt::LeftButton);
  EXPECT_FALSE(import->isVisible());
}

TEST_F(ImportWindows, MarksAndLinesFileRunWithABackupFirst) {
  const std::string ml = data + "/import/markslines.ml";
  fs::create_directories(data + "/import");
  std::ofstream(ml, std::ios::binary)
      << "\"v1\",\"1\",\"1\",\"05/03/2024\",\"Main\",\"57.123457\",\"355.5\",\"0\",\"255\",\"0\",\"Cod, big\"\r\n"
         "\"v1\",\"3\",\"100\",\"02/01/2025 07:00:00\",\"Reef's\",\"60.000001\",\"5\",\"0\",\"0\",\"0\",\"\"\r\n"
         "\"LINENODES\",\"3\",\"100\",\"60000001\",\"5000000\",\"40\",\"7\"\r\n";
  import->show();
  QTest::mouseClick(import->rbnMarks, Qt::LeftButton, {}, QPoint(8, import->rbnMarks->height() / 2));
  EXPECT_EQ(import->OpenFileEdit->text().toStdString(), ml);
  script.answers = {true, true};  // go on; make a backup
  QTest::mouseClick(import->btnImport, Qt::LeftButton);
  EXPECT_EQ(script.questions, (std::vector<QString>{"This process can take a long time. Are you sure you wish to continue?",
                                                    "Do you want to make a backup first?"}));
  EXPECT_EQ(script.messages.back().toStdString(), "1 marks and 1 lines imported.");
  EXPECT_EQ(import->lblMessage->text().toStdString(), "Import complete.");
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
  EXPECT_EQ(q.AsString(0), "2");
  q.Close();
  tr.Commit();
}

TEST_F(ImportWindows, XYZRunMovesTheBarAndStopIsAnswered) {
  // Soundings along a line of 40 cells, over and over: many records, few cells.
  const std::string xyz = data + "/survey.xyz";
  {
    std::ofstream f(xyz, std::ios::binary);
    for (int i = 0; i < 400000; ++i) f << "5.0" << (i % 40) << " 55.0 " << 10 + i % 7 << ".5\r\n";
  }
  import->show();
  QTest::mouseClick(import->rbnxyz, Qt::LeftButton, {}, QPoint(8, import->rbnxyz->height() / 2));
  import->OpenFileEdit->setText(QString::fromStdString(xyz));
  script.answers = {true, false};  // go on; no backup
  int barSeen = 0;
  qint64 answeredMs = -1;
  QElapsedTimer sinceStop;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!import->Running()) return;
    if (import->ProgressBar1->value() > 0 && barSeen == 0) {
      barSeen = import->ProgressBar1->value();
      Shot(import.get(), "quaymaster-import-running");
      sinceStop.start();
      QTest::mouseClick(import->btnStop, Qt::LeftButton);
    }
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
  EXPECT_LT(out.counters.recordsRead, 400000) << total << " ms";
  EXPECT_FALSE(import->btnStop->isEnabled());
  // What was read before Stop is kept.
  EXPECT_EQ(DepthRows().size(), static_cast<size_t>(out.counters.depthAdded));
  EXPECT_GT(out.counters.depthAdded, 0);
  EXPECT_TRUE(script.messages.back().startsWith("Import Summary\n.........Records Read: "));
}
