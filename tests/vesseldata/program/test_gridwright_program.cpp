// The real program on an installation of its own: the refusal beside the plotter, "/p", one
// instance, and a clean end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "platform/system/Process.h"
#include "platform/winmsg/WinMsg.h"
#include "support/ChildProgram.h"
#include "support/FirebirdTestSupport.h"
#include "support/PeerProcess.h"

namespace fs = std::filesystem;

namespace {


bool GridwrightWindowUp() { return static_cast<bool>(winmsg::FindWindow("TApplication", "Grid Wright")); }

}  // namespace

class GridwrightProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = tmp.Path();
    data = root + "/data";
    fs::create_directories(data);
    TB3DDataModule::CreateDatabase(data + "/bathymetry.fdb");
    std::ofstream(root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nInstallPath=" << root
                                          << "\nConfigFile=" << root << "/config\n";
    std::ofstream(root + "/config") << "[ALLUSERS]\nDataPath=" << data << "\nDefaultDB=" << data << "/bathymetry.fdb\n";
    std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=42\nDualMode=1\n";
    fs::create_directories(root + "/winrun");
    fs::permissions(root + "/winrun", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root + "/winrun").c_str(), 1);
    ::setenv("BENTHORA3D_SERVICES", (root + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root + "/run").c_str(), 1);
  }
  void TearDown() override {
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR"})
      ::unsetenv(v);
  }

  benthora::testing::TempFolder tmp;
  std::string data;
};

TEST_F(GridwrightProgram, RefusedBesideThePlotterUnlessToldAndOneInstance) {
  int code = -1;
  {
    // A stand-in for the plotter's application window.
    winmsg::TWindowRegistration plotter("TApplication", "Benthora");
    testsupport::PeerProcess refused({GRIDWRIGHT_EXE});
    EXPECT_EQ(refused.ReadLine(60000), "Grid Wright: Please close Benthora before using GridWright.");
    EXPECT_FALSE(GridwrightWindowUp());
    EXPECT_FALSE(winmsg::IsProgramRunning("gridwright"));
    // The message box is answered by the end signal: the program ends without starting.
    ::kill(refused.Pid(), SIGTERM);
    EXPECT_EQ(refused.Wait(), 0);

    // "/p" starts beside the plotter.
    testsupport::PeerProcess first({GRIDWRIGHT_EXE, "/p"});
    ASSERT_TRUE(testsupport::WaitUntil(GridwrightWindowUp, std::chrono::seconds(60)));
    EXPECT_TRUE(winmsg::IsProgramRunning("gridwright"));

    // A second start hands over to the first and ends.
    pid_t second = 0;
    ASSERT_EQ(platform::startProcess({GRIDWRIGHT_EXE, "/p"}, second), 0);
    EXPECT_EQ(platform::waitProcess(second, 30000, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(platform::processAlive(first.Pid()));

    ::kill(first.Pid(), SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
  }
  EXPECT_FALSE(winmsg::IsProgramRunning("gridwright"));
  EXPECT_FALSE(GridwrightWindowUp());
  // Its folders were made at start.
  EXPECT_TRUE(fs::is_directory(data + "/import"));
  EXPECT_TRUE(fs::is_directory(data + "/logs/backup"));
}
