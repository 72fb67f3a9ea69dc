// The real orvkeelby3d program on the virtual display (1280 x 1024): its boxes at start, a stop
// signal while one is open, and a second start while the first asks its first-run question.
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ini/IniFile.h"
#include "platform/winmsg/WinMsg.h"
#include "support/FreeUdpPort.h"
#include "support/ChildProgram.h"
#include "support/PeerProcess.h"
#include "support/ScreenImage.h"
#include "support/TempDir.h"
#include "support/XDisplayDriver.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPanel = "ORVKeelby Control Panel";

class HubOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data);
    testsupport::writeText(dir.file("registry.ini"),
                           "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" + dir.path().string() + "\n");
    // No serial devices behind the "Comm" entries.
    platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
      for (int i = 1; i <= 16; ++i) d.setValue("COMM", "Device" + std::to_string(i), dir.file("none"));
    });
    ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("run").c_str(), 1);
    ::setenv("BENTHORA3D_SHM_NAMESPACE", shm.c_str(), 1);
  }
  void TearDown() override {
    programs.KillAll();
    testsupport::RemoveShmObjects(shm);
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SHM_NAMESPACE"}) ::unsetenv(v);
  }
  void Set(const std::string& key, const std::string& value) {
    platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) { d.setValue("COMM", key, value); });
  }
  pid_t Start() {
    const pid_t pid = programs.Start({ORVKEELBY3D_EXE}, {"/dev/null", dir.file("hub.err"), true});
    EXPECT_GT(pid, 0);
    return pid;
  }
  // The hub's open boxes (dialogs), bottom to top.
  static std::vector<xdrive::TTitledWindow> Boxes(pid_t pid) {
    std::vector<xdrive::TTitledWindow> boxes;
    for (const xdrive::TTitledWindow& w : xdrive::Windows(pid))
      if (w.dialog) boxes.push_back(w);
    return boxes;
  }
  // Generous: a sanitised build on a busy machine starts slowly.
  static bool WaitForBox(pid_t pid) {
    return testsupport::WaitUntil([&] { return !Boxes(pid).empty(); }, 60s);
  }
  // The screen beside the test's output, to be looked at.
  static void KeepScreen(const std::string& name) {
    const QImage img = testsupport::ScreenImage(0, 0, 1280, 1024);
    if (img.isNull()) return;
    std::filesystem::create_directories(std::string(BENTHORA_BUILD_DIR) + "/Testing/screens");
    img.save(QString::fromStdString(std::string(BENTHORA_BUILD_DIR) + "/Testing/screens/" + name + ".png"));
  }

  testsupport::TempDir dir;
  const std::string data = dir.file("data");
  const std::string shm = "hubscreen" + std::to_string(::getpid());
  testsupport::ChildPrograms programs;
};

// Two input ports that cannot open show a box each at start; a stop signal at the first ends the
// hub: the box that follows the closed one does not keep it running.
TEST_F(HubOnScreen, AStopSignalEndsTheHubWhileItsStartBoxesAreOpen) {
  Set("Device1", "");
  Set("COMMINPUT0", "1");
  Set("COMMINPUT1", "1");
  const pid_t hub = Start();
  ASSERT_TRUE(WaitForBox(hub)) << testsupport::readText(dir.file("hub.err"));
  ::kill(hub, SIGTERM);
  const int status = programs.WaitExit(hub, 15s);
  if (status != 0) KeepScreen("hub-stop-signal-at-start-box");
  EXPECT_EQ(status, 0) << "the hub ends at the first stop signal";
}

// The first-run question is open when the hub is started again (as from its launcher where no
// tray shows): the first's panel comes up, and the question stays over it, its buttons free to
// click; answered, it leaves the panel.
TEST_F(HubOnScreen, ASecondStartLeavesTheFirstRunQuestionOnTop) {
  Set("UDPEnabled", "1");
  Set("UDPPort", std::to_string(testsupport::FreeUdpPort()));
  const pid_t first = Start();
  ASSERT_TRUE(WaitForBox(first)) << testsupport::readText(dir.file("hub.err"));
  ASSERT_TRUE(testsupport::WaitUntil([] { return bool(winmsg::FindWindow("TfrmTideMain", kPanel)); }, 30s));

  const pid_t second = Start();
  ASSERT_EQ(programs.WaitExit(second, 60s), 0);
  xdrive::TWindow panel;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return xdrive::FindWindow(first, kPanel, panel); }, 30s))
      << "the second start brings the first's panel up";
  std::this_thread::sleep_for(1s);  // the panel placed and painted
  KeepScreen("hub-first-run-question-after-second-start");

  const std::vector<xdrive::TTitledWindow> boxes = Boxes(first);
  ASSERT_EQ(boxes.size(), 1u);
  const xdrive::TWindow& box = boxes.front().window;
  // Every part of the box shows, its buttons in the lowest third too.
  for (int i = 1; i < 8; ++i)
    for (int j = 1; j < 8; ++j) {
      const int x = box.x + box.width * i / 8, y = box.y + box.height * j / 8;
      ASSERT_TRUE(xdrive::OnTop(box, x, y)) << "the question is covered at " << x << "," << y;
    }

  xdrive::Key(box, "Escape");  // "No"
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Boxes(first).empty(); }, 30s));
  EXPECT_TRUE(xdrive::FindWindow(first, kPanel, panel));
  EXPECT_EQ(programs.WaitExit(first, 0ms), -1) << "the hub runs on";
  ::kill(first, SIGTERM);
  EXPECT_EQ(programs.WaitExit(first, 15s), 0) << "a stop signal ends the hub with its panel open";
}

}  // namespace
