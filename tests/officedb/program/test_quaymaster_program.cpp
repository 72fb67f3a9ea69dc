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
#include "support/FirebirdTestSupport.h"

namespace fs = std::filesystem;

namespace {

template <typename F>
bool WaitFor(F f, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return f();
}

}  // namespace

// The real program on an installation of its own: one instance, and a clean end on SIGTERM.
class QuaymasterProgram : public ::testing::Test {
 protected:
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
    fs::permissions(root + "/winrun", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root + "/winrun").c_str(), 1);
    ::setenv("BENTHORA3D_SERVICES", (root + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root + "/run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    for (pid_t p : started)
      if (platform::processAlive(p)) {
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
      }
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR"})
      ::unsetenv(v);
  }
  pid_t Start() {
    pid_t pid = 0;
    EXPECT_EQ(platform::startProcess({QUAYMASTER_EXE}, pid), 0);
    started.push_back(pid);
    return pid;
  }

  benthora::testing::TempFolder tmp;
  std::string data;
  std::vector<pid_t> started;
};

TEST_F(QuaymasterProgram, OneInstanceAndACleanEnd) {
  const pid_t first = Start();
  ASSERT_TRUE(WaitFor([] { return static_cast<bool>(winmsg::FindWindow("TApplication", "Quay Master")); }, 60000));
  EXPECT_TRUE(winmsg::IsProgramRunning("quaymaster"));
  // Showing the main window stored the collection folder.
  EXPECT_TRUE(WaitFor([&] { return fs::is_directory(data + "/DatabaseSafe"); }, 20000));

  const pid_t second = Start();
  int code = -1;
  EXPECT_EQ(platform::waitProcess(second, 30000, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(platform::processAlive(first));

  ::kill(first, SIGTERM);
  EXPECT_EQ(platform::waitProcess(first, 30000, &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(winmsg::IsProgramRunning("quaymaster"));
}
