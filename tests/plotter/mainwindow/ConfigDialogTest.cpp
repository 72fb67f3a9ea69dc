// The start-up configuration dialog through its widgets, per level, and the keys read at start.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Common/settings/SettingsFixture.h"
#include "platform/ini/IniFile.h"
#include "plotter/mainwindow/BenthoraConfig.h"
#include "plotter/mainwindow/StartUi.h"

namespace fs = std::filesystem;

// XTestKeys.cpp: holds the keys through the X test extension, reads them as the program does,
// and lets them go.
startup::THeldKeys ReadWhileHolding(const startup::THeldKeys& hold, bool& ok);

namespace {

// Drives the start-up dialog through its own widgets and checks three results: which controls a
// level shows, what Choices() returns, and what the buttons write to or delete from disk. Tests
// usually call SetLevel first where the level matters, then click, then read the outcome from the
// dialog or from the files. Messages the dialog would give are collected in `said`, so a test can
// count them. The last test leaves the dialog alone and follows held keys, read from the X server,
// into the choice of level.
class ConfigDialogTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // As a member, dlg is already built when SetUp runs, so these globals reach it only through
    // what it reads later.
    uORV_Classes::ConfigRecord.DefaultDB = "/ships/bathymetry.fdb";
    uORV_Classes::BenthoraRecord.CurrentProfile = "Inshore";
    dlg.OnMessage = [this](const std::string& m) { said.push_back(m); };
  }
  // The index is looked up on each call; a widget that is not a page gives -1, which counts as not
  // shown.
  bool tabShown(QWidget* tab) { return dlg.pages->isTabVisible(dlg.pages->indexOf(tab)); }
  // isHidden() reports the widget's own hidden state, so this also works while the dialog is not
  // shown or the widget sits on an unselected tab, where isVisible() would be false.
  bool shown(QWidget* w) { return !w->isHidden(); }
  std::string configValue(const std::string& key) {
    return platform::IniFile(configFile()).readString("ALLUSERS", key, "<none>");
  }
  TdlgBenthoraConfig dlg;
  std::vector<std::string> said;
};

TEST_F(ConfigDialogTest, EachLevelShowsItsControls) {
  // startupTab stands for two pages, tabStartup and tabPerformance, which are expected to appear
  // together.
  struct Case {
    int level;
    const char* heading;
    bool startupTab, wireframe, runMode, borders;
  } cases[] = {{1, "Bentohra User Options", false, false, false, true},
               {3, "Bentohra God Mode Setup\nWelcome Master", true, true, true, true},
               {6, "Bentohra Pro Setup", true, false, false, false}};
  for (const Case& c : cases) {
    // A new dialog for each level, so that controls revealed by one level cannot carry over into
    // the next.
    TdlgBenthoraConfig d;
    d.SetLevel(c.level);
    // Only as many characters as the heading has are compared, because further text, such as the
    // active database, may follow it.
    EXPECT_EQ(d.mmoInfo->toPlainText().left(int(std::strlen(c.heading))), c.heading) << c.level;
    EXPECT_EQ(d.pages->isTabVisible(d.pages->indexOf(d.tabStartup)), c.startupTab) << c.level;
    EXPECT_EQ(d.pages->isTabVisible(d.pages->indexOf(d.tabPerformance)), c.startupTab) << c.level;
    EXPECT_TRUE(d.pages->isTabVisible(d.pages->indexOf(d.tabMode))) << c.level;
    EXPECT_EQ(!d.chkWireFrame->isHidden(), c.wireframe) << c.level;
    EXPECT_EQ(!d.rgpMode->isHidden(), c.runMode) << c.level;
    EXPECT_EQ(!d.chkBorders->isHidden(), c.borders) << c.level;
    EXPECT_EQ(d.pages->currentIndex(), 0);
    EXPECT_TRUE(d.rbn1024->isChecked());
    EXPECT_TRUE(d.rbnDefault->isChecked());
    EXPECT_EQ(d.Choices().ScreenSize, 0);
  }
  TdlgBenthoraConfig user;
  user.SetLevel(1);
  EXPECT_NE(user.mmoInfo->toPlainText().toStdString().find("Active Database: \n/ships/bathymetry.fdb"), std::string::npos);
}

TEST_F(ConfigDialogTest, FourClicksOnTheInformationTextRevealTheHiddenControls) {
  dlg.SetLevel(1);
  dlg.show();
  // The clicks go to the viewport, the part of a scrolling text widget that receives the mouse.
  // Three must reveal nothing; the fourth does.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(dlg.mmoInfo->viewport(), Qt::LeftButton);
  EXPECT_FALSE(shown(dlg.rgpMode));
  EXPECT_FALSE(tabShown(dlg.tabStartup));
  QTest::mouseClick(dlg.mmoInfo->viewport(), Qt::LeftButton);
  EXPECT_TRUE(tabShown(dlg.tabStartup));
  for (QWidget* w : std::initializer_list<QWidget*>{dlg.grpPrecision, dlg.grpGrid, dlg.rgpMode, dlg.chkWireFrame})
    EXPECT_TRUE(shown(w)) << w->objectName().toStdString();
}

TEST_F(ConfigDialogTest, TheChoicesReadBackAsTheProgramBodyTakesThem) {
  dlg.SetLevel(3);
  dlg.show();
  dlg.rbn512->click();
  dlg.rbnDebug->click();
  // button() looks up by group id, and the same number comes back in the choices: id 2 as
  // ScreenSize 2, id 3 below as QualityDistance 3.
  dlg.ssItems->button(2)->click();
  dlg.tqdItems->button(3)->click();
  // Borders start ticked and wireframe unticked, so one click on each gives false and true.
  dlg.chkBorders->click();
  dlg.chkWireFrame->click();
  dlg.rbnClassic->click();
  dlg.chkUseDefault->click();
  dlg.edtDBPath->setText("  /ships/other.fdb ");
  dlg.btnClearSH->click();
  startup::TConfigChoices c = dlg.Choices();
  EXPECT_EQ(c.GridSize, 512);
  EXPECT_FALSE(c.Normal);
  EXPECT_EQ(c.ScreenSize, 2);
  EXPECT_EQ(c.QualityDistance, 3);
  EXPECT_FALSE(c.Borders);
  EXPECT_TRUE(c.Wireframe);
  EXPECT_EQ(c.ModeRequest, 2);
  EXPECT_FALSE(c.UseDefaultDb);
  EXPECT_EQ(c.DbPath, "/ships/other.fdb");
  EXPECT_TRUE(c.ClearSharedMemory);
  EXPECT_FALSE(c.EndRequest);
  // Together with rbnClassic, which gave 2 above, this covers the four mode buttons; -1 is the
  // request when rbnDefault is chosen.
  for (auto [button, request] : {std::pair{dlg.rbnInshore, 1}, {dlg.rbnDeepsea, 0}, {dlg.rbnDefault, -1}}) {
    button->click();
    EXPECT_EQ(dlg.Choices().ModeRequest, request);
  }
  QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
  EXPECT_TRUE(dlg.Choices().EndRequest);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(ConfigDialogTest, UseDefaultEnablesThePathControls) {
  EXPECT_TRUE(dlg.chkUseDefault->isChecked());
  EXPECT_FALSE(dlg.edtDBPath->isEnabled());
  EXPECT_FALSE(dlg.btnRestartBrineDbLog->isEnabled());
  // The box starts ticked, so this single click unticks it and frees the path controls.
  dlg.chkUseDefault->click();
  for (QWidget* w : std::initializer_list<QWidget*>{dlg.edtDBPath, dlg.lblRestartdb, dlg.btnRestartBrineDbLog,
                                                    dlg.lblDefaultPath, dlg.btnDefaultPath})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(ConfigDialogTest, SavedPathsAreTrimmedAndMustExist) {
  dlg.chkUseDefault->click();
  const std::string db = dataDir() + "/other.fdb";
  dlg.edtDBPath->setText(QString::fromStdString("  /nowhere/none.fdb  "));
  dlg.btnRestartBrineDbLog->click();
  // A missing file gives one message, writes no key and leaves the button enabled for another try.
  EXPECT_EQ(said.size(), 1u);
  EXPECT_EQ(configValue("DefaultDB"), "<none>");
  EXPECT_TRUE(dlg.btnRestartBrineDbLog->isEnabled());
  std::ofstream(db) << "x";
  dlg.edtDBPath->setText(QString::fromStdString("  " + db + "  "));
  dlg.btnRestartBrineDbLog->click();
  EXPECT_EQ(configValue("DefaultDB"), db);
  EXPECT_FALSE(dlg.btnRestartBrineDbLog->isEnabled());

  dlg.edtDataPath->setText(QString::fromStdString(root() + "/missing/"));
  dlg.btnDefaultPath->click();
  EXPECT_EQ(configValue("DataPath"), "<none>");
  // The directory exists, and its trailing slash is dropped before the path is stored.
  dlg.edtDataPath->setText(QString::fromStdString(dataDir() + "/"));
  dlg.btnDefaultPath->click();
  EXPECT_EQ(configValue("DataPath"), dataDir());
  EXPECT_FALSE(dlg.btnDefaultPath->isEnabled());
}

TEST_F(ConfigDialogTest, TheRepairButtonsWorkOnTheirFiles) {
  const std::string placement = dataDir() + "/BenthoraForms.ini";
  dlg.btnDeleteLastPos->click();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "file " + placement + " does not exists");
  std::ofstream(placement) << "[View3Dfrm]\nLeft=1\n";
  dlg.btnDeleteLastPos->click();
  EXPECT_FALSE(fs::exists(placement));
  // The count stays at one: a successful deletion adds no message.
  EXPECT_EQ(said.size(), 1u);

  platform::IniFile(profileFile("Inshore")).writeString("DATA", "NetLength", "70");
  // A second section shows that only DATA is removed from the current profile's file.
  platform::IniFile(profileFile("Inshore")).writeString("Other", "Keep", "1");
  dlg.btnDelParams->click();
  EXPECT_FALSE(platform::IniFile(profileFile("Inshore")).sectionExists("DATA"));
  EXPECT_TRUE(platform::IniFile(profileFile("Inshore")).sectionExists("Other"));
}

TEST_F(ConfigDialogTest, ForcingTwoTextureUnitsWritesAndRemovesTheForceFiles) {
  const std::string two = dataDir() + "/forcetextureunits2.txt", one = dataDir() + "/forcetextureunits1.txt";
  dlg.show();
  dlg.pages->setCurrentWidget(dlg.TabSheet1);
  EXPECT_FALSE(dlg.chkForce->isChecked());
  dlg.chkForce->click();
  ASSERT_TRUE(fs::exists(two));
  const std::string text = testsupport::readText(two);
  EXPECT_NE(text.find("Forces Benthora to texture using only two texture units of graphics card"), std::string::npos);
  EXPECT_NE(text.find("Delete this file to return to normal mode of operation"), std::string::npos);
  // Unticking must remove this file too, although the tick wrote only the one for two units.
  std::ofstream(one) << "by hand";
  dlg.chkForce->click();
  EXPECT_FALSE(fs::exists(two));
  EXPECT_FALSE(fs::exists(one));
  // The tab shows the file as it finds it.
  std::ofstream(two) << "x";
  // Leaving the tab and coming back makes the page change, since selecting the page already
  // current signals nothing.
  dlg.pages->setCurrentIndex(0);
  dlg.pages->setCurrentWidget(dlg.TabSheet1);
  EXPECT_TRUE(dlg.chkForce->isChecked());
}

// F12 with F11 held (sent through the X server's test extension) asks for the user level; a
// technician's marker file wins over the keys.
TEST_F(ConfigDialogTest, KeysHeldAtStartChooseTheLevelAndTheTechniciansFileWins) {
  // ok separates a display that cannot send keys from keys that were sent but not seen.
  bool ok = false;
  const startup::THeldKeys keys = ReadWhileHolding({false, true, true}, ok);
  ASSERT_TRUE(ok) << "no X display with the test extension";
  EXPECT_TRUE(keys.F12);
  EXPECT_TRUE(keys.F11);
  EXPECT_FALSE(keys.F9);
  EXPECT_EQ(startup::ConfigurationLevel(dataDir(), keys), 1);
  // The same keys are passed again, so the step from level 1 to 3 comes from the marker file
  // alone.
  std::ofstream(dataDir() + "/RunAsTech.txt") << "x";
  EXPECT_EQ(startup::ConfigurationLevel(dataDir(), keys), 3);
  // A fresh reading shows that F12 was let go and is not left held on the display.
  EXPECT_FALSE(ReadHeldKeysFromX().F12);
}

}  // namespace
