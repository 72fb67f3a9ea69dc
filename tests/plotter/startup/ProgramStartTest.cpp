// The plotter's program body with answers injected for its windows, on the real service
// supervisor, window-message layer, settings and files.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "Common/service/uService.h"
#include "Common/settings/SettingsFixture.h"
#include "platform/ini/IniFile.h"
#include "platform/services/Services.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/startup/ConfigActions.h"
#include "plotter/startup/ProgramStart.h"

using namespace startup;
using platform::IniFile;
namespace fs = std::filesystem;

namespace {

// The states that ServerBackend reports and that the tests expect from uService::GetServiceState.
constexpr int kRunning = 4, kStopped = 1;
constexpr const char* kLogger = "BrineDBSvc3D";

// The database server's service: running or not as the test says, counting requests.
struct ServerBackend : platform::services::ServiceBackend {
  // canStart decides what a start request does: when false the request is still counted, but it
  // fails and the server stays down.
  bool running = true, canStart = true;
  int starts = 0, stops = 0;
  int queryState(const std::string&) override { return running ? kRunning : kStopped; }
  bool requestStart(const std::string&) override {
    ++starts;
    running = canStart;
    return canStart;
  }
  bool requestStop(const std::string&) override {
    ++stops;
    running = false;
    return true;
  }
};

// Stands in for the user: the tests set the answers beforehand and read afterwards what was said,
// asked and opened. By default the user agrees to the disclaimer and declines to start the logger.
// Assigning a new FakeUi clears both the answers and the records between runs in one test.
struct FakeUi : IStartUi {
  THeldKeys keys;
  TConfigChoices choices;
  bool agree = true, startLogger = false;
  std::vector<std::string> said, asked, dialogs;
  int plotterRuns = 0, raised = 0, configLevel = -1;
  THeldKeys HeldKeys() override { return keys; }
  // configLevel stays -1 unless the dialog is opened, so it also tells whether it was.
  TConfigChoices RunConfigDialog(int level, const std::string&, const std::string&) override {
    configLevel = level;
    return choices;
  }
  void Information(const std::string& t) override { said.push_back(t); }
  void Warning(const std::string& t) override { said.push_back(t); }
  bool AskWarningYesNo(const std::string& t) override {
    asked.push_back(t);
    return startLogger;
  }
  bool RunDisclaimer() override {
    dialogs.push_back("disclaimer");
    return agree;
  }
  // Returns at once, so waits in the program body cost the tests no time.
  void Sleep(int) override {}
  // The comma counts the run and then returns 0 as the plotter's exit status.
  int RunPlotter() override { return ++plotterRuns, 0; }
  void RaiseFirstInstance() override { ++raised; }
};

// Gives each test its own settings, service and runtime folders. The logger runs as a real daemon
// process under the supervisor, while the database server is only the ServerBackend object, whose
// state and counters the tests can reach through server.
class ProgramStartTest : public SettingsTest {
protected:
  // The base class goes first because the paths below are built on root(). The environment
  // variables must be set before a service is started or a window registered, so that both use the
  // test's folders.
  void SetUp() override {
    SettingsTest::SetUp();
    ::setenv("BENTHORA3D_SERVICES", (root() + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root() + "/run").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root() + "/win").c_str(), 1);
    fs::create_directories(root() + "/services");
    std::ofstream(registryFile()) << "[SOFTWARE\\Benthora3D]\nDataPath=" << dataDir() << "\nInstallPath=" << root()
                                  << "\n";
    // The supervisor finds a service by its name, so the file is called after kLogger; the daemon
    // gets the same name as its argument.
    std::ofstream(root() + "/services/" + kLogger + ".ini")
        << "[Service]\nProgram=" << SERVICE_TEST_DAEMON << "\nArguments=" << kLogger << "\n";
    uService::SetPollInterval(50);
    // Marks the disclaimer as accepted, so that only the test that sets this back to 0 meets it.
    allUsers("LicenceRead", "1");
    uService::RegisterServiceBackend("FirebirdServerDefaultInstance", server);
  }
  // The logger is stopped while the folder variables are still set, since the supervisor needs
  // them to find it. The backend and poll interval belong to uService rather than the fixture and
  // would carry over into the next test if not put back.
  void TearDown() override {
    uService::StopServiceByName(kLogger);
    uService::RegisterServiceBackend("FirebirdServerDefaultInstance", nullptr);
    uService::SetPollInterval(1000);
    for (const char* v : {"BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR", "BENTHORA3D_RUNTIME_DIR"}) ::unsetenv(v);
    SettingsTest::TearDown();
  }
  void allUsers(const std::string& key, const std::string& value) {
    IniFile(allUsersFile()).writeString("ALLUSERS", key, value);
  }
  std::string allUsersValue(const std::string& key) {
    // The default differs from any value written here, so a missing key cannot pass for a real
    // one.
    return IniFile(allUsersFile()).readString("ALLUSERS", key, "<none>");
  }
  TStartResult run() { return RunProgramMain(ui, programDir()); }
  // The marker asks the next start to restart the logger.
  bool marker() { return fs::exists(dataDir() + "/RestartBrineDBLog.txt"); }
  FakeUi ui;
  std::shared_ptr<ServerBackend> server = std::make_shared<ServerBackend>();
};

// RunAsTech.txt gives 3 whatever else is set, then OpenConfigWindow.txt gives 1 even with F9 and
// F12 held. Without files, F9 with F12 gives 6 and F11 with F12 gives 1; F11 alone gives 0.
TEST_F(ProgramStartTest, ConfigurationLevelFromMarkerFilesAndKeys) {
  struct Case {
    bool tech, open, f9, f11, f12;
    int level;
  } cases[] = {{false, false, false, false, false, 0}, {false, false, false, true, true, 1},
               {false, true, false, false, false, 1}, {false, false, true, false, true, 6},
               {true, false, false, true, true, 3},   {true, false, true, false, true, 3},
               {false, false, false, true, false, 0}, {false, true, true, false, true, 1}};
  for (const Case& c : cases) {
    fs::remove(dataDir() + "/RunAsTech.txt");
    fs::remove(dataDir() + "/OpenConfigWindow.txt");
    if (c.tech) std::ofstream(dataDir() + "/RunAsTech.txt") << "x";
    if (c.open) std::ofstream(dataDir() + "/OpenConfigWindow.txt") << "x";
    EXPECT_EQ(ConfigurationLevel(dataDir(), {c.f9, c.f11, c.f12}), c.level)
        << c.tech << c.open << " F9 " << c.f9 << " F11 " << c.f11 << " F12 " << c.f12;
  }
}

// The files only apply a ceiling: with both present the one for a single unit wins, so 4 becomes
// 1. A single unit then halves a grid of 1024 to 512, and the three-quarter size follows as 384.
TEST_F(ProgramStartTest, ForceFilesLimitTheTextureUnitsAndOneUnitHalvesTheGrid) {
  EXPECT_EQ(TextureUnitsWithForceFiles(4, dataDir()), 4);
  configactions::SetForceTwoUnits(true);
  EXPECT_EQ(TextureUnitsWithForceFiles(4, dataDir()), 2);
  std::ofstream(dataDir() + "/forcetextureunits1.txt") << "1";
  EXPECT_EQ(TextureUnitsWithForceFiles(4, dataDir()), 1);
  uORV_Classes::ConfigRecord.SetGridSize(1024);
  ApplyTextureUnits(1);
  EXPECT_EQ(uORV_Classes::ConfigRecord.GridSize, 512);
  EXPECT_EQ(uORV_Classes::ConfigRecord.ThreeQuarterGrid, 384);
  configactions::SetForceTwoUnits(false);  // removes both
  EXPECT_EQ(TextureUnitsWithForceFiles(3, dataDir()), 3);
}

TEST_F(ProgramStartTest, ASecondStartRaisesTheFirstAndEnds) {
  // Must stay alive across run(), as it holds the program name that the second start fails to get.
  auto first = winmsg::TProgramPresence::TryAcquire("benthora");
  ASSERT_TRUE(first);
  EXPECT_EQ(run().End, TStartEnd::SecondInstance);
  EXPECT_EQ(ui.raised, 1);
  EXPECT_FALSE(fs::exists(dataDir() + "/bootlog.txt"));
}

TEST_F(ProgramStartTest, AnUnusableRuntimeFolderEndsTheStartWithAnError) {
  // A file where the runtime folder should be: no way to tell whether a plotter runs.
  std::ofstream(root() + "/blocked") << "x";
  ::setenv("BENTHORA3D_RUNTIME_DIR", (root() + "/blocked/win").c_str(), 1);
  const TStartResult r = run();
  EXPECT_EQ(r.End, TStartEnd::NoRuntimeFolder);
  EXPECT_EQ(r.ExitStatus, 1);
  // Unlike a second start, this one must not raise another window, because it cannot know that
  // there is one.
  EXPECT_EQ(ui.raised, 0);
  EXPECT_FALSE(fs::exists(dataDir() + "/bootlog.txt"));
}

// EndRequest outweighs the other choices made in the same dialog. The stopped server is not
// started, the restart marker is left for the next start, and DualMode keeps its 0 although mode 2
// was asked for.
TEST_F(ProgramStartTest, CancelStartupTouchesNoServiceAndTakesNoChoice) {
  std::ofstream(dataDir() + "/OpenConfigWindow.txt") << "x";
  std::ofstream(dataDir() + "/RestartBrineDBLog.txt") << "x";
  server->running = false;
  ui.choices.EndRequest = true;
  ui.choices.ModeRequest = 2;
  ui.choices.GridSize = 512;
  EXPECT_EQ(run().End, TStartEnd::Cancelled);
  EXPECT_EQ(ui.configLevel, 1);
  EXPECT_EQ(uService::GetServiceState(kLogger), kStopped);
  EXPECT_EQ(server->starts + server->stops, 0);
  EXPECT_TRUE(marker());
  EXPECT_EQ(allUsersValue("DualMode"), "0");
  EXPECT_TRUE(ui.said.empty());
  EXPECT_EQ(ui.plotterRuns, 0);
}

// The request number is the value written to DualMode: 0 Deepsea, 1 Inshore, 2 Classic. Deepsea
// comes last because DualMode begins at 0; by then it holds 2, so finding 0 proves a write.
TEST_F(ProgramStartTest, AModeChangeStopsTheLoggerWritesTheModeAndEnds) {
  struct Case {
    int request;
    const char* text;
  } cases[] = {{1, "Please restart Benthora to begin in Inshore mode. Benthora will close following this message."},
               {2, "Please restart Benthora to begin in Classic mode. Benthora will close following this message."},
               {0, "Please restart Benthora to begin in Deepsea mode. Benthora will close following this message."}};
  std::ofstream(dataDir() + "/RunAsTech.txt") << "x";
  for (const Case& c : cases) {
    // Removed each round so that finding the marker afterwards shows this run wrote it; the logger
    // is started again for the same reason, as the round before stopped it.
    fs::remove(dataDir() + "/RestartBrineDBLog.txt");
    ASSERT_EQ(uService::StartServiceByName(kLogger), kRunning);
    ui = FakeUi();
    ui.choices.ModeRequest = c.request;
    EXPECT_EQ(run().End, TStartEnd::ModeChanged);
    EXPECT_EQ(ui.configLevel, 3);
    EXPECT_EQ(uService::GetServiceState(kLogger), kStopped);
    EXPECT_TRUE(marker());
    EXPECT_EQ(allUsersValue("DualMode"), std::to_string(c.request));
    ASSERT_EQ(ui.said.size(), 1u);
    EXPECT_EQ(ui.said[0], c.text);
    EXPECT_EQ(ui.plotterRuns, 0);
    EXPECT_TRUE(ui.dialogs.empty());
  }
}

// One start request is made and not repeated; its failure gives a message and ends the start
// before the plotter runs.
TEST_F(ProgramStartTest, ADatabaseServerThatWillNotStartEndsTheStart) {
  server->running = server->canStart = false;
  EXPECT_EQ(run().End, TStartEnd::ServerDown);
  EXPECT_EQ(ui.said, std::vector<std::string>{"Firebird service is not running. Please conatct support."});
  EXPECT_EQ(ui.plotterRuns, 0);
  EXPECT_EQ(server->starts, 1);
}

// The logger is down here too and the question about it is answered no, which does not hold up the
// plotter.
TEST_F(ProgramStartTest, AServerThatStartsLetsTheStartGoOn) {
  server->running = false;
  EXPECT_EQ(run().End, TStartEnd::Ran);
  EXPECT_EQ(server->starts, 1);
  EXPECT_TRUE(ui.said.empty());
}

// Three starts in a row share the settings and the logger, so their order matters: refused, agreed
// with the logger started, then accepted for good with the logger still running.
TEST_F(ProgramStartTest, TheDisclaimerAndTheLoggerQuestionComeBeforeThePlotter) {
  allUsers("LicenceRead", "0");
  ui.agree = false;
  EXPECT_EQ(run().End, TStartEnd::Disagreed);
  EXPECT_EQ(ui.dialogs.size(), 1u);

  // The refusal left LicenceRead at 0, so the disclaimer comes up again here.
  ui = FakeUi();
  ui.startLogger = true;
  EXPECT_EQ(run().End, TStartEnd::Ran);
  EXPECT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.asked, std::vector<std::string>{"BrineDBlog service is not running. Do you wish to start it now?"});
  EXPECT_EQ(uService::GetServiceState(kLogger), kRunning);
  EXPECT_EQ(ui.plotterRuns, 1);

  // Accepted for good: no disclaimer, and a running logger asks nothing.
  allUsers("LicenceRead", "1");
  ui = FakeUi();
  EXPECT_EQ(run().End, TStartEnd::Ran);
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_TRUE(ui.asked.empty());
  const std::string log = testsupport::readText(dataDir() + "/bootlog.txt");
  EXPECT_NE(log.find("Benthora started"), std::string::npos);
  EXPECT_NE(log.find("Check applications running"), std::string::npos);
}

TEST_F(ProgramStartTest, ARestartMarkerRestartsTheLogger) {
  ASSERT_EQ(uService::StartServiceByName(kLogger), kRunning);
  // The process number is kept because the state alone reads as running both before and after;
  // only a changed number shows that the logger was restarted.
  std::ifstream pidBefore(root() + "/run/BrineDBSvc3D.pid");
  int before = 0;
  pidBefore >> before;
  std::ofstream(dataDir() + "/RestartBrineDBLog.txt") << "x";
  EXPECT_EQ(run().End, TStartEnd::Ran);
  EXPECT_FALSE(marker());
  std::ifstream pidAfter(root() + "/run/BrineDBSvc3D.pid");
  int after = 0;
  pidAfter >> after;
  EXPECT_EQ(uService::GetServiceState(kLogger), kRunning);
  EXPECT_NE(before, after);
}

TEST_F(ProgramStartTest, GridwrightsOrQuaymastersWindowEndsTheStart) {
  ui.startLogger = false;
  for (const char* caption : {"Grid Wright", "Quay Master"}) {
    // Registered for one round only, so each caption is tried on its own. The message uses the
    // program's name, which for "Grid Wright" is written as one word.
    winmsg::TWindowRegistration other("TApplication", caption);
    ui = FakeUi();
    EXPECT_EQ(run().End, TStartEnd::OtherProgram);
    ASSERT_EQ(ui.said.size(), 1u);
    EXPECT_EQ(ui.said[0], std::string("Please close ") + (caption[0] == 'G' ? "Gridwright" : "Quay Master") +
                              " before using Benthora.");
    EXPECT_EQ(ui.plotterRuns, 0);
  }
}

// The marker file opens the dialog without held keys. Derived values must follow the choices: a
// grid of 512 gives a half grid of 256, and Normal set to false gives DebugRunMode 1.
TEST_F(ProgramStartTest, TheDialogsChoicesAreTaken) {
  std::ofstream(dataDir() + "/OpenConfigWindow.txt") << "x";
  const std::string other = root() + "/other.fdb";
  std::ofstream(other) << "x";
  ui.choices.GridSize = 512;
  ui.choices.UseDefaultDb = false;
  ui.choices.DbPath = other;
  ui.choices.ScreenSize = 2;
  ui.choices.Normal = false;
  ui.choices.ClearSharedMemory = true;
  ui.choices.QualityDistance = 3;
  EXPECT_EQ(run().End, TStartEnd::Ran);
  const auto& cfg = uORV_Classes::ConfigRecord;
  EXPECT_EQ(cfg.GridSize, 512);
  EXPECT_EQ(cfg.HalfGrid, 256);
  EXPECT_EQ(cfg.DefaultDB, other);
  EXPECT_EQ(cfg.ScreenSize, 2);
  EXPECT_EQ(cfg.DebugRunMode, 1);
  EXPECT_TRUE(cfg.ClearLiveData);
  EXPECT_EQ(cfg.TerrainQualityDistance, 3);
  EXPECT_EQ(uService::GetServiceState(kLogger), kRunning);  // restarted on the new database
}

// Classic mode also counts as inshore, so the profile is taken from LastProfileIS.
TEST_F(ProgramStartTest, ClassicModeUsesTheSmallGrid) {
  allUsers("DualMode", "2");
  allUsers("LastProfileIS", "Trawl");
  EXPECT_EQ(run().End, TStartEnd::Ran);
  EXPECT_TRUE(uORV_Classes::ConfigRecord.Classic);
  EXPECT_EQ(uORV_Classes::ConfigRecord.GridSize, 512);
  EXPECT_TRUE(uORV_Classes::BenthoraRecord.Inshore);
  EXPECT_EQ(uORV_Classes::BenthoraRecord.CurrentProfile, "Trawl");
  EXPECT_EQ(ModeLabel(), "Classic");
}

}  // namespace
