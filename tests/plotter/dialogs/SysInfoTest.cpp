// "System Information": its texts alone, then the dialog over a real live-data block, a real
// data folder and the service layer (no logging service installed here).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Common/livedata/ShipDataX.h"
#include "Common/settings/SettingsFixture.h"
#include "DialogTestSupport.h"
#include "platform/ini/IniFile.h"
#include "plotter/dialogs/SysInfo.h"

using namespace dialogtest;
using platform::IniFile;
using uORV_Classes::BenthoraRecord;

namespace {

// The text helpers are called directly, with no dialog or data block; values outside the known set
// keep their number, as in "Unknown (4)" and "7 ?".
TEST(SysInfoTexts, ValuesAndSizes) {
  EXPECT_EQ(sysinfo::SharedMemoryText(2), "Old (2)");
  EXPECT_EQ(sysinfo::SharedMemoryText(3), "Latest (3)");
  EXPECT_EQ(sysinfo::SharedMemoryText(4), "Unknown (4)");
  EXPECT_EQ(sysinfo::CameraModeText(3), "Low");
  EXPECT_EQ(sysinfo::CameraModeText(7), "7 ?");
  // Up to 1,000 the size stays in bytes; the KB figures are thousands with halves going to the
  // even number, so 1500 (1.5) and 2500 (2.5) both read "2 KB".
  struct {
    long long bytes;
    const char* text;
  } sizes[] = {{999, "999 bytes"}, {1000, "1,000 bytes"}, {1500, "2 KB"}, {2500, "2 KB"}, {123456789, "123,457 KB"}};
  for (const auto& s : sizes) EXPECT_EQ(sysinfo::SizeText(s.bytes), s.text) << s.bytes;
  // Order 15 fits the inshore setting and 9 the other one; the crossed pairs warn. Order 0 gives
  // no warning.
  struct {
    int order;
    bool inshore;
    bool warn;
  } orders[] = {{0, false, false}, {15, false, true}, {15, true, false}, {9, false, false}, {9, true, true}};
  for (const auto& o : orders) EXPECT_EQ(sysinfo::PrecisionMismatch(o.order, o.inshore), o.warn) << o.order;
}

// The memo is searched piece by piece, so a failure points at the one line that changed. Line ends
// are CR LF and the leading spaces count.
TEST(SysInfoTexts, LiveDataMemoNamesEachFlag) {
  TTideStatus s;
  s.F1 = 2;
  s.PeanoLevel = 15;
  s.Latitude = -41.25;
  s.Longitude = 174.5;
  s.Depth = 23.46;
  s.TideHeight = 1.25;
  s.CellsWritten = 12;
  const std::string m = sysinfo::SharedMemoryMemo(s);
  // Both lines are sought as one string, so the explanation must follow directly after the status
  // number.
  EXPECT_NE(m.find("ORVKeelby Flag Status 2\r\nPosition problem - usually no new position from GPS.\r\n"),
            std::string::npos);
  EXPECT_EQ(m.find("Successful"), std::string::npos);
  EXPECT_NE(m.find("   DB Precision: 2.5m\r\n"), std::string::npos);
  EXPECT_NE(m.find("  Last Location: -41.25 174.5\r\n"), std::string::npos);
  // 23.46 is shown with one decimal, hence 23.5.
  EXPECT_NE(m.find("  Last Depth(m): 23.5\r\n"), std::string::npos);
  EXPECT_NE(m.find(" DB update count: 12\r\n"), std::string::npos);
  // No update time was set above, so nothing follows the label.
  EXPECT_NE(m.find(" Last DB update: \r\n"), std::string::npos);
  s.F1 = 0;
  EXPECT_NE(sysinfo::SharedMemoryMemo(s).find("ORVKeelby Flag Status 0: Successful"), std::string::npos);
}

// Stands in for the plotter: it hands out fixed facts and counts the calls the dialog makes, so
// nothing is really deleted or redrawn.
struct InfoHost : IPlotterHost {
  TPlotterFacts Facts() override { return facts; }
  // Three different counts, so that a mix-up would show: fine comes out as the inshore tables,
  // coarse as deepsea, rough as roughness.
  bool DatabaseStatistics(int& fine, int& coarse, int& rough) override {
    fine = 3;
    coarse = 1;
    rough = 2;
    return true;
  }
  // Only calls that ask for a redraw are counted.
  void ApplyContourStyle(bool redraw) override { contourApplied += redraw ? 1 : 0; }
  void DeleteAllDepthData() override { ++depthDeletes; }
  void DeleteAllRoughData() override { ++roughDeletes; }
  TPlotterFacts facts;
  int contourApplied = 0, depthDeletes = 0, roughDeletes = 0;
};

// Each test gets its own host and prompts, with the shared memory, service and run folders
// redirected through environment variables, which must be set before a dialog or data block is
// created.
class SysInfoTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The profile must be the one stored() reads back, or the settings checks would look in
    // another file.
    BenthoraRecord.CurrentProfile = "Trawl";
    // The process id keeps test programs running side by side out of each other's shared memory.
    ns_ = "sysinfo" + std::to_string(::getpid());
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ns_.c_str(), 1);
    ::setenv("BENTHORA3D_SERVICES", (root() + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root() + "/rundir").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root() + "/run").c_str(), 1);
    std::filesystem::create_directories(root() + "/services");
    host.facts.DatabasePath = root() + "/B3D.FDB";
    host.facts.DataPath = dataDir();
    // With Inshore false, order 15 in the live block counts as a mismatch; camera mode 3 below is
    // the "Low" of the dialog.
    host.facts.Inshore = false;
    host.facts.CameraMode = 3;
  }
  void TearDown() override {
    // Environment variables last as long as the process, so they are removed here or the next test
    // would inherit them.
    for (const char* v : {"BENTHORA3D_SHM_NAMESPACE", "BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR", "BENTHORA3D_RUNTIME_DIR"})
      ::unsetenv(v);
    SettingsTest::TearDown();
  }
  std::string stored(const std::string& key) { return IniFile(profileFile("Trawl")).readString("DATA", key, "<none>"); }
  std::string ns_;
  InfoHost host;
  Prompts prompts;
};

TEST_F(SysInfoTest, ShowsTheLiveDataBlockAndResetsTheCounters) {
  TShipData logger;  // the block's creator, as the logging service
  ASSERT_TRUE(logger.CreateVesselData());
  // Channel 103 carries the order behind the precision warning, channel 106 the update count shown
  // in the memo.
  ASSERT_TRUE(logger.SetIntChannel(103, 15));
  ASSERT_TRUE(logger.SetIntChannel(106, 345));
  ASSERT_TRUE(logger.WritePositionStatus(2));
  // The temporary stream closes at the end of the statement, so all 999 bytes are in the file
  // before the dialog measures it.
  std::ofstream(host.facts.DatabasePath) << std::string(999, 'x');

  auto* d = new TdlgSysInfo(&host);
  d->show();
  QApplication::processEvents();
  const std::string shm = d->memSharedMemory->toPlainText().toStdString();
  EXPECT_NE(shm.find("ORVKeelby Flag Status 2"), std::string::npos) << shm;
  EXPECT_NE(shm.find("Position problem - usually no new position from GPS."), std::string::npos);
  EXPECT_NE(shm.find(" DB update count: 345"), std::string::npos);
  EXPECT_FALSE(d->lblPrecisionWarning->isHidden());  // order 15 while the plotter is coarse
  const std::string db = d->memDatabase->toPlainText().toStdString();
  EXPECT_NE(db.find("DB Size: 999 bytes"), std::string::npos) << db;
  EXPECT_NE(db.find("Deepsea tables:1\nInshore tables:3\nRoughness tables:2"), std::string::npos) << db;
  EXPECT_EQ(d->lblBrineDB->text(), "Not Active");
  EXPECT_EQ(d->lblKeelby->text(), "Not Active");
  EXPECT_EQ(d->lblCameraMode->text(), "Low");
  saveShot(*d, "dlg-sysinfo-system");
  d->pgcSysInfo->setCurrentIndex(2);
  saveShot(*d, "dlg-sysinfo-sharedmemory");

  d->btnResetCounters->click();
  // Starts at 0, so the -1 expected below can only come from the block, read back through the
  // creator's own object.
  std::int32_t counter = 0;
  ASSERT_TRUE(logger.GetIntChannel(106, counter));
  EXPECT_EQ(counter, -1);

  // Opening the stream again truncates the file, so the size is now 1500 and not 2499.
  std::ofstream(host.facts.DatabasePath) << std::string(1500, 'x');
  ASSERT_TRUE(logger.SetIntChannel(103, 0));  // the service not started yet
  d->btnRefresh->click();
  EXPECT_NE(d->memDatabase->toPlainText().toStdString().find("DB Size: 2 KB"), std::string::npos);
  EXPECT_TRUE(d->lblPrecisionWarning->isHidden());
  // A QPointer turns null when its object is destroyed, which makes the dialog's own deletion
  // visible.
  QPointer<TdlgSysInfo> guard(d);
  d->btnExit->click();
  // Deferred deletion waits for an event loop and none is running here, so the event is delivered
  // by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(guard);  // frees itself
}

TEST_F(SysInfoTest, WithoutTheBlockItSaysSoAndTheHubIsLookedForOnceAMinute) {
  auto* d = new TdlgSysInfo(&host);
  d->show();
  EXPECT_EQ(d->memSharedMemory->toPlainText(), "Unable to get keelby shared memory");
  EXPECT_EQ(d->lblKeelby->text(), "Not Active");
  // The presence stays held to the end of the test; it is what the later scan finds as "Running".
  auto presence = winmsg::TProgramPresence::TryAcquire("orvkeelby3d");
  ASSERT_TRUE(presence);
  d->btnRefresh->click();
  EXPECT_EQ(d->lblKeelby->text(), "Not Active");  // looked for less than a minute ago
  // Moving the last scan back 61 seconds passes the one-minute limit without waiting for it.
  d->LastProcessScan = QDateTime::currentDateTime().addSecs(-61);
  d->btnRefresh->click();
  EXPECT_EQ(d->lblKeelby->text(), "Running");
  d->chkAutoUpdate->click();
  EXPECT_TRUE(d->tmrAutoUpdate->isActive());
  d->btnRefresh->click();  // the timer pauses during a refresh and runs again after it
  EXPECT_TRUE(d->tmrAutoUpdate->isActive());
  d->chkAutoUpdate->click();
  EXPECT_FALSE(d->tmrAutoUpdate->isActive());
  delete d;
}

TEST_F(SysInfoTest, FileVersionsComeFromTheProgramsMarkersWithoutRunningThem) {
  host.facts.InstallPath = root() + "/install";
  std::filesystem::create_directories(root() + "/install/bin");
  std::filesystem::create_symlink(BRINEDBLOG3D_EXE, root() + "/install/bin/brinedblog3d");
  // A program file without a marker must add no line to the message.
  std::ofstream(root() + "/install/bin/benthora") << "no marker here";
  auto* d = new TdlgSysInfo(&host);
  d->btnFileVersions->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  // The pattern is anchored at both ends, so the message holds the BrineDBLog line with its four
  // numbers and nothing about benthora.
  EXPECT_TRUE(QRegularExpression("^BrineDBLog: \\d+\\.\\d+\\.\\d+\\.\\d+$")
                  .match(QString::fromStdString(prompts.messages[0]))
                  .hasMatch())
      << prompts.messages[0];
  delete d;
}

TEST_F(SysInfoTest, TechSupportStoresGridAndContourAndAsksBeforeDeleting) {
  auto* d = new TdlgSysInfo(&host);
  d->show();
  d->btnTechSupport->click();
  EXPECT_EQ(d->cbxGS->currentText(), "1024");
  saveShot(*d, "dlg-sysinfo-tech");
  d->cbxGS->setCurrentIndex(0);
  EXPECT_EQ(stored("GridSize"), "512");
  // The applied count runs on from row to row: "3" is stored and applied, "7" leaves 3 stored but
  // applies once more, "x" does neither.
  struct {
    const char* typed;
    const char* stored;
    int applied;
  } sizes[] = {{"3", "3", 1}, {"7", "3", 2}, {"x", "3", 2}};
  for (const auto& s : sizes) {
    d->edtContourSize->clear();
    QTest::keyClicks(d->edtContourSize, s.typed);
    EXPECT_EQ(stored("ContourSize"), s.stored) << s.typed;
    EXPECT_EQ(host.contourApplied, s.applied) << s.typed;
  }
  prompts.colour = QColor(255, 0, 0);
  d->btnContourColour->click();
  // Red is in the lowest byte of the stored number, so pure red is 255.
  EXPECT_EQ(stored("ContourColour"), "255");
  prompts.yes = false;
  d->btnDeleteDepth->click();
  EXPECT_EQ(host.depthDeletes, 0);
  prompts.yes = true;
  d->btnDeleteDepth->click();
  d->btnDeleteRH->click();
  EXPECT_EQ(host.depthDeletes, 1);
  EXPECT_EQ(host.roughDeletes, 1);
  // Two questions for depth, the refused and the accepted one, and one for roughness.
  EXPECT_EQ(prompts.questions.size(), 3u);
  delete d;
}

}  // namespace
