/*
 * Starts the built program as a child process and watches it from outside through its window, its
 * running mark, the folder it creates and its exit status. The fixture writes a small installation
 * into a temporary folder and points environment variables at it. The test process uses the same
 * variables, so its own window and program lookups concern the same installation as the children.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "logger/vaultkeeper/core/VaultWork.h"
#include "platform/system/Process.h"
#include "platform/winmsg/WinMsg.h"
#include "support/ChildProgram.h"
#include "support/FirebirdTestSupport.h"

namespace fs = std::filesystem;

// The real program on an installation of its own: one instance, and a clean end on SIGTERM.
class QuaymasterProgram : public ::testing::Test {
 protected:
  // Must finish before Start, because a child takes its copy of the environment when it is
  // launched.
  void SetUp() override {
    const std::string root = tmp.Path();
    data = root + "/data";
    fs::create_directories(data);
    TB3DDataModule::CreateDatabase(data + "/bathymetry.fdb");
    std::ofstream(root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nInstallPath=" << root
                                          << "\nConfigFile=" << root << "/config\n";
    std::ofstream(root + "/config") << "[ALLUSERS]\nDataPath=" << data << "\nDefaultDB=" << data
                                    << "/bathymetry.fdb\nDualMode=1\n";
    fs::create_directories(root + "/winrun");
    // Replacing the permissions leaves exactly read, write and search for the owner, whatever the
    // umask had allowed to others.
    fs::permissions(root + "/winrun", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root + "/winrun").c_str(), 1);
    ::setenv("BENTHORA3D_SERVICES", (root + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // The children are killed first, while their folder and settings still exist.
  void TearDown() override {
    programs.KillAll();
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR"})
      ::unsetenv(v);
  }
  pid_t Start() {
    const pid_t pid = programs.Start({QUAYMASTER_EXE});
    EXPECT_GT(pid, 0);
    return pid;
  }

  // Declared first and so destroyed last, after the programs that work inside the folder.
  benthora::testing::TempFolder tmp;
  std::string data;
  testsupport::ChildPrograms programs;
};

TEST_F(QuaymasterProgram, OneInstanceAndACleanEnd) {
  const pid_t first = Start();
  ASSERT_TRUE(testsupport::WaitUntil(
      [] { return static_cast<bool>(winmsg::FindWindow("TApplication", "Quay Master")); }, std::chrono::seconds(60)));
  EXPECT_TRUE(winmsg::IsProgramRunning("quaymaster"));
  // The maintenance wizard refuses beside it.
  EXPECT_EQ(vaultkeeper::OtherProgramRefusal(), "Please close Quay Master first if you use Vault Keeper");
  // Showing the main window stored the collection folder.
  EXPECT_TRUE(
      testsupport::WaitUntil([&] { return fs::is_directory(data + "/DatabaseSafe"); }, std::chrono::seconds(20)));

  // The second start must end by itself with status 0 and leave the first process alive.
  const pid_t second = Start();
  EXPECT_EQ(programs.WaitExit(second, std::chrono::seconds(30)), 0);
  EXPECT_TRUE(platform::processAlive(first));

  ::kill(first, SIGTERM);
  EXPECT_EQ(programs.WaitExit(first, std::chrono::seconds(30)), 0);
  // Once the first process has gone, its running mark must be gone too, and the empty refusal lets
  // the wizard start.
  EXPECT_FALSE(winmsg::IsProgramRunning("quaymaster"));
  EXPECT_EQ(vaultkeeper::OtherProgramRefusal(), "");
}
