// The real benthora program under the virtual display: it draws the logged sea bed, a second
// start ends at once, a stop signal ends it without saving, a normal close saves.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <csignal>

#include "Common/service/uService.h"
#include "View3DFixture.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class ProgramTest : public View3DFixture {
protected:
  void SetUp() override {
    View3DFixture::SetUp();
    ::setenv("BENTHORA3D_SERVICES", (root + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root + "/run").c_str(), 1);
    ::setenv("BENTHORA3D_FIREBIRD_ROOT", benthora::fb::DefaultRootFolder().c_str(), 1);
    std::filesystem::create_directories(root + "/services");
    // The logging service: a stand-in that runs, so that the start asks nothing.
    std::ofstream(root + "/services/BrineDBSvc3D.ini")
        << "[Service]\nProgram=" << SERVICE_TEST_DAEMON << "\nArguments=BrineDBSvc3D\n";
    uService::SetPollInterval(100);
    ASSERT_EQ(uService::StartServiceByName("BrineDBSvc3D"), 4);
  }
  void TearDown() override {
    for (pid_t p : started) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    uService::StopServiceByName("BrineDBSvc3D");
    uService::SetPollInterval(1000);
    for (const char* v : {"BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR", "BENTHORA3D_FIREBIRD_ROOT",
                          "BENTHORA_SCREENSHOT_DIR", "BENTHORA_SCREENSHOT_CLOSE"})
      ::unsetenv(v);
    View3DFixture::TearDown();
  }
  pid_t Start() {
    // The stand-in ends after a minute of its own; a start must find it running.
    EXPECT_EQ(uService::StartServiceByName("BrineDBSvc3D"), 4);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (root + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    char* argv[] = {const_cast<char*>(BENTHORA_EXE), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, BENTHORA_EXE, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    started.push_back(pid);
    return pid;
  }
  int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        std::erase(started, pid);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  bool WaitFile(const std::string& f, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(f)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::vector<pid_t> started;
};

TEST_F(ProgramTest, DrawsTheSeaBedEndsASecondStartAndSavesOnlyOnANormalClose) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  const std::string shots = root + "/shots", png = shots + "/benthora.png";
  ::setenv("BENTHORA_SCREENSHOT_DIR", shots.c_str(), 1);
  const pid_t first = Start();
  ASSERT_TRUE(WaitFile(png, 180s)) << testsupport::readText(root + "/stderr.txt");
  QImage img;
  for (int i = 0; i < 50 && img.isNull(); ++i, std::this_thread::sleep_for(100ms)) img.load(QString::fromStdString(png));
  ASSERT_FALSE(img.isNull());
  EXPECT_GT(img.pixelColor(img.width() / 4, img.height() * 3 / 5).red(),
            img.pixelColor(img.width() * 3 / 4, img.height() * 3 / 5).red() + 40);

  // A second plotter ends at once and leaves the first running.
  const pid_t second = Start();
  EXPECT_EQ(WaitExit(second, 60s), 0);
  EXPECT_EQ(WaitExit(first, 100ms), -1);

  // A stop signal ends the plotter at once; nothing is saved.
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 30s), 0);
  EXPECT_EQ(profileValue("NetLength"), "<none>");
  EXPECT_FALSE(std::filesystem::exists(data + "/BenthoraForms.ini"));
  const std::string log = testsupport::readText(data + "/bootlog.txt");
  EXPECT_NE(log.find("Run Benthora"), std::string::npos);

  // Closing the normal way saves the settings and the window's place.
  std::filesystem::remove(png);
  ::setenv("BENTHORA_SCREENSHOT_CLOSE", "1", 1);
  const pid_t again = Start();
  EXPECT_EQ(WaitExit(again, 240s), 0) << "boot log:\n"
                                      << testsupport::readText(data + "/bootlog.txt") << "\nstderr:\n"
                                      << testsupport::readText(root + "/stderr.txt");
  EXPECT_TRUE(std::filesystem::exists(png));
  EXPECT_EQ(profileValue("NetLength"), "40");
  EXPECT_TRUE(std::filesystem::exists(data + "/BenthoraForms.ini"));
}

}  // namespace
