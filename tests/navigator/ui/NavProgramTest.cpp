// The real benthoranav program, started as the desktop starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Common/livedata/ShipDataX.h"
#include "platform/winmsg/WinMsg.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"

// Runs the built program as child processes in a temporary installation and watches it from
// outside, through its window, its navigator block, its exit status and a file it leaves. The
// fixture's set-up puts the paths into this process's environment, which the spawn hands on, so
// set-up has to come before a start. Started pids stay in one list until their exit is collected,
// and tear-down kills those left.
extern char** environ;
using namespace std::chrono_literals;

namespace {

class NavProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data + "/navdata");
    testsupport::writeText(dir.file("registry.ini"),
                           "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" + dir.path().string() + "\n");
    ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("run").c_str(), 1);
    testsupport::ShmNamespace();
  }
  void TearDown() override {
    // Children go before the shared memory objects, so none is still using them when they are
    // removed; SIGKILL cannot be caught, so the blocking wait ends.
    for (pid_t p : started) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    testsupport::RemoveShmObjects();
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR"}) ::unsetenv(v);
  }
  pid_t Start(const std::string& errFile = "/dev/null") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(BENTHORANAV_EXE), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, BENTHORANAV_EXE, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    started.push_back(pid);
    return pid;
  }
  // Returns the exit code, 128 plus the signal number for a child ended by a signal (137 for
  // SIGKILL), or -1 at the limit. The clock is checked after the poll, so a limit of 0 ms still
  // polls once.
  int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        // Once reaped, the pid may be reused by the system; left in the list, tear-down could kill
        // an unrelated process.
        std::erase(started, pid);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return -1;
  }
  // Gives an empty handle after 60 seconds, which the caller's assertion takes as failure.
  winmsg::WindowHandle WaitForWindow() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (auto h = winmsg::FindWindow("TApplication", "Benthora Navigator")) return h;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  testsupport::TempDir dir;
  std::vector<pid_t> started;
};

TEST_F(NavProgram, CreatesTheBlockRaisesOnSecondStartEndsOnQuit) {
  const pid_t first = Start(dir.file("first.err"));
  ASSERT_TRUE(WaitForWindow()) << testsupport::readText(dir.file("first.err"));
  TShipData plotter;
  EXPECT_TRUE(plotter.OpenNavData()) << "the navigator created its block";
  EXPECT_TRUE(plotter.WriteNavPosition(-41.3, 174.8));

  const pid_t second = Start(dir.file("second.err"));
  EXPECT_EQ(WaitExit(second, 30s), 0);
  // Here -1 is the wanted result: one poll found the child still running.
  EXPECT_EQ(WaitExit(first, 0ms), -1) << "the first keeps running";

  testsupport::PeerProcess quit({NAV_PLOTTER_PEER, "quit"});
  EXPECT_EQ(quit.ReadLine(), "POSTED");
  EXPECT_EQ(WaitExit(first, 30s), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("data/benthoranav.ENV")));
}

}  // namespace
