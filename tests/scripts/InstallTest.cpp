// The suite as a new user meets it: scripts/install into a scratch root, then every program
// started from its desktop launcher under the virtual display. Each must reach its main window
// with no box open, the first-start questions answered as a person would, and close normally.
// A broken installation (a shipped palette removed) must show in the same check.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/service/uService.h"
#include "platform/winmsg/WinMsg.h"
#include "support/ChildProgram.h"
#include "support/PeerProcess.h"
#include "support/ScreenImage.h"
#include "support/TempDir.h"
#include "support/XDisplayDriver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Exec line of a launcher, split at blanks (ours carry no quoted arguments).
std::vector<std::string> launcherCommand(const std::string& desktopFile) {
  std::istringstream in(readFile(desktopFile));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::istringstream words(line.substr(5));
    std::vector<std::string> argv;
    for (std::string w; words >> w;) argv.push_back(w);
    return argv;
  }
  return {};
}

// The screen as it was when a start went wrong, beside the test's output.
void keepScreen(const std::string& name) {
  const QImage img = testsupport::ScreenImage(0, 0, 1280, 1024);
  if (img.isNull()) return;
  fs::create_directories(std::string(BENTHORA_BUILD_DIR) + "/Testing/screens");
  img.save(QString::fromStdString(std::string(BENTHORA_BUILD_DIR) + "/Testing/screens/" + name + ".png"));
}

// A question a person answers at a program's first start: the dialog's title, and what they
// type before pressing Return (Return takes each of these dialogs' default button).
struct TAnswer {
  std::string title;
  std::string typed;
};

struct TProgram {
  std::string launcher;              // desktop file name
  std::string mainTitle;
  std::vector<TAnswer> firstStart;   // in the order they come
  bool tray = false;                 // starts hidden; a second start from the launcher shows it
};

const std::vector<TProgram>& programs() {
  static const std::vector<TProgram> all = {
      {"benthora.desktop", "Benthora 3D", {{"DISCLAIMER", ""}}},
      {"orvkeelby3d.desktop", "ORVKeelby Control Panel", {}, true},
      // A new database has no export password: the programs ask for one to be set.
      {"quaymaster.desktop", "Quay Master", {{"Quay Master", ""}, {"Export Protection", "harbour7"}}},
      {"gridwright.desktop", "Grid Wright", {{"Grid Wright", ""}, {"Export Protection", "harbour7"}}},
      {"vaultkeeper.desktop", "Benthora Vault Keeper", {}},
      {"benthoranav.desktop", "Benthora Navigator", {}},
  };
  return all;
}

class InstallTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    root_ = dir_->path().string();
    ::setenv("BENTHORA3D_RUNTIME_DIR", (root_ + "/winrun").c_str(), 1);
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("inst" + std::to_string(::getpid())).c_str(), 1);
    const std::string command = "BENTHORA_BUILD='" + std::string(BENTHORA_BUILD_DIR) + "' bash '" +
                                BENTHORA_SOURCE_DIR + "/scripts/install' --root '" + root_ + "' >'" + root_ +
                                "/install.log' 2>&1";
    installed_ = std::system(command.c_str()) == 0;
    // What the installation tells its programs about itself.
    std::istringstream env(readFile(root_ + "/etc/benthora3d/environment"));
    for (std::string line; std::getline(env, line);)
      if (const auto eq = line.find('='); eq != std::string::npos)
        ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (installed_) {
      const std::string stop = "'" + prefix() + "/bin/brinedblog3d' stop >/dev/null 2>&1";
      [[maybe_unused]] int rc = std::system(stop.c_str());
    }
    // The plotter killed at its box cannot remove its blocks: they go with the installation.
    testsupport::RemoveShmObjects("inst" + std::to_string(::getpid()));
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << readFile(root_ + "/install.log"); }

  static std::string prefix() { return root_ + "/opt/Benthora3D"; }

  // Starts the program from its launcher, answers its first-start questions and waits for its
  // main window. Empty when all went as a person expects; otherwise what stood in the way.
  std::string StartToMainWindow(const TProgram& p, pid_t& pid) {
    const std::vector<std::string> argv = launcherCommand(root_ + "/usr/share/applications/" + p.launcher);
    if (argv.empty()) return "no launcher " + p.launcher;
    pid = children_.Start(argv, {"/dev/null", root_ + "/" + p.launcher + ".err", true});
    if (pid <= 0) return "could not start " + argv[0];
    size_t answered = 0;
    bool secondStarted = false;
    std::map<unsigned long, std::chrono::steady_clock::time_point> unmatched;
    xdrive::TWindow main;
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (children_.WaitExit(pid, 0ms) != -1) return p.launcher + " ended at its start";
      bool mainShown = false, answeredNow = false;
      for (const xdrive::TTitledWindow& w : xdrive::Windows(pid)) {
        if (!w.dialog && w.title == p.mainTitle) mainShown = true, main = w.window;
        // A splash is frameless; the main window must follow it.
        if (!w.dialog || w.frameless) continue;
        // A question already answered elsewhere (the export password is the database's) is
        // skipped; the rest keep their order.
        size_t next = answered;
        while (next < p.firstStart.size() && p.firstStart[next].title != w.title) ++next;
        if (next == p.firstStart.size()) {
          // A window may be mapped a moment before its title is set: judged after a grace.
          const auto seen = unmatched.try_emplace(w.window.id, std::chrono::steady_clock::now()).first->second;
          if (std::chrono::steady_clock::now() - seen > 2s) return "a box \"" + w.title + "\" is open";
          continue;
        }
        xdrive::Raise(w.window);
        xdrive::Type(w.window, p.firstStart[next].typed);
        xdrive::Key(w.window, "Return");
        answered = next + 1;
        answeredNow = true;
        // The next look comes once the answered box has gone (or asks its next question).
        const auto answeredBox = [&] {
          for (const xdrive::TTitledWindow& o : xdrive::Windows(pid))
            if (o.window.id == w.window.id && o.title == w.title) return true;
          return false;
        };
        for (const auto gone = std::chrono::steady_clock::now() + 60s; answeredBox() && std::chrono::steady_clock::now() < gone;)
          std::this_thread::sleep_for(50ms);
        break;
      }
      if (p.tray && !secondStarted && winmsg::FindWindow("TfrmTideMain", p.mainTitle)) {
        // Up and answering messages: the launcher again, as a person without a tray icon does.
        const pid_t second = children_.Start(argv, {"/dev/null", root_ + "/" + p.launcher + ".err", true});
        if (children_.WaitExit(second, 60s) != 0) return "a second start did not end normally";
        secondStarted = true;
      }
      if (mainShown && !answeredNow) {
        // What shows only a moment after the window (a box from its first timer) counts too.
        std::this_thread::sleep_for(3s);
        for (const xdrive::TTitledWindow& w : xdrive::Windows(pid))
          if (w.dialog) return "a box \"" + w.title + "\" is open beside the main window";
        main_ = main;
        return "";
      }
      std::this_thread::sleep_for(200ms);
    }
    return "no main window \"" + p.mainTitle + "\" within the time";
  }

  testsupport::ChildPrograms children_;
  xdrive::TWindow main_;
  static testsupport::TempDir* dir_;
  static std::string root_;
  static bool installed_;
};

testsupport::TempDir* InstallTest::dir_ = nullptr;
std::string InstallTest::root_;
bool InstallTest::installed_ = false;

TEST_F(InstallTest, EveryProgramStartsFromItsLauncherToItsMainWindowAndClosesNormally) {
  // The install step made the database and started the logging service it defines.
  EXPECT_TRUE(fs::exists(prefix() + "/data/bathymetry.fdb"));
  EXPECT_EQ(uService::GetServiceState("BrineDBSvc3D"), 4);
  for (const TProgram& p : programs()) {
    SCOPED_TRACE(p.launcher);
    pid_t pid = 0;
    const std::string problem = StartToMainWindow(p, pid);
    if (!problem.empty()) keepScreen(p.launcher);
    EXPECT_EQ(problem, "") << readFile(root_ + "/" + p.launcher + ".err");
    if (pid <= 0) continue;
    if (problem.empty()) {
      xdrive::Close(main_);
      if (p.tray) {
        // Closing the panel hides it; the hub ends as the plotter shuts it down.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return xdrive::Windows(pid).empty(); }, 30s));
        if (auto hub = winmsg::FindWindow("TfrmTideMain", p.mainTitle)) winmsg::PostMessage(hub, winmsg::WM_CLOSE, 1, 1);
      }
      EXPECT_EQ(children_.WaitExit(pid, 120s), 0) << readFile(root_ + "/" + p.launcher + ".err");
    }
    children_.KillAll();
  }
}

TEST_F(InstallTest, AMissingShippedFileShowsAsABoxAtStart) {
  const std::string palette = prefix() + "/data/RHPalettes/Benthora.rhd";
  const std::string kept = root_ + "/Benthora.rhd.kept";
  ASSERT_TRUE(fs::exists(palette));
  fs::rename(palette, kept);
  pid_t pid = 0;
  const std::string problem = StartToMainWindow(programs().front(), pid);
  fs::rename(kept, palette);
  children_.KillAll();
  EXPECT_NE(problem.find("a box"), std::string::npos) << problem;
}

}  // namespace
