// "Benthora Setup" through its widgets over a temporary data folder with real AllUsers.profile
// and profile files: shown from the files, edited, accepted or left, read back as the logging
// service and the hub read them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Common/components/OnScreenKeyboard.h"
#include "Common/geo/UnitConversion.h"
#include "Common/settings/SettingsFixture.h"
#include "DialogTestSupport.h"
#include "instrumenthub/panel/AllUsersProfile.h"
#include "platform/ini/IniFile.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/dialogs/BenthoraOptions.h"
#include "plotter/viewsettings/ViewSettings.h"
#include "support/KeyboardStandIn.h"

using namespace dialogtest;
using platform::IniFile;
using uORV_Classes::BenthoraRecord;
using uORV_Functions::ReadAllUsersValue;
using uORV_Functions::VarToBool;
using uORV_Functions::VarToInt;
using uORV_Functions::VarToStr;

namespace {

// Drives the setup dialog on real settings files with a host that stands in for the plotter: it
// holds live view settings, counts calls and can refuse forced writes. The usual path is to seed
// keys, build the dialog (which reads them), set the two heights, edit, press OK and read the
// files again. Messages go to the fixture's prompts, so a refusal is seen as a recorded text and a
// dialog that stays open. Files and global records carry over between dialogs within a test, so
// loops seed them again for each case.
struct OptionsHost : IPlotterHost {
  viewsettings::TViewSettings* Settings() override { return &settings; }
  bool GetForcedWrites() override { return forced; }
  // Answers the state after the call, not whether it worked: with forced writes on and refuse set,
  // a request for off answers true.
  bool SetForcedWrites(bool on) override {
    ++forcedCalls;
    if (!refuse) forced = on;
    return forced;
  }
  void ReloadRHPalette() override { ++reloads; }
  viewsettings::TViewSettings settings;
  bool forced = false, refuse = false;
  int forcedCalls = 0, reloads = 0;
};

class OptionsTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    BenthoraRecord.CurrentProfile = "Trawl";
    BenthoraRecord.Inshore = true;
    // The heights are kept in metres but shown in this global unit, so each test starts from
    // metres, where the two agree.
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root() + "/run").c_str(), 1);
  }
  void TearDown() override {
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
    ::unsetenv("BENTHORA3D_RUNTIME_DIR");
    SettingsTest::TearDown();
  }
  // 'A' picks the file shared by all users; any other letter, 'P' in these tests, picks the Trawl
  // profile. section must make the same choice, or a key would land under the wrong heading.
  std::string file(char store) const { return store == 'A' ? allUsersFile() : profileFile("Trawl"); }
  std::string section(char store) const { return store == 'A' ? "ALLUSERS" : "DATA"; }
  void store(char s, const std::string& key, const std::string& value) {
    IniFile(file(s)).writeString(section(s), key, value);
  }
  std::string stored(char s, const std::string& key) {
    return IniFile(file(s)).readString(section(s), key, "<none>");
  }
  // Opens the dialog with the given heights, lets edit act on it and presses OK; answers the
  // dialog's result.
  int runOk(TdlgBenthoraOptions& d, const std::function<void(TdlgBenthoraOptions&)>& edit = {}, int line = 50,
            int mark = 50) {
    d.SetLineHeight(line);
    d.SetMarkHeight(mark);
    // Queued before exec, which does not return until the dialog closes. The captured references
    // stay valid because exec runs inside this call.
    QTimer::singleShot(0, [&] {
      if (edit) edit(d);
      d.btnOk->click();
      // A refused OK leaves the dialog open, and exec would then never return. Cancelling it here
      // is why a refusal reaches the caller as QDialog::Rejected.
      if (d.isVisible()) d.btnCancel->click();
    });
    return d.exec();
  }
  OptionsHost host;
  // Replaces the global prompt functions while a test runs and puts the old ones back when the
  // fixture is destroyed, so no message box can block a test.
  Prompts prompts;
};

// Every key in its store, with values other than the defaults and the odd ones the lists show
// as another item: a plain OK writes each back as it was.
TEST_F(OptionsTest, ANoChangeOkWritesTheSameValuesBack) {
  const struct {
    char store;
    const char* key;
    const char* value;
  } keys[] = {
      {'P', "LastCamera", "1"},     {'P', "BearingMeas", "1"},    {'P', "DisplayCompass", "0"},
      {'P', "Interface", "3"},      {'A', "Triplogging", "0"},    {'P', "GhostCursor", "0"},
      {'P', "GhostMapView", "0"},   {'P', "VEMode", "1"},         {'P', "TrackMetres", "30"},
      {'A', "Vesselname", "Aurora"}, {'P', "ShowBoat", "3"},      {'P', "HVTime", "5"},
      {'P', "UseEtopoData", "0"},   {'P', "AutoColour", "1"},     {'P', "RenderLand", "0"},
      {'P', "SeaHeight", "25"},     {'P', "SmoothLevel", "2"},    {'P', "RegridSize", "2"},
      {'A', "EnableRH", "1"},       {'A', "RHInterpolate", "0"},  {'P', "LineScale", "4"},
      {'P', "MarkScale", "6"},      {'P', "TrackWidth", "3"},     {'P', "SharePlotter", "0"},
      {'P', "ShowAllML", "1"},      {'A', "BackupReminder", "5"}, {'A', "DBUpdateMode", "1"},
      {'A', "CameraMode", "3"},     {'A', "DisplayIntro", "0"},   {'A', "PinPFrameRate", "6"},
      {'P', "F2Key", "65280"},      {'P', "F8KeyIdx", "2"},       {'A', "DualMode", "2"},
      {'A', "UseTide", "0"},        {'A', "StationRange", "120000"},
  };
  // Seeded before the dialog is built, since the dialog takes its values from the files.
  for (const auto& k : keys) store(k.store, k.key, k.value);
  TdlgBenthoraOptions d(&host);
  d.SetLineHeight(50);
  d.SetMarkHeight(50);
  d.show();
  saveShot(d, "dlg-options-system");
  // Odd stored values show as the lists' stand-ins.
  EXPECT_EQ(d.cbxBackupReminder->currentText(), "Never");
  // The list has no item for the stored 1 and shows its first instead. OK must not write that
  // item's value, or opening the dialog and accepting it would change the setting.
  EXPECT_EQ(d.cbxDBMode->currentIndex(), 0);
  EXPECT_EQ(d.cbxPinPRate->currentText(), "Low");
  EXPECT_TRUE(d.rbnInshore->isChecked());  // Classic (2) is a fine precision
  EXPECT_TRUE(d.rbnLowTB->isChecked());
  EXPECT_EQ(d.edtName->text(), "Aurora");
  // Nautical miles are rounded from metres: 120000 / 1852 = 64.8, shown as 65.
  EXPECT_EQ(d.lblRange->text(), "65nm or 120000 metres");
  EXPECT_FALSE(d.tbrRange->isEnabled());
  EXPECT_EQ(d.cbxTrackMetres->currentText(), "30");
  EXPECT_TRUE(d.cboHVTime->isEnabled());
  // Turning the pages also puts them on screen before the plain OK, so a page that altered a value
  // when shown would fail the comparison below.
  for (int page : {1, 4, 5, 7}) {
    d.pgcOptions->setCurrentIndex(page);
    saveShot(d, ("dlg-options-page" + std::to_string(page)).c_str());
  }
  d.btnOk->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  for (const auto& k : keys) EXPECT_EQ(stored(k.store, k.key), k.value) << k.key;
  EXPECT_EQ(d.DualModeAfter(), 2);  // no restart
  EXPECT_FALSE(BenthoraRecord.TerrainRefreshPending);
  // OK reloads the roughness palette once, even though no value changed.
  EXPECT_EQ(host.reloads, 1);
}

// The stored 5 takes two different turns: the box shows 80 for it, yet OK stores 50. The second
// dialog starts from that 50 and has 5 typed over it, which must end at 50 in the file and in the
// live settings alike.
TEST_F(OptionsTest, OddValuesShowAsTheirStandInsAndTrackMetresBelowTenBecomes50) {
  store('P', "TrackMetres", "5");
  TdlgBenthoraOptions d(&host);
  EXPECT_EQ(runOk(d, [](TdlgBenthoraOptions& o) { EXPECT_EQ(o.cbxTrackMetres->currentText(), "80"); }), QDialog::Accepted);
  EXPECT_EQ(stored('P', "TrackMetres"), "50");
  TdlgBenthoraOptions typed(&host);
  runOk(typed, [](TdlgBenthoraOptions& o) {
    // Selected first so that the typed figure replaces the old text; otherwise it would be added
    // to it.
    o.cbxTrackMetres->lineEdit()->selectAll();
    QTest::keyClicks(o.cbxTrackMetres->lineEdit(), "5");
  });
  EXPECT_EQ(stored('P', "TrackMetres"), "50");
  EXPECT_EQ(host.settings.TrackMetres, 50);
}

// Edits through the widgets, read back through the stores as the logging service and the hub
// read them.
TEST_F(OptionsTest, EditsReachTheStoresTheServiceAndTheHubRead) {
  TdlgBenthoraOptions d(&host);
  QColor chosen(10, 20, 30);
  prompts.colour = chosen;
  runOk(d, [](TdlgBenthoraOptions& o) {
    o.chkLogging->click();
    o.cbxDBMode->setCurrentIndex(1);
    o.edtName->setText("Aurora II");
    o.chkAutoTide->click();
    // A range bar that is disabled, as it is in the plain OK test with UseTide at 0, still takes a
    // value set from code, and the range is stored although automatic tide is now off.
    o.tbrRange->setValue(100000);
    EXPECT_EQ(o.lblRange->text(), "54nm or 100000 metres");
    o.cbxPinPRate->setCurrentIndex(1);
    o.cbxBackupReminder->setCurrentIndex(3);
    o.rbnHighTB->setChecked(true);
    o.chkBullseye->click();
    o.chkDirection->click();
    o.cboHVTime->setEditText("20");
    // The key arrays start at F2, so index 1 is F3 here and index 2 on the next line is F4.
    o.cbxF[1]->setCurrentIndex(3);
    o.pnlF[2]->click();
    o.tbrLineScale->setValue(5);
    o.rbninterface1->setChecked(true);
  });
  // The fallback values passed here differ from the expected ones, so a key that was never written
  // cannot pass.
  EXPECT_FALSE(VarToBool(ReadAllUsersValue("TripLogging", "b", true)));
  // The stored value is not the list position: item 1 stands for 2, just as the picture rate's
  // item 1 stands for 8 and the reminder's item 3 for 30.
  EXPECT_EQ(VarToInt(ReadAllUsersValue("DBUpdateMode", "i", 0)), 2);
  EXPECT_EQ(VarToStr(ReadAllUsersValue("VesselName", "s", std::string("Unknown"))), "Aurora II");
  hub::TAllUsersProfile hubProfile;
  EXPECT_EQ(hub::ReadUseTide(hubProfile), 0);
  EXPECT_EQ(hub::ReadStationRange(hubProfile), 100000);
  EXPECT_EQ(stored('A', "PinPFrameRate"), "8");
  EXPECT_EQ(stored('A', "BackupReminder"), "30");
  EXPECT_EQ(stored('A', "CameraMode"), "1");
  EXPECT_EQ(stored('P', "ShowBoat"), "2");
  EXPECT_EQ(stored('P', "HVTime"), "20");
  EXPECT_EQ(stored('P', "F3KeyIdx"), "3");
  // Red sits in the lowest byte: 10 + 20 * 256 + 30 * 65536 = 1971210.
  EXPECT_EQ(stored('P', "F4Key"), std::to_string(10 | 20 << 8 | 30 << 16));
  EXPECT_EQ(stored('P', "Interface"), "1");
  // Only the line scale was moved, so the caller learns that lines need redrawing and marks do
  // not.
  EXPECT_TRUE(d.LinesChanged());
  EXPECT_FALSE(d.MarksChanged());
  // OK also updates the host's live settings, so the view need not read the file again.
  EXPECT_EQ(host.settings.ShowBoat, 2);
  EXPECT_EQ(host.settings.LineScale, 5);
}

TEST_F(OptionsTest, HeightsAreCheckedInMetresWhateverTheUnit) {
  struct Case {
    int unit;
    int height;
    std::function<void(TdlgBenthoraOptions&)> edit;
    int taken;
    const char* shown;
  } cases[] = {
      {UnitConversion::kFathoms, 3658, {}, 3658, "2000"},  // 2000 fathoms
      {UnitConversion::kFeet, 50, {}, 50, "164"},          // a plain OK keeps 50 m
      {UnitConversion::kFeet, 50, [](TdlgBenthoraOptions& o) { o.tbLineHeight->setValue(701); }, 100, "328"},
  };
  // Feet and fathoms are where rounding could creep in. 2000 fathoms are 3657.6 m and 164 feet are
  // 49.99 m, so cutting off the fraction on the way back would give 3657 and 49 instead of the
  // heights put in. The last case moves the bar to 100 m, which is 328 feet.
  for (const Case& c : cases) {
    UnitConversion::SetDepthUnit(c.unit);
    TdlgBenthoraOptions d(&host);
    std::string shown;
    const int result = runOk(d, [&](TdlgBenthoraOptions& o) {
      if (c.edit) c.edit(o);
      shown = o.lblLineHeight->text().toStdString();
    }, c.height, 50);
    EXPECT_EQ(result, QDialog::Accepted) << c.height;
    EXPECT_EQ(shown, c.shown) << c.height;
    EXPECT_EQ(d.LineHeight(), c.taken) << c.height;
    EXPECT_EQ(stored('P', "LineHeight"), std::to_string(c.taken));
  }
  EXPECT_TRUE(prompts.messages.empty());

  // 3801 m is refused: the dialog stays open at 200 m and writes nothing.
  IniFile(profileFile("Trawl")).writeString("DATA", "LineHeight", "77");
  // The loop above ends in feet; the refusal is checked in metres so that the label and the height
  // read alike.
  UnitConversion::SetDepthUnit(UnitConversion::kMetres);
  TdlgBenthoraOptions d(&host);
  d.SetLineHeight(3801);
  d.SetMarkHeight(50);
  d.show();
  // The setter takes a height beyond the limit and shows it as it is; the range is checked only
  // when OK is pressed.
  EXPECT_EQ(d.lblLineHeight->text(), "3801");
  d.btnOk->click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(prompts.messages, std::vector<std::string>{"Invalid line height. Range 1 - 2000"});
  EXPECT_EQ(prompts.beeps, 1);
  EXPECT_EQ(d.LineHeight(), 200);
  EXPECT_EQ(d.lblLineHeight->text(), "200");
  // The 77 put into the file beforehand is still there, so the refused OK did not even write the
  // corrected 200.
  EXPECT_EQ(stored('P', "LineHeight"), "77");
  d.btnOk->click();  // now within range
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(stored('P', "LineHeight"), "200");
}

// The sea height as typed in its box: the highest is taken, a higher one is refused with a word
// and writes nothing, never cut to its first figures.
TEST_F(OptionsTest, ASeaHeightAboveTheHighestIsRefused) {
  struct Case {
    const char* typed;
    bool taken;
  } cases[] = {{"32700", true}, {"40000", false}, {"32701", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // An accepted case writes its own height, so the file is set back to 5 for the next case to
    // show whether anything was written.
    store('P', "SeaHeight", "5");
    prompts.messages.clear();
    TdlgBenthoraOptions d(&host);
    d.SetLineHeight(50);
    d.SetMarkHeight(50);
    d.show();
    // Brings up the page with the sea height, so that the box is on screen when the keys are sent.
    d.pgcOptions->setCurrentIndex(2);
    QTest::keyClick(d.edtSeaHeight, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(d.edtSeaHeight, c.typed);
    // Checks that the box holds all five figures. If it stopped at four, 40000 would become 4000,
    // which is in range and would be accepted.
    EXPECT_EQ(d.edtSeaHeight->text().toStdString(), c.typed);
    d.btnOk->click();
    EXPECT_EQ(d.isVisible(), !c.taken);
    EXPECT_EQ(stored('P', "SeaHeight"), c.taken ? c.typed : "5");
    EXPECT_EQ(prompts.messages,
              c.taken ? std::vector<std::string>{} : std::vector<std::string>{"Invalid sea height. Range 0 - 32700"});
    // A refused dialog is still open and has to be closed before the next case builds its own.
    if (d.isVisible()) d.btnCancel->click();
  }
}

// A refresh is expected for roughness switched off but not on, for smoothing and land rendering,
// and for the sea height only outside lake mode.
TEST_F(OptionsTest, OnlySomeChangesAskForATerrainRefresh) {
  struct Case {
    const char* what;
    bool rhStored;
    bool lake;
    std::function<void(TdlgBenthoraOptions&)> edit;
    bool refresh;
  } cases[] = {
      {"nothing", true, false, {}, false},
      {"roughness on", false, false, [](TdlgBenthoraOptions& o) { o.chkRHEnabled->click(); }, false},
      {"roughness off", true, false, [](TdlgBenthoraOptions& o) { o.chkRHEnabled->click(); }, true},
      {"smoothing", false, false, [](TdlgBenthoraOptions& o) { o.cbxSmoothLvl->setCurrentIndex(1); }, true},
      {"sea height", false, false, [](TdlgBenthoraOptions& o) { o.edtSeaHeight->setValue(30); }, true},
      {"sea height in lake mode", false, true, [](TdlgBenthoraOptions& o) { o.edtSeaHeight->setValue(30); }, false},
      {"land rendering", false, false, [](TdlgBenthoraOptions& o) { o.chkLandRendering->click(); }, true},
  };
  for (const Case& c : cases) {
    // Each OK writes to the files, so the starting values are stored again for each case;
    // otherwise one case's edit would be the next one's starting point.
    store('A', "EnableRH", c.rhStored ? "1" : "0");
    store('P', "SeaHeight", "0");
    store('P', "SmoothLevel", "1");
    // A global that the fixture does not reset. The last case sets it to false, which leaves lake
    // mode off for later tests.
    uORV_Classes::LakeRecord.Active = c.lake;
    BenthoraRecord.TerrainRefreshPending = false;
    TdlgBenthoraOptions d(&host);
    runOk(d, c.edit);
    EXPECT_EQ(BenthoraRecord.TerrainRefreshPending, c.refresh) << c.what;
  }
}

// The first dialog changes the precision and leaves by Exit, so the file must still say 1. The
// second accepts the same change, and its before and after values, 1 and 0, are what tell a caller
// that the precision moved.
TEST_F(OptionsTest, PrecisionMovesOnlyWhenTheUserChangesIt) {
  store('A', "DualMode", "1");
  {
    TdlgBenthoraOptions d(&host);
    d.show();
    d.rbnDeepSea->setChecked(true);
    d.btnCancel->click();  // Exit
    EXPECT_EQ(stored('A', "DualMode"), "1");
  }
  TdlgBenthoraOptions d(&host);
  runOk(d, [](TdlgBenthoraOptions& o) { o.rbnDeepSea->setChecked(true); });
  EXPECT_EQ(d.DualModeBefore(), 1);
  EXPECT_EQ(d.DualModeAfter(), 0);
  EXPECT_EQ(stored('A', "DualMode"), "0");
}

TEST_F(OptionsTest, ABoatNameLongerThanTheTripLogFieldIsRefused) {
  TdlgBenthoraOptions d(&host);
  // The limit counts bytes, not characters: this letter takes two bytes in UTF-8, so 21 of them
  // pass a limit of 40 characters but not one of 40 bytes.
  const QString name = QString(21, QChar(0xE9));  // 21 characters, 42 bytes
  const int result = runOk(d, [&](TdlgBenthoraOptions& o) { o.edtName->setText(name); });
  EXPECT_EQ(result, QDialog::Rejected);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_NE(prompts.messages[0].find("40 bytes"), std::string::npos);
  EXPECT_EQ(stored('A', "Vesselname"), "Unknown");
}

// "On-Screen Keyboard": with no keyboard program a warning box says so; an installed one starts.
TEST_F(OptionsTest, OnScreenKeyboardStartsTheKeyboardOrSaysNoneIsInstalled) {
  TdlgBenthoraOptions d(&host);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  testsupport::KeyboardPath path;
  QStringList boxes;
  QTimer answer;
  // The click does not return while the warning box is open, so a repeating timer looks for the
  // box from inside its event loop, notes its icon and text, and closes it.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes << QString::number(box->icon()) + "|" + box->text();
      box->accept();
    }
  });
  answer.start(10);
  QTest::mouseClick(d.btnOSK, Qt::LeftButton);
  EXPECT_EQ(boxes, QStringList{QString::number(QMessageBox::Warning) + "|" + components::kNoKeyboardText});
  path.InstallStandIn();
  QTest::mouseClick(d.btnOSK, Qt::LeftButton);
  EXPECT_TRUE(path.StandInStarted(std::chrono::seconds(20), [] { QApplication::processEvents(); }));
  // Still the one box from the first click: a keyboard that starts brings up no warning.
  EXPECT_EQ(boxes.size(), 1);
  answer.stop();
}

TEST_F(OptionsTest, ForcedWritesActAtOnceAndAFailureSetsTheBoxBack) {
  TdlgBenthoraOptions d(&host);
  d.show();
  EXPECT_FALSE(d.chkForceWrites->isChecked());
  d.chkForceWrites->click();
  EXPECT_TRUE(host.forced);
  EXPECT_EQ(prompts.messages.back(),
            "Change completed. It is recommended you now reboot this PC or at least restart Benthora.");
  host.refuse = true;
  d.chkForceWrites->click();
  EXPECT_TRUE(d.chkForceWrites->isChecked());  // the database kept forced writes on
  // rfind with position 0 looks only at the start of the text, so this asks whether the message
  // begins with these words.
  EXPECT_EQ(prompts.messages.back().rfind("Unable to change forced writes", 0), 0u);
  EXPECT_TRUE(d.lblUpdating->isHidden());
  d.btnCancel->click();  // Exit does not undo it
  EXPECT_TRUE(host.forced);
  // One call for each click. Setting the box back after the failure must not count as a change by
  // the user, or the host would be asked a third time.
  EXPECT_EQ(host.forcedCalls, 2);
}

TEST_F(OptionsTest, TheHubGetsItsMessagesOrTheUserHearsItIsNotRunning) {
  TdlgBenthoraOptions d(&host);
  d.show();
  d.btnOpenKeelby->click();
  d.btnAutoKeelby->click();
  EXPECT_EQ(prompts.messages.back(), "ORVKeelby not running");
  EXPECT_EQ(std::count(prompts.messages.begin(), prompts.messages.end(), "ORVKeelby not running"), 2);
  EXPECT_FALSE(d.tmrAutoDetect->isActive());

  // From here on a window with the hub's class and title exists, so the same two buttons find it
  // and their messages wait in its queue.
  winmsg::TWindowRegistration hub("TfrmTideMain", "ORVKeelby Control Panel");
  prompts.messages.clear();
  d.btnOpenKeelby->click();
  d.btnAutoKeelby->click();
  // The messages are taken in the order of the clicks, so first belongs to the open button and
  // second to the detect button.
  auto first = hub.Receive(), second = hub.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->msg, 1135u);
  EXPECT_EQ(second->msg, 1136u);
  EXPECT_EQ(first->wParam, 1);
  EXPECT_EQ(second->lParam, 1);
  EXPECT_EQ(prompts.messages.size(), 1u);  // the "turn your instruments on" note only
  EXPECT_FALSE(d.lblCountDown->isHidden());
  EXPECT_TRUE(d.tmrAutoDetect->isActive());
  d.pgcOptions->setCurrentIndex(8);
  saveShot(d, "dlg-options-keelby");
  // Ticks are called directly instead of waiting for them. After 25 the label says 6 seconds, and
  // 6 more end the countdown, 31 in all.
  for (int i = 0; i < 25; ++i) d.tmrAutoDetectTimer();
  EXPECT_EQ(d.lblCountDown->text(), "6 seconds");
  for (int i = 0; i < 6; ++i) d.tmrAutoDetectTimer();
  EXPECT_TRUE(d.lblCountDown->isHidden());
  EXPECT_FALSE(d.tmrAutoDetect->isActive());
}

TEST_F(OptionsTest, UsEnglishReadsChangeColor) {
  // Set before the dialog is built, so that its captions can follow it. The fixture does not reset
  // this global, hence the 0 at the end.
  BenthoraRecord.UserLanguage = 1033;
  TdlgBenthoraOptions d(&host);
  d.show();
  EXPECT_EQ(d.pnlF[0]->text(), "Change Color");
  d.close();
  BenthoraRecord.UserLanguage = 0;
}

}  // namespace

namespace {

// The boat, line and mark pictures sit by their bars: lower bar positions (greater heights) lift
// them toward the top of the bar; the boat's dashed marker reaches down to the bed.
TEST_F(OptionsTest, HeightPicturesFollowTheirBars) {
  // A picture drops 0.08 pixels for each bar step, starting from 10 for line and mark and from 8
  // for the boat: 250 gives 10 + 20 = 30, and 1000 gives 8 + 80 = 88.
  struct Case {
    int line, mark, boat;  // bar positions
    int lineTop, markTop, boatTop;
  } cases[] = {
      {1, 1, 1, 10, 10, 8},
      {250, 500, 500, 30, 50, 48},
      {500, 125, 1000, 50, 20, 88},
  };
  for (const Case& c : cases) {
    TdlgBenthoraOptions d(&host);
    d.SetLineHeight(50);
    d.SetMarkHeight(50);
    d.show();
    d.radControlDistance->click();
    d.tbLineHeight->setValue(c.line);
    d.tbMarkHeight->setValue(c.mark);
    d.tbBoatHeight->setValue(c.boat);
    EXPECT_EQ(d.imgLine->y(), c.lineTop) << c.line;
    EXPECT_EQ(d.imgMark->y(), c.markTop) << c.mark;
    EXPECT_EQ(d.imgBoat->y(), c.boatTop) << c.boat;
    // Centred in their strips, drawn, and never below the bed's marker end.
    for (QLabel* pic : {d.imgLine, d.imgMark, d.imgBoat}) {
      EXPECT_FALSE(pic->pixmap().isNull());
      // One pixel of slack, because whole-number centres cannot always match half the strip's
      // width exactly.
      EXPECT_NEAR(pic->geometry().center().x(), pic->parentWidget()->width() / 2, 1);
    }
    EXPECT_LE(d.imgBoat->geometry().bottom(), options::kBoatMarkerBottom);
    d.close();
  }
  // The boat's marker: orange dashes below the boat, down to the bed.
  TdlgBenthoraOptions d(&host);
  d.show();
  d.pgcOptions->setCurrentIndex(1);
  d.radControlDistance->click();
  // The lowest position lifts the boat to the top of its strip, which leaves the longest stretch
  // of marker to look at.
  d.tbBoatHeight->setValue(1);
  QApplication::processEvents();
  // The parent is grabbed because the marker lies outside the picture. The picture's geometry is
  // relative to that parent, so its coordinates serve as pixel positions in the image.
  const QImage strip = d.imgBoat->parentWidget()->grab().toImage();
  int orange = 0;
  const int x = d.imgBoat->geometry().center().x();
  for (int y = d.imgBoat->geometry().bottom() + 1; y < options::kBoatMarkerBottom; ++y)
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor px = strip.pixelColor(x + dx, y);
      // A loose range of orange, counted over three columns, allows for blended edges and a marker
      // one pixel off centre.
      if (px.red() > 200 && px.green() > 80 && px.green() < 180 && px.blue() < 80) ++orange;
    }
  EXPECT_GT(orange, 10);
  saveShot(d, "options_boat_page");
  d.pgcOptions->setCurrentIndex(4);
  saveShot(d, "options_marks_lines_page");
}

}  // namespace
