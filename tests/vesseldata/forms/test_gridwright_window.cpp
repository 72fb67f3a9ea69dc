// Gridwright's main window through its real widgets, on an installation in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaExport.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/ImportRun.h"
#include "Common/exchange/TripFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/forms/Licence.h"
#include "Common/geo/Mercator.h"
#include "Common/forms/ORVAboutBox.h"
#include "Common/settings/uORV_Classes.h"
#include "vesseldata/core/ExportPassword.h"
#include "platform/peano/PeanoCurve.h"
#include "vesseldata/core/TripExport.h"
#include "vesseldata/core/VesselExport.h"
#include "vesseldata/core/VesselImport.h"
#include "vesseldata/core/VesselDbFiles.h"
#include "vesseldata/forms/LinesMarks.h"
#include "Common/exchange/PlotterFormats.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/ini/IniFile.h"
#include "support/FirebirdTestSupport.h"
#include "support/HelpPages.h"
#include "support/Installation.h"
#include "support/PeerProcess.h"
#include "vesseldata/forms/MainGW.h"

namespace fs = std::filesystem;
using namespace gridwright;

namespace {

// Screenshots for people to look at, when BENTHORA_SCREENSHOTS names a folder.
void Shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("BENTHORA_SCREENSHOTS");
  if (!dir || !*dir) return;
  QApplication::processEvents();
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

// Answers the real message boxes as a person would: Yes where it is offered, else OK; keeps what
// each said and its icon.
struct BoxPerson {
  QStringList texts;
  QList<QMessageBox::Icon> icons;
  QTimer timer;
  BoxPerson() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      texts << box->text();
      icons << box->icon();
      Shot(box, QString("gridwright-box-%1").arg(texts.size()).toUtf8().constData());
      QAbstractButton* answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->button(QMessageBox::Ok);
      if (answer) QTest::mouseClick(answer, Qt::LeftButton);
    });
    timer.start(20);
  }
};

}  // namespace

class GridwrightWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.Path();
    data = root + "/data";
    fs::create_directories(data + "/profiles");
    fs::create_directories(data + "/logs/backup/bathymetry.fb");  // an old leftover, removed at start
    database = data + "/bathymetry.fdb";
    TB3DDataModule::CreateDatabase(database);
    benthora::fb::Services(database).SetForcedWrites(false);
    std::ofstream(root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nInstallPath=" << root
                                          << "\nConfigFile=" << root << "/config\n";
    std::ofstream(root + "/config") << "[ALLUSERS]\nDataPath=" << data << "\nDefaultDB=" << database << "\n";
    std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=42\nDualMode=1\nVesselCode="
                                              << std::string(32, 'V') << "\n";
    std::ofstream(data + "/logs/20261212.log") << "x";
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    uORV_Functions::InitPaths(root);
    uORV_Functions::WriteProfileValue("GW_ExportHard", "b", false);
    settings = ReadSettings();
    // No export password wanted: no reminder at start (the password's own tests set others).
    dm.SetDatabaseName(database);
    dm.Connect();
    ASSERT_TRUE(dm.WriteExportPassword(""));
    dm.Disconnect();
    TGWDialogs d;
    d.Message = [this](TGWDialogs::Icon icon, const QString& t, const QString& caption) {
      icons.push_back(icon);
      messages.push_back(t);
      captions.push_back(caption);
    };
    d.Question = [this](const QString& t, const QString&) {
      // The backup offered before every import is answered on its own.
      if (t == kBackupQuestion) return ++backupQuestions, backupAnswer;
      questions.push_back(t);
      if (onQuestion) onQuestion();
      if (answers.empty()) return false;
      const bool a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    d.Beep = [this] { ++beeps; };
    d.Password = [this](const std::string& prompt, bool) -> std::optional<std::string> {
      prompts.push_back(prompt);
      if (passwords.empty()) return std::nullopt;
      auto p = passwords.front();
      passwords.erase(passwords.begin());
      return p;
    };
    d.LinesMarks = [this] { return linesMarksOption; };
    dialogs = d;
    window = std::make_unique<TfrmMainGW>(dm, settings, d);
    // The file work without services: none run in this test.
    window->FileWork = [](const std::string&, const std::function<void()>& work, std::string&) {
      work();
      return true;
    };
  }
  void TearDown() override {
    window.reset();
    dm.Disconnect();
    ::unsetenv("BENTHORA3D_REGISTRY");
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(data + "/import/" + name, std::ios::binary) << text;
    return data + "/import/" + name;
  }
  void Run() { QTest::mouseClick(window->btnImport, Qt::LeftButton); }

  // The box 174 to 175 degrees east, 41 to 42 south, typed into the export area's edits and
  // picked in its lists with the arrow key.
  void EnterExportBox() {
    for (auto [deg, edit] : {std::pair{"174", window->ExportW1_Edit}, {"175", window->ExportE1_Edit},
                            {"41", window->ExportN1_Edit}, {"42", window->ExportS1_Edit}}) {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, deg);
      ASSERT_EQ(edit->text().toStdString(), deg);
    }
    for (auto [side, list] : {std::pair{"E", window->ExportW_Combo}, {"E", window->ExportE_Combo},
                              {"S", window->ExportN_Combo}, {"S", window->ExportS_Combo}}) {
      for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up})
        for (int k = 0; k < list->count() && list->currentText() != side; ++k) QTest::keyClick(list, key);
      ASSERT_EQ(list->currentText().toStdString(), side);
    }
  }
  // 80 x 80 soundings 0.0005 degrees apart from 41.5 S 174.2 E southwards and eastwards, 10 to
  // 16 m: one cell each.
  static std::string Grid80() {
    std::string xyz;
    for (int i = 0; i < 80; ++i)
      for (int j = 0; j < 80; ++j)
        xyz += std::to_string(174.2 + i * 0.0005) + " " + std::to_string(-41.5 - j * 0.0005) + " " +
               std::to_string(10 + (i + j) % 7) + "\n";
    return xyz;
  }
  int CellCount() {
    benthora::fb::Attachment db;
    db.Open(database);
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    tr.Start();
    q.SetSQL("select count(*) from rdb$relations where rdb$relation_name starting 'BATHI'");
    q.Execute();
    const int tables = std::stoi(q.AsString(0));
    tr.Commit();
    int cells = 0;
    if (tables == 0) return 0;
    tr.Start();
    q.SetSQL("select trim(rdb$relation_name) from rdb$relations where rdb$relation_name starting 'BATHI'");
    std::vector<std::string> names;
    for (q.Execute(); !q.Eof(); q.Next()) names.push_back(q.AsString(0));
    tr.Commit();
    for (const auto& n : names) {
      tr.Start();
      q.SetSQL("select count(*) from " + n);
      q.Execute();
      cells += std::stoi(q.AsString(0));
      tr.Commit();
    }
    return cells;
  }

  benthora::testing::TempFolder tmp;
  std::string root, data, database;
  TSettings settings;
  TB3DDataModule dm;
  std::unique_ptr<TfrmMainGW> window;
  std::vector<QString> messages, captions, questions;
  std::vector<TGWDialogs::Icon> icons;
  std::vector<bool> answers;
  std::function<void()> onQuestion;
  int beeps = 0;
  int backupQuestions = 0;
  bool backupAnswer = false;
  std::vector<std::optional<std::string>> passwords;
  std::vector<std::string> prompts;
  int linesMarksOption = 0;
  TGWDialogs dialogs;

  // Soundings in the vessel database through the import, as a user would bring them.
  void Soundings(const std::string& xyz) {
    dm.SetDatabaseName(database);
    dm.Connect();
    struct : exchange::IImportHost {
      void Show(Kind, const std::string&) override {}
      bool Ask(const std::string&) override { return true; }
    } host;
    ImportOptions o;
    o.type = ImportType::XYZ;
    o.file = Write("s.xyz", xyz);
    RunImport(o, settings, dm, host);
    dm.Disconnect();
  }
  void InsertMark(const std::string& db, const std::string& desc, double lat = -41.5) {
    TB3DDataModule m;
    m.SetDatabaseName(db);
    m.Connect();
    TMarkRecord r;
    r.MLType = 1;
    r.Lat = lat;
    r.Lon = 174.0;
    r.Desc = desc;
    r.GroupKey = 1;
    r.Date = 45000.5;
    ASSERT_GT(m.InsertMarkLine(r), 0);
    m.Disconnect();
  }
  std::vector<std::string> MarkNames() {
    std::vector<std::string> out;
    benthora::fb::Attachment db;
    db.Open(database);
    benthora::fb::Transaction tr(db);
    benthora::fb::Query q(tr);
    tr.Start();
    q.SetSQL("select mldesc from MARKLINE order by mldesc");
    for (q.Execute(); !q.Eof(); q.Next()) out.push_back(q.AsString(0));
    tr.Commit();
    return out;
  }
  // The name of the modal dialog a menu item opens (closed again at once).
  std::string ModalOf(QAction* item) {
    std::string seen;
    QTimer::singleShot(0, [&] {
      if (auto* m = QApplication::activeModalWidget()) {
        seen = m->objectName().toStdString() + "|" + m->windowTitle().toStdString();
        if (auto* dlg = qobject_cast<QDialog*>(m)) dlg->reject();
      }
    });
    item->trigger();
    return seen;
  }
};

TEST_F(GridwrightWindow, StartStateAndImportTypes) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Shot(window.get(), "gridwright-main");
  // Settings: inshore from DualMode, the company, the import boxes ticked, the export boxes
  // from the profile (a missing key ticked and written back).
  EXPECT_TRUE(settings.inshore);
  EXPECT_EQ(settings.level, 15);
  EXPECT_EQ(settings.company, 42);
  EXPECT_EQ(settings.prefix, "");
  EXPECT_TRUE(window->chkImportD->isChecked() && window->chkImportH->isChecked() && window->chkImportR->isChecked());
  EXPECT_TRUE(window->chkExportD->isChecked());
  EXPECT_TRUE(window->chkExportR->isChecked());
  EXPECT_FALSE(window->chkExportH->isChecked());
  EXPECT_TRUE(uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("GW_ExportRough", "b", false)));
  EXPECT_EQ(window->lblExport1->text(), "Area export from vessel database");
  // Folders, the old leftover removed, the log list, the status panels.
  for (const char* f : {"/export", "/import", "/logs", "/logs/backup"}) EXPECT_TRUE(fs::is_directory(data + f)) << f;
  EXPECT_FALSE(fs::exists(data + "/logs/backup/bathymetry.fb"));
  ASSERT_EQ(window->chkLTripLogs->count(), 1);
  EXPECT_EQ(window->chkLTripLogs->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(window->StatusPanel0->text().toStdString(), "DB: " + database);
  EXPECT_EQ(window->StatusPanel1->text().toStdString(), "Data: " + data);
  EXPECT_EQ(window->lblStep2->text(), "4. Select import file");
  // The fixed entries, then the database's mark groups; no attachment held while idle.
  ASSERT_GE(window->cbxMarks->count(), 4);
  EXPECT_EQ(window->cbxMarks->itemText(0), "All marks and lines");
  EXPECT_EQ(window->cbxMarks->itemText(2), "All lines");
  EXPECT_EQ(window->cbxMarks->itemText(3), "Main");
  EXPECT_FALSE(dm.Connected());
  EXPECT_FALSE(window->btnImport->isEnabled());
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_FALSE(window->chkImportPalette->isEnabled());

  // Import types: kinds, update options, the proposed file and the palette box.
  struct Case {
    QRadioButton* button;
    bool rh, depth, update, palette;
    std::string file;
  } cases[] = {
      {window->rbnQMImport, true, true, true, true, data + "/import/qmexport.qm"},
      {window->rbnMarks, false, false, false, false, data + "/import/markslines.ml"},
      {window->rbnBDImport, true, true, true, false, data + "/import/export.bd"},
      {window->radCPlot, false, true, true, false, ""},
      {window->rbnXYZ2, false, true, true, false, ""},
      {window->rbnRough, true, true, true, false, data + "/import/database.txt"},
  };
  for (const Case& c : cases) {
    QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(5, c.button->height() / 2));
    ASSERT_TRUE(c.button->isChecked()) << c.button->objectName().toStdString();
    EXPECT_EQ(window->chkImportR->isEnabled(), c.rh) << c.button->objectName().toStdString();
    EXPECT_EQ(window->chkImportH->isEnabled(), c.rh);
    EXPECT_EQ(window->chkImportD->isEnabled(), c.depth);
    EXPECT_EQ(window->rbnMerge->isEnabled(), c.update);
    EXPECT_EQ(window->rbnInsertOnly->isEnabled(), c.update);
    EXPECT_EQ(window->chkImportPalette->isEnabled(), c.palette);
    EXPECT_EQ(window->edtImportFile->text().toStdString(), c.file) << c.button->objectName().toStdString();
    EXPECT_EQ(window->btnImport->isEnabled(), !c.file.empty());
  }
  QTest::keyClicks(window->edtImportFile, "x");
  EXPECT_TRUE(window->btnImport->isEnabled());

  // A click on an import box writes its state.
  QTest::mouseClick(window->chkImportH, Qt::LeftButton, {}, QPoint(5, window->chkImportH->height() / 2));
  EXPECT_FALSE(uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("GW_ImportHard", "b", true)));

  // The area selector's edges come back into the edge edits.
  window->AreaSelector = [](double& w, double& e, double& n, double& s) {
    w = -170.5;
    e = 174.25;
    n = -41.1;
    s = -42.75;
    return true;
  };
  window->btnChart->click();
  EXPECT_EQ(window->ExportW1_Edit->text(), "170");
  EXPECT_EQ(window->ExportW2_Edit->text(), "30.00");
  EXPECT_EQ(window->ExportW_Combo->currentText(), "W");
  EXPECT_EQ(window->ExportE_Combo->currentText(), "E");
  EXPECT_EQ(window->ExportN1_Edit->text(), "41");
  EXPECT_EQ(window->ExportN_Combo->currentText(), "S");
  EXPECT_EQ(window->ExportS2_Edit->text(), "45.00");
  window->chkExportAll->click();
  EXPECT_FALSE(window->ExportN1_Edit->isEnabled());
  window->ExportW_Combo->setCurrentText("Q");
  EXPECT_EQ(window->ExportW_Combo->currentText(), "W");
}

TEST_F(GridwrightWindow, RunRefusalsThenAnXYZImport) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // No type selected.
  window->edtImportFile->setText(QString::fromStdString(Write("a.xyz", "174.25 -41.5 10\n174.25 -41.5 20\n174.26 -41.5 30\n")));
  Run();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.back(), kSelectFormat);
  EXPECT_EQ(captions.back(), kBoxCaption);
  // A missing file, with a beep.
  QTest::mouseClick(window->rbnXYZ, Qt::LeftButton, {}, QPoint(5, 5));
  window->edtImportFile->setText(QString::fromStdString(data + "/import/none.xyz"));
  Run();
  EXPECT_EQ(messages.back(), kMissingImportFile);
  EXPECT_EQ(beeps, 1);
  // The long-work question answered No: nothing happens.
  window->edtImportFile->setText(QString::fromStdString("\"" + data + "/import/a.xyz\""));
  window->edtOffset->setText("abc");
  Run();
  EXPECT_EQ(questions.back(), kLongWork);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(window->edtImportFile->text().toStdString(), data + "/import/a.xyz");  // quotes gone
  EXPECT_EQ(window->edtOffset->text(), "0");
  EXPECT_EQ(CellCount(), 0);

  // Yes: the import runs with Run, tabs and menus disabled while it runs.
  bool busySeen = false;
  answers = {true};
  window->edtImportFile->setText(QString::fromStdString(Write("b.xyz", "x y z\n174.25 -41.5 10\n174.25 -41.5 20\n174.26 -41.5 30\n")));
  onQuestion = [&] {
    if (questions.back() == exchange::kWrongFormatQuestion) {
      busySeen = !window->btnImport->isEnabled() && !window->pgSelect->isEnabled() && !window->menuBar()->isEnabled() &&
                 window->btnStop->isEnabled() && !window->Idle();
    }
  };
  answers = {true, true};
  Run();
  EXPECT_TRUE(busySeen);
  EXPECT_TRUE(window->Idle());
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_TRUE(window->btnImport->isEnabled());
  EXPECT_EQ(window->lblMessage->text(), "Import complete.");
  EXPECT_EQ(window->ProgressBar1->value(), 0);
  EXPECT_EQ(CellCount(), 2);
  EXPECT_TRUE(window->LastSummary().startsWith("\n.Records Read: 3\nPoints Valid and Unique\n#Depth Points: 2\n"))
      << window->LastSummary().toStdString();
  EXPECT_EQ(messages.back(), window->LastSummary());
  EXPECT_FALSE(dm.Connected());
  Shot(window.get(), "gridwright-after-import");
}

TEST_F(GridwrightWindow, ExitDuringAnImportStopsItAndKeepsTheWindow) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "174." + std::to_string(100000 + i) + " -41.5 " + std::to_string(10 + i % 7) + "\n";
  window->edtImportFile->setText(QString::fromStdString(Write("big.xyz", text)));
  QTest::mouseClick(window->rbnXYZ, Qt::LeftButton, {}, QPoint(5, 5));
  window->edtImportFile->setText(QString::fromStdString(data + "/import/big.xyz"));
  answers = {true};
  int barSeen = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    barSeen = std::max(barSeen, window->ProgressBar1->value());
    if (barSeen > 0) QTest::mouseClick(window->btnExit, Qt::LeftButton);
  });
  poll.start(100);
  Run();
  poll.stop();
  EXPECT_GT(barSeen, 0);  // the bar advanced
  EXPECT_EQ(window->lblMessage->text(), "Import cancelled.");
  EXPECT_TRUE(window->isVisible());
  const int cells = CellCount();
  EXPECT_GT(cells, 0);
  EXPECT_LT(cells, 200000);
  // What was read is in the summary and in the database.
  EXPECT_TRUE(window->LastSummary().contains(QString("#Depth Points: %1\n").arg(cells))) << window->LastSummary().toStdString();
}

TEST_F(GridwrightWindow, MarksImportAsksNoLongWorkQuestion) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::mouseClick(window->rbnMarks, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(window->chkImportD->isEnabled());
  EXPECT_EQ(window->edtImportFile->text().toStdString(), data + "/import/markslines.ml");
  Write("markslines.ml",
        "\"v1\",\"7\",\"1\",\"05/03/2024\",\"Main\",\"10\",\"20\",\"0\",\"0\",\"0\",\"x\"\r\n"
        "\"v1\",\"8\",\"100\",\"05/03/2024\",\"Main\",\"-1.5\",\"-2.25\",\"0\",\"0\",\"0\",\"\"\r\n"
        "\"LINENODES\",\"8\",\"100\",\"-1500000\",\"357750000\",\"3\",\"4\"\r\n");
  Run();
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(window->LastSummary(), "1 marks and 1 lines imported");
  EXPECT_EQ(window->lblMessage->text(), "Import complete.");
}

// A mark the database refuses is named in the box of lines not imported, and the summary counts
// only what was stored.
TEST_F(GridwrightWindow, AMarksImportCountsOnlyWhatWasStored) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::mouseClick(window->rbnMarks, Qt::LeftButton, {}, QPoint(5, 5));
  Write("markslines.ml",
        "\"v1\",\"7\",\"1\",\"05/03/2024\",\"Main\",\"10\",\"20\",\"0\",\"0\",\"0\",\"reef\"\r\n"
        "\"v1\",\"8\",\"1\",\"05/03/2024\",\"Main\",\"11\",\"20\",\"0\",\"0\",\"0\",\"Tar\xC5\x8D\"\r\n"
        "\"v1\",\"9\",\"100\",\"05/03/2024\",\"Main\",\"-1.5\",\"-2.25\",\"0\",\"0\",\"0\",\"r\xC5\x8D\"\r\n"
        "\"LINENODES\",\"9\",\"100\",\"-1500000\",\"357750000\",\"3\",\"4\"\r\n");
  Run();
  ASSERT_EQ(messages.size(), 2u) << messages.back().toStdString();  // the refused lines, the summary
  EXPECT_TRUE(messages.front().contains("\nline 2: ")) << messages.front().toStdString();
  EXPECT_TRUE(messages.front().contains("\nline 3: ")) << messages.front().toStdString();
  EXPECT_EQ(window->LastSummary(), "1 marks and 0 lines imported");
  EXPECT_EQ(messages.back(), window->LastSummary());
  EXPECT_EQ(MarkNames(), std::vector<std::string>{"reef"});
}

TEST_F(GridwrightWindow, DeepSeaOverTCPAndABadCompanyCode) {
  std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=42\nDualMode=0\nUseTCP=1\n";
  const TSettings deep = ReadSettings();
  EXPECT_FALSE(deep.inshore);
  EXPECT_EQ(deep.level, 9);
  EXPECT_EQ(deep.depthFactor, 1.0);
  EXPECT_EQ(deep.prefix, "127.0.0.1:");
  TB3DDataModule other;
  TfrmMainGW w(other, deep, TGWDialogs::Standard(nullptr));
  EXPECT_EQ(w.lblExport1->text(), "Data export for QuayMaster");
  EXPECT_TRUE(w.rbnQMExport->isChecked());
  EXPECT_EQ(other.DatabaseName(), "127.0.0.1:" + database);

  std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=40000\n";
  EXPECT_THROW(ReadSettings(), std::runtime_error);
  // A missing UseTCP reads as off and is written back.
  std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=1\n";
  EXPECT_EQ(ReadSettings().prefix, "");
  EXPECT_FALSE(uORV_Functions::VarToBool(uORV_Functions::ReadAllUsersValue("UseTCP", "b", true, false), true));
}

TEST_F(GridwrightWindow, TripLogExportMovesTheExportedLogs) {
  std::tm t{};
  t.tm_year = 126;
  const std::string log = tripfile::EncodeHeader(10, 42) + tripfile::EncodeText("FV Test", t);
  auto rec = [](std::uint64_t code, std::int16_t depth, std::int16_t hard, std::int16_t rough) {
    unsigned char b[16];
    EncodeTripRecord({code, depth, hard, rough, 1}, b);
    return std::string(reinterpret_cast<char*>(b), 16);
  };
  std::ofstream(data + "/logs/260101.log", std::ios::binary) << log + rec(11, 100, 5, 0) + rec(12, 120, 0, 7);
  const std::string palette = data + "/RHPalettes/Own.rh";
  fs::create_directories(data + "/RHPalettes");
  std::ofstream(palette) << "palette";
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabQMExport);
  ASSERT_EQ(window->chkLTripLogs->count(), 2);
  EXPECT_EQ(window->edtImportFile->text().toStdString(), data + "/export/GWExport.gw");
  EXPECT_EQ(window->btnImport->text(), "Export");
  window->chkValidate->setChecked(false);
  window->chkRoxann->setChecked(true);
  window->edtPaletteName->setText(QString::fromStdString(palette));
  answers = {true};
  Run();
  EXPECT_EQ(window->lblMessage->text(), "Export complete.");
  EXPECT_EQ(window->LastSummary(), "Export Summary: \n#Depth Points: 2\n..#Hard Points: 1\n#Rough Points: 1\n\n" +
                                       QString(kLogsMoved));
  EXPECT_TRUE(fs::is_regular_file(data + "/export/GWExport.gw"));
  EXPECT_TRUE(fs::is_regular_file(data + "/export/Own.rh"));  // the palette goes with it
  // The exported log moved; the unreadable one stays, listed again.
  EXPECT_TRUE(fs::exists(data + "/logs/backup/260101.log"));
  ASSERT_EQ(window->chkLTripLogs->count(), 1);
  EXPECT_EQ(window->chkLTripLogs->item(0)->text(), "20261212.log");
  Shot(window.get(), "gridwright-trip-export");

  // Nothing listed: refused.
  fs::remove(data + "/logs/20261212.log");
  window->pgSelect->setCurrentWidget(window->tabImport);
  window->pgSelect->setCurrentWidget(window->tabQMExport);
  answers = {true};
  Run();
  EXPECT_EQ(messages.back(), kNoLogs);
}

TEST_F(GridwrightWindow, AreaAndMarksExportsBehindThePassword) {
  Soundings("174.25 -41.5 12.3\n174.26 -41.5 20\n");
  dm.SetDatabaseName(database);
  dm.Connect();
  ASSERT_TRUE(dm.WriteExportPassword("secret1"));
  dm.Disconnect();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabXYZExport);
  window->rbnBDExport->click();
  window->chkExportAll->click();
  window->edtImportFile->setText(QString::fromStdString(data + "/export/share"));
  answers = {true};
  passwords = {"wrong"};
  Run();
  EXPECT_EQ(messages.back(), "Password invalid");
  EXPECT_EQ(prompts, (std::vector<std::string>{kPwdEnter}));
  EXPECT_FALSE(fs::exists(data + "/export/share.bd"));
  answers = {true};
  passwords = {"secret1"};
  Run();
  ASSERT_TRUE(fs::is_regular_file(data + "/export/share.bd"));
  Shot(window.get(), "gridwright-area-export");
  EXPECT_EQ(window->edtImportFile->text().toStdString(), data + "/export/share.bd");
  EXPECT_TRUE(window->LastSummary().startsWith("Export Summary: \n#Depth Points: 2\n")) << window->LastSummary().toStdString();
  EXPECT_TRUE(window->LastSummary().endsWith(QString::fromStdString("Export file: " + data + "/export/share.bd")));
  {
    areafile::Reader in(data + "/export/share.bd");
    EXPECT_EQ(in.header().type, areafile::kTypeDataSharing);
  }

  // XYZ across longitude 0 is refused even for everything; in a box the lines are written.
  window->rbnAsciiExport->click();
  window->ExportW_Combo->setCurrentText("W");
  window->ExportE_Combo->setCurrentText("E");
  answers = {true};
  passwords = {"secret1"};
  Run();
  EXPECT_EQ(messages.back(), areaexport::kMsgCrossesZero);
  window->chkExportAll->click();
  EnterExportBox();
  window->edtImportFile->setText(QString::fromStdString(data + "/export/box.xyz"));
  answers = {true};
  passwords = {"secret1"};
  Run();
  const std::string text = exchange::ReadWholeFile(data + "/export/box.xyz");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find(" 12.3\r\n"), std::string::npos) << text;

  // Marks: Cancel at the gate refuses and lets the database go.
  InsertMark(database, "reef");
  window->pgSelect->setCurrentWidget(window->tabMarks);
  window->edtImportFile->setText(QString::fromStdString(data + "/export/marks.ml"));
  passwords = {std::nullopt};
  Run();
  EXPECT_EQ(messages.back(), "Password Incorrect");
  EXPECT_FALSE(dm.Connected());
  passwords = {"secret1"};
  Run();
  EXPECT_EQ(window->LastSummary(), "Export complete. 1 marks and 0 lines exported");
  EXPECT_EQ(window->lblMessage->text(), "Export complete.");
  EXPECT_TRUE(fs::is_regular_file(data + "/export/marks.ml"));
}

TEST_F(GridwrightWindow, ReplacementDatabaseBackupAndTheMenus) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // " " is stored: the start check offers "Change".
  EXPECT_FALSE(window->mnuSetpwd->isVisible());
  EXPECT_TRUE(window->mnuChangepwd->isVisible());
  EXPECT_EQ(ModalOf(window->mnuFileCopy), "dlgFileCopy|File Copy Utility");
  EXPECT_EQ(ModalOf(window->mnuAbout).substr(0, 15), "dlgORVAboutBox|");

  // The office's database, with its own mark; the vessel's has another.
  const std::string office = data + "/import/Bathymetry.FDB";
  TB3DDataModule::CreateDatabase(office);
  InsertMark(office, "office", -41.0);
  InsertMark(database, "vessel", -42.0);
  QTest::mouseClick(window->rbnQM_fdb, Qt::LeftButton, {}, QPoint(5, 5));
  window->edtImportFile->setText(QString::fromStdString(office));
  backupAnswer = true;
  linesMarksOption = 1;  // merge
  answers = {true, true, false};  // long work, replace, no palette
  Run();
  EXPECT_EQ(backupQuestions, 1);
  EXPECT_TRUE(fs::is_regular_file(data + "/backups/bathymetry.fdb"));
  EXPECT_EQ(questions, (std::vector<QString>{kLongWork, kReplaceQuestion, kPaletteQuestion}));
  EXPECT_EQ(messages.back(), kReplaced);
  EXPECT_EQ(MarkNames(), (std::vector<std::string>{"office", "vessel"}));
  EXPECT_TRUE(window->Idle());
  EXPECT_FALSE(dm.Connected());
  EXPECT_TRUE(window->LastSummary().isEmpty());  // no summary after a replacement

  // Not a ".fdb": refused before anything is touched.
  window->edtImportFile->setText(QString::fromStdString(Write("other.qm", "x")));
  answers = {true};
  backupAnswer = false;
  Run();
  EXPECT_EQ(messages.back(), kSelectFdb);
  EXPECT_EQ(MarkNames(), (std::vector<std::string>{"office", "vessel"}));
}

TEST_F(GridwrightWindow, HelpMenuAndHelpButtonOpenTheInstalledContentsOrSayTheyAreMissing) {
  ASSERT_TRUE(testsupport::InstallComponent(root));  // the registry's InstallPath
  testsupport::OpenedPages opened;
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const std::string page = root + "/help/gridwright/index.html";
  // The page names every menu item the window shows, and none it does not.
  EXPECT_EQ(testsupport::MenuItemsNotShown(page, window->menuBar()), std::vector<std::string>{});
  EXPECT_EQ(testsupport::MenuItemsNotOnPage(page, window->menuBar()), std::vector<std::string>{});
  const std::pair<const char*, std::function<bool()>> routes[] = {
      {"menu", [&] { return testsupport::ChooseFromMenuBar(window->menuBar(), "Help", "Help"); }},
      {"button", [&] { QTest::mouseClick(window->btnHelp, Qt::LeftButton); return true; }},
  };
  for (const auto& [route, choose] : routes) {
    ASSERT_TRUE(choose()) << route;
    const auto pages = opened.Take();
    ASSERT_EQ(pages.size(), 1u) << route;
    EXPECT_EQ(pages[0].path, page) << route;
    EXPECT_EQ(pages[0].title, "Grid Wright") << route;
  }
  EXPECT_TRUE(messages.empty());

  fs::remove_all(root + "/help/gridwright");
  for (const auto& [route, choose] : routes) ASSERT_TRUE(choose()) << route;
  EXPECT_TRUE(opened.Take().empty());
  const QString missing = QString::fromStdString("The help pages are not installed: " + page);
  EXPECT_EQ(messages, (std::vector<QString>{missing, missing}));
}

TEST_F(GridwrightWindow, StartCheckWhenNoPasswordWasEverSet) {
  dm.SetDatabaseName(database);
  dm.Connect();
  dm.SetExportPassword("");  // never set
  dm.Disconnect();
  passwords = {""};  // no password wanted
  TfrmMainGW w(dm, settings, dialogs);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(messages, (std::vector<QString>{kPwdNotSet}));
  EXPECT_EQ(prompts, (std::vector<std::string>{kPwdNew}));
  EXPECT_TRUE(w.mnuChangepwd->isVisible());
  EXPECT_FALSE(dm.Connected());
  // Set from the menu: the current one (none required) is not asked for.
  passwords = {"secret1"};
  prompts.clear();
  w.mnuChangepwd->trigger();
  EXPECT_EQ(prompts, (std::vector<std::string>{kPwdNew}));
  dm.SetDatabaseName(database);
  dm.Connect();
  EXPECT_TRUE(dm.CheckExportPassword("secret1"));
  dm.Disconnect();
}

TEST(GridwrightDialogs, LinesMarksOptions) {
  TdlgLinesMarks d;
  EXPECT_EQ(d.windowTitle(), "Lines Marks Options");
  EXPECT_EQ(d.ItemIndex(), 0);
  struct Case {
    QRadioButton* button;
    int index;
  };
  for (const Case& c : {Case{d.rbnMerge, 1}, Case{d.rbnKeepImported, 2}, Case{d.rbnKeepMine, 0}}) {
    QTimer::singleShot(0, [&] {
      c.button->click();
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(d.ItemIndex(), c.index);
  }
}

// The long-work question is the real box with Yes and Cancel: Cancel runs nothing, Yes imports.
TEST_F(GridwrightWindow, LongWorkQuestionOffersYesAndCancel) {
  TGWDialogs d = dialogs;
  d.Confirm = TGWDialogs::Standard(nullptr).Confirm;
  window.reset();
  window = std::make_unique<TfrmMainGW>(dm, settings, d);
  window->FileWork = [](const std::string&, const std::function<void()>& work, std::string&) {
    work();
    return true;
  };
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::mouseClick(window->rbnXYZ, Qt::LeftButton, {}, QPoint(5, 5));
  window->edtImportFile->setText(QString::fromStdString(Write("one.xyz", "174.25 -41.5 12.3\n")));
  auto answer = [&](QMessageBox::StandardButton button, QString& text, QMessageBox::StandardButtons& buttons) {
    QTimer::singleShot(0, [&, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      buttons = box->standardButtons();
      if (button == QMessageBox::Cancel) Shot(box, "gridwright-long-work-question");
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
  };
  QString text;
  QMessageBox::StandardButtons buttons;
  answer(QMessageBox::Cancel, text, buttons);
  Run();
  EXPECT_EQ(text, kLongWork);
  EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::Cancel);
  EXPECT_TRUE(window->Idle());
  EXPECT_TRUE(window->LastSummary().isEmpty());
  EXPECT_EQ(CellCount(), 0);
  EXPECT_EQ(backupQuestions, 0);  // nothing after the question was asked

  text.clear();
  answer(QMessageBox::Yes, text, buttons);
  Run();
  EXPECT_EQ(text, kLongWork);
  EXPECT_EQ(window->lblMessage->text(), "Import complete.");
  EXPECT_EQ(CellCount(), 1);
}

// Stop during a by-area fleet-file export ends it; the file of that name stays as it was.
TEST_F(GridwrightWindow, StopEndsAByAreaExportWithNothingWritten) {
  Soundings("174.25 -41.5 12.3\n174.26 -41.5 20\n174.27 -41.5 30\n");
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabXYZExport);
  ASSERT_TRUE(window->rbnQMExport->isChecked());
  ASSERT_FALSE(window->chkExportAll->isChecked());
  EnterExportBox();
  const std::string target = data + "/export/box.qm";
  std::ofstream(target) << "earlier";
  window->edtImportFile->setText(QString::fromStdString(target));
  // Stop is pressed while the first cell goes into the file (the bar moves).
  bool stopEnabled = false, pressed = false;
  const auto once = QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    if (pressed || value <= 0) return;
    pressed = true;
    stopEnabled = window->btnStop->isEnabled();
    QTest::mouseClick(window->btnStop, Qt::LeftButton);
  });
  answers = {true};
  Run();
  EXPECT_TRUE(stopEnabled);
  EXPECT_EQ(window->lblMessage->text(), "Export cancelled.");
  EXPECT_EQ(exchange::ReadWholeFile(target), "earlier");
  EXPECT_TRUE(window->LastSummary().endsWith(QString::fromStdString("Export stopped: " + target + " was not written.")))
      << window->LastSummary().toStdString();

  // Without a stop the same box is written.
  QObject::disconnect(once);
  answers = {true};
  Run();
  EXPECT_EQ(window->lblMessage->text(), "Export complete.");
  areafile::Reader in(target);
  EXPECT_EQ(in.header().type, areafile::kTypeFleet);
}

// A damaged data-sharing file imports nothing, and the run ends saying so (not "complete") in one
// warning box that says "nothing was written" once: a value that is not a number, a stream cut
// short, a record cut short, bytes after the stream's end. The sound file imports.
TEST_F(GridwrightWindow, DamagedDataSharingFilesEndRefusedWithNothingWritten) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::mouseClick(window->rbnBDImport, Qt::LeftButton, {}, QPoint(5, 5));
  auto cell = [](double lon) {
    double x = 0, y = 0;
    Mercator::LatLongToEqualArea(lon, -41.5, x, y);
    std::uint64_t c = 0;
    EXPECT_TRUE(peano::polar2pn(x, y, 47, c));
    return static_cast<std::int64_t>(c);
  };
  auto bytes = [&](float last) {
    const std::string file = data + "/import/made.bd";
    areafile::Header h;
    h.vesselCode = areafile::AllVesselsCode();
    h.companyCode = areafile::CompanyCodeText(42);
    h.origin = areafile::kOriginAllVessels;
    h.type = areafile::kTypeDataSharing;
    areafile::Writer w(file, h);
    w.BeginDepthSection();
    for (int i = 0; i < 20; ++i) w.Add({cell(174.25 + i * 0.01), 10.0f + i, 1});
    w.Add({cell(174.5), last, 1});
    w.Commit();
    const std::string s = exchange::ReadWholeFile(file);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  const auto good = bytes(30.0f);
  auto content = areafile::Inflate(good.data(), good.size());
  content.pop_back();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"nan.bd", bytes(std::numeric_limits<float>::quiet_NaN())},
      {"torn.bd", std::vector<std::uint8_t>(good.begin(), good.end() - 6)},
      {"cut-record.bd", areafile::Compress(content)},
      {"junk-after.bd", [&] {
         auto junk = good;
         for (const char c : std::string("\x78\x01 what a copy tool left behind")) junk.push_back(static_cast<std::uint8_t>(c));
         return junk;
       }()},
      {"two-streams.bd", [&] {
         auto twice = good;
         twice.insert(twice.end(), good.begin(), good.end());
         return twice;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->edtImportFile->setText(QString::fromStdString(Write(c.name, std::string(c.file.begin(), c.file.end()))));
    answers = {true};
    messages.clear();
    icons.clear();
    Run();
    EXPECT_EQ(window->lblMessage->text(), "Import refused: nothing was written.");
    EXPECT_EQ(CellCount(), 0);
    ASSERT_EQ(messages.size(), 1u) << messages.back().toStdString();
    EXPECT_EQ(icons.front(), TGWDialogs::Icon::Warning);
    EXPECT_EQ(messages.front().count("nothing was written", Qt::CaseInsensitive), 1) << messages.front().toStdString();
    Shot(window.get(), "gridwright-import-refused");
  }
  window->edtImportFile->setText(QString::fromStdString(Write("good.bd", std::string(good.begin(), good.end()))));
  answers = {true};
  Run();
  EXPECT_EQ(window->lblMessage->text(), "Import complete.");
  EXPECT_EQ(CellCount(), 21);
}

// Stop pressed while the exported cells are deleted is refused: the file already holds them all,
// the deletion runs to its end, and the run ends complete (Exit waits for it too).
TEST_F(GridwrightWindow, StopIsRefusedWhileExportedCellsAreDeletedAndTheExportEndsComplete) {
  Soundings(Grid80());
  const int cells = CellCount();
  ASSERT_GT(cells, 2000);  // the deletion moves the bar at least twice
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabXYZExport);
  EnterExportBox();
  answers = {true};  // yes, delete what is exported
  QTest::mouseClick(window->chkDelete, Qt::LeftButton, {}, QPoint(5, window->chkDelete->height() / 2));
  ASSERT_TRUE(window->chkDelete->isChecked());
  const std::string target = data + "/export/box.qm";
  window->edtImportFile->setText(QString::fromStdString(target));
  bool pressed = false, stopEnabled = true;
  QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    if (pressed || value <= 0 || window->lblMessage->text() != kDeleteNote) return;
    pressed = true;
    stopEnabled = window->btnStop->isEnabled();
    QTest::mouseClick(window->btnStop, Qt::LeftButton);
    QTest::mouseClick(window->btnExit, Qt::LeftButton);
  });
  answers = {true};
  Run();
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(stopEnabled);
  EXPECT_EQ(window->lblMessage->text(), "Export complete.");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(CellCount(), 0);
  areafile::Reader in(target);
  areafile::Record r;
  areafile::Section s;
  int written = 0;
  while (in.Next(r, s)) written += s == areafile::Section::Depth;
  EXPECT_EQ(written, cells);
  EXPECT_TRUE(window->LastSummary().contains(QString("#Depth Points: %1").arg(cells))) << window->LastSummary().toStdString();
  EXPECT_FALSE(window->btnStop->isEnabled());
  EXPECT_TRUE(window->Idle());
}

// About shows Gridwright's name and the "Disclaimer Agreement" button, which opens the disclaimer
// read-only; the Marks tab's choice list has its caption.
TEST_F(GridwrightWindow, AboutBoxDisclaimerAndTheMarksCaption) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  bool aboutSeen = false, disclaimerSeen = false;
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<TdlgORVAboutBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    aboutSeen = true;
    EXPECT_EQ(box->windowTitle(), "About Grid Wright");
    EXPECT_TRUE(box->btnDISCLAIMER->isVisible());
    Shot(box, "gridwright-about");
    QTimer::singleShot(0, [&] {
      auto* licence = dynamic_cast<TdlgLicence*>(QApplication::activeModalWidget());
      ASSERT_NE(licence, nullptr);
      disclaimerSeen = true;
      EXPECT_EQ(licence->lblDISCLAIMER->text(), "Disclaimer accepted by user");
      EXPECT_EQ(licence->btnLOk->text(), "Ok");
      EXPECT_FALSE(licence->btnLCancel->isVisible());
      EXPECT_FALSE(licence->chkLicRead->isVisible());
      Shot(licence, "gridwright-disclaimer");
      QTest::mouseClick(licence->btnLOk, Qt::LeftButton);
    });
    QTest::mouseClick(box->btnDISCLAIMER, Qt::LeftButton);
    QTest::mouseClick(box->OKButton, Qt::LeftButton);
  });
  window->mnuAbout->trigger();
  EXPECT_TRUE(aboutSeen);
  EXPECT_TRUE(disclaimerSeen);

  window->pgSelect->setCurrentWidget(window->tabMarks);
  auto* caption = window->tabMarks->findChild<QLabel*>("lblMarks");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "1. Select marks and lines to export");
  EXPECT_EQ(caption->buddy(), window->cbxMarks);
  EXPECT_TRUE(caption->isVisible());
  Shot(window.get(), "gridwright-marks-tab");
}

TEST_F(GridwrightWindow, PaletteBrowseFillsThePaletteName) {
  const std::string palette = data + "/RHPalettes/Own.rh";
  fs::create_directories(data + "/RHPalettes");
  std::ofstream(palette) << "palette";
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabQMExport);
  EXPECT_FALSE(window->btnPaletteName->isEnabled());
  QTest::mouseClick(window->chkRoxann, Qt::LeftButton, {}, QPoint(8, window->chkRoxann->height() / 2));
  ASSERT_TRUE(window->btnPaletteName->isEnabled());
  // The person types the file's name into the dialog, which opens in the palette folder, and clicks Open (a dialog still open much
  // later is cancelled, so that the test fails rather than waits).
  bool typed = false;
  QElapsedTimer since;
  QTimer person;
  QObject::connect(&person, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (typed) {
      if (since.elapsed() > 20000) dialog->reject();
      return;
    }
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!name || !buttons || !buttons->button(QDialogButtonBox::Open)) return;
    typed = true;
    since.start();
    QTest::keyClicks(name, "Own.rh");  // the dialog opens in the palette folder
    // The name completer's list closes first, as it would under the person's click.
    if (name->completer() && name->completer()->popup()->isVisible()) QTest::keyClick(name->completer()->popup(), Qt::Key_Escape);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
  });
  person.start(20);
  QTest::mouseClick(window->btnPaletteName, Qt::LeftButton);
  EXPECT_TRUE(typed);
  EXPECT_EQ(window->edtPaletteName->text().toStdString(), palette);
}

// An XYZ export of an area without soundings writes no file: an earlier export of that name stays
// as it was, and the summary says that nothing was written.
TEST_F(GridwrightWindow, AnXYZExportOfAnEmptyAreaLeavesTheEarlierFile) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabXYZExport);
  window->rbnAsciiExport->click();
  EnterExportBox();
  const std::string target = data + "/export/Export.txt";
  const std::string earlier = "174.512345 -41.523456 12.3\r\n";
  std::ofstream(target, std::ios::binary) << earlier;
  window->edtImportFile->setText(QString::fromStdString(target));
  answers = {true};
  Run();
  EXPECT_EQ(exchange::ReadWholeFile(target), earlier);
  EXPECT_EQ(window->LastSummary(), QString("Export Summary: \n#Depth Points: 0\n..#Hard Points: 0\n#Rough Points: 0\n\n") +
                                       areaexport::kMsgNoXyzRecords);
  EXPECT_EQ(messages.back(), window->LastSummary());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data + "/export")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Export.txt"});  // no temporary left beside it
}

// Quaymaster open on the vessel database: the backup the user asks for cannot be made, so nothing
// is imported, and the one box after the question says both.
TEST_F(GridwrightWindow, ABackupThatCouldNotBeMadeStopsTheImport) {
  window.reset();
  window = std::make_unique<TfrmMainGW>(dm, settings, TGWDialogs::Standard(nullptr));
  window->FileWork = StandardFileWork();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QTest::mouseClick(window->rbnXYZ, Qt::LeftButton, {}, QPoint(5, 5));
  window->edtImportFile->setText(QString::fromStdString(Write("one.xyz", "174.25 -41.5 12.3\n")));
  testsupport::PeerProcess quaymaster({DB_ATTACH_HOLDER, database});
  ASSERT_EQ(quaymaster.ReadLine(), "attached");
  BoxPerson person;
  Run();
  person.timer.stop();
  const QString held = QString("The database was not backed up. Another program is using the database (1 connection, "
                               "process %1). Close it and try again.\n%2")
                           .arg(quaymaster.Pid())
                           .arg(kNothingImported);
  EXPECT_EQ(person.texts, (QStringList{kLongWork, kBackupQuestion, held}));
  EXPECT_EQ(person.icons.value(2), QMessageBox::Warning);
  EXPECT_EQ(window->lblMessage->text(), "Import refused: nothing was written.");
  EXPECT_EQ(CellCount(), 0);
  EXPECT_FALSE(fs::exists(data + "/backups/bathymetry.fdb"));
  EXPECT_TRUE(window->Idle());
  EXPECT_FALSE(dm.Connected());
  Shot(window.get(), "gridwright-backup-refused");
}

// A marks-and-lines file none of whose lines can be read is refused in one box, as every other
// refused import is; no summary of nothing imported follows.
TEST_F(GridwrightWindow, AWhollyUnreadableMarksFileIsRefusedInOneBox) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  InsertMark(database, "reef");
  QTest::mouseClick(window->rbnMarks, Qt::LeftButton, {}, QPoint(5, 5));
  const std::string file = Write("markslines.ml", "Waypoints exported 12/03/2024\r\n174.25,-41.5,reef\r\n");
  Run();
  ASSERT_EQ(messages.size(), 1u) << messages.back().toStdString();
  EXPECT_EQ(icons.front(), TGWDialogs::Icon::Warning);
  const QString box = messages.front();
  EXPECT_TRUE(box.startsWith(QString::fromStdString("2 lines of " + file + " were not imported:\nline 1: "))) << box.toStdString();
  EXPECT_TRUE(box.endsWith(QString("\n") + exchange::kNotImported)) << box.toStdString();
  EXPECT_EQ(box.count("nothing was written", Qt::CaseInsensitive), 1);
  EXPECT_EQ(window->lblMessage->text(), "Import refused: nothing was written.");
  EXPECT_EQ(MarkNames(), std::vector<std::string>{"reef"});
}

// A replacement that is no database is refused with a warning that names the file the user chose.
TEST_F(GridwrightWindow, ARefusedReplacementNamesTheChosenFile) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  InsertMark(database, "vessel");
  const std::string chosen = Write("Bathymetry.fdb", std::string(8192, 'x'));
  QTest::mouseClick(window->rbnQM_fdb, Qt::LeftButton, {}, QPoint(5, 5));
  window->edtImportFile->setText(QString::fromStdString(chosen));
  linesMarksOption = 2;
  answers = {true, true, false};  // long work, replace, no palette
  Run();
  // What the engine says of the chosen file itself.
  std::string engine;
  try {
    benthora::fb::Attachment a;
    a.Open(chosen);
  } catch (const std::exception& e) {
    engine = e.what();
  }
  ASSERT_FALSE(engine.empty());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().toStdString(), "The database was not replaced. " + chosen + " does not open as a database.\n" + engine);
  EXPECT_EQ(icons.back(), TGWDialogs::Icon::Warning);
  EXPECT_EQ(MarkNames(), std::vector<std::string>{"vessel"});
  EXPECT_FALSE(fs::exists(data + "/.bathymetry.fdb.new"));
}

// The area's edges are typed with keys: a text is taken as the number the edit then shows ("," as
// "."), and one that is no number in range is reset by the edit's own box and the run refused
// before anything is exported or deleted. Each text goes into one edge of the box 41° 30' S to
// 41° 31' S, 174° 13' E to 174° 14' E, with "Delete exported depth points" ticked; the XYZ lines
// show the area the export took, the database the cells the deletion removed.
TEST_F(GridwrightWindow, TypedAreaEdgesAreTakenAsShownOrRefusedBeforeAnythingIsDeleted) {
  // A sounding every 0.0005 degrees, none within 10 m of an edge of the boxes below.
  Soundings(Grid80());
  ASSERT_EQ(CellCount(), 6400);  // one cell each
  // The soundings inside a box (degrees south and east).
  const auto inside = [](double north, double south, double west, double east) {
    int n = 0;
    for (int i = 0; i < 80; ++i)
      for (int j = 0; j < 80; ++j) {
        const double lon = 174.2 + i * 0.0005, lat = 41.5 + j * 0.0005;
        n += lat >= north && lat <= south && lon >= west && lon <= east;
      }
    return n;
  };
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabXYZExport);
  window->rbnAsciiExport->click();
  EnterExportBox();
  answers = {true};
  QTest::mouseClick(window->chkDelete, Qt::LeftButton, {}, QPoint(5, window->chkDelete->height() / 2));
  ASSERT_TRUE(window->chkDelete->isChecked());
  const std::string target = data + "/export/edges.txt";
  window->edtImportFile->setText(QString::fromStdString(target));
  BoxPerson boxes;
  const auto type = [](QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  };

  const QString outOfBounds = "Out Of Bounds", notNumber = "The value is Not Number";
  struct Case {
    QLineEdit* edit;
    QString typed;
    bool enter;      // Enter pressed in the edit; else the run reads the text as typed
    QString shown;   // the edit's text after the run
    QString box;     // the edit's own box, none when the text was a number in range
  } cases[] = {
      {window->ExportN2_Edit, "30,5", true, "30.50", ""},
      {window->ExportN2_Edit, "30.5", false, "30.50", ""},
      {window->ExportN2_Edit, "75", true, "60.00", outOfBounds},  // the north edge: the nearest bound
      {window->ExportN1_Edit, "999", false, "90", outOfBounds},
      {window->ExportE2_Edit, "75", false, "0.00", outOfBounds},  // the others: the default
      {window->ExportE1_Edit, "999", true, "0", outOfBounds},
      {window->ExportS2_Edit, "abc", true, "0.00", notNumber},
      {window->ExportW1_Edit, "", false, "0", notNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.edit->objectName() + " \"" + c.typed + "\"").toStdString());
    const int boxesBefore = boxes.texts.size();
    for (auto [edit, text] : {std::pair{window->ExportN1_Edit, "41"}, {window->ExportN2_Edit, "30"},
                              {window->ExportS1_Edit, "41"}, {window->ExportS2_Edit, "31"},
                              {window->ExportW1_Edit, "174"}, {window->ExportW2_Edit, "13"},
                              {window->ExportE1_Edit, "174"}, {window->ExportE2_Edit, "14"}})
      type(edit, text);
    type(c.edit, c.typed);
    EXPECT_EQ(c.edit->text().toStdString(), c.typed.toStdString());
    if (c.enter) QTest::keyClick(c.edit, Qt::Key_Return);
    fs::remove(target);
    const int before = CellCount();
    const std::size_t messagesBefore = messages.size();
    answers = {true};
    Run();
    EXPECT_EQ(c.edit->text().toStdString(), c.shown.toStdString());
    EXPECT_EQ(boxes.texts.mid(boxesBefore).join(" | ").toStdString(), c.box.toStdString());
    if (!c.box.isEmpty()) {
      // Refused: no file, no cell gone.
      ASSERT_EQ(messages.size(), messagesBefore + 1);
      EXPECT_EQ(messages.back().toStdString(), "Please check the area: an edge that was not a number in range has been "
                                               "reset. Nothing was exported or deleted.");
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(CellCount(), before);
      continue;
    }
    // The typed box, 41° 30.5' S to 41° 31' S: its soundings and no other.
    const int expected = inside(41 + 30.5 / 60, 41 + 31.0 / 60, 174 + 13.0 / 60, 174 + 14.0 / 60);
    ASSERT_EQ(expected, 17 * 33);
    std::istringstream lines(exchange::ReadWholeFile(target));
    int written = 0, outside = 0;
    double lon = 0, lat = 0, depth = 0;
    while (lines >> lon >> lat >> depth) {
      ++written;
      outside += lat > -(41 + 30.5 / 60) || lat < -(41 + 31.0 / 60) || lon < 174 + 13.0 / 60 || lon > 174 + 14.0 / 60;
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(before - CellCount(), expected);
    EXPECT_TRUE(window->LastSummary().endsWith(QString("Depth cells deleted from the database: %1").arg(expected)))
        << window->LastSummary().toStdString();
    Soundings(Grid80());  // the deleted cells back for the next case
    ASSERT_EQ(CellCount(), 6400);
  }
}

// The edits take 90 degrees and 60 minutes apiece, so an edge beyond a pole can be typed: it is
// refused before anything is written, while 90° 00' is an edge like any other.
TEST_F(GridwrightWindow, ALatitudeBeyondAPoleIsRefused) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->pgSelect->setCurrentWidget(window->tabXYZExport);
  window->rbnAsciiExport->click();
  EnterExportBox();
  const std::string target = data + "/export/pole.txt";
  window->edtImportFile->setText(QString::fromStdString(target));
  struct Case {
    const char *north, *northMinutes, *northSide, *south, *southMinutes, *southSide;
    bool refused;
  } cases[] = {
      {"90", "30", "N", "89", "30", "N", true},
      {"89", "30", "S", "90", "30", "S", true},
      {"90", "0", "N", "89", "30", "N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.north) + " " + c.northMinutes + " " + c.northSide + " to " + c.south + " " +
                 c.southMinutes + " " + c.southSide);
    for (auto [edit, text] : {std::pair{window->ExportN1_Edit, c.north}, {window->ExportN2_Edit, c.northMinutes},
                              {window->ExportS1_Edit, c.south}, {window->ExportS2_Edit, c.southMinutes}}) {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, text);
    }
    for (auto [side, list] : {std::pair{c.northSide, window->ExportN_Combo}, {c.southSide, window->ExportS_Combo}}) {
      for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up})
        for (int k = 0; k < list->count() && list->currentText() != side; ++k) QTest::keyClick(list, key);
      ASSERT_EQ(list->currentText().toStdString(), side);
    }
    const std::size_t before = messages.size();
    answers = {true};
    Run();
    ASSERT_EQ(messages.size(), before + 1);
    if (c.refused) {
      EXPECT_EQ(messages.back().toStdString(), areaexport::kMsgBeyondPole);
      EXPECT_EQ(window->ExportN1_Edit->text().toStdString(), c.north);  // shown as typed, to be mended
    } else {
      EXPECT_TRUE(messages.back().startsWith("Export Summary: \n#Depth Points: 0\n")) << messages.back().toStdString();
    }
    EXPECT_FALSE(fs::exists(target));
  }
}
