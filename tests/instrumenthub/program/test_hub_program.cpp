// The real orvkeelby3d program, started as the desktop would start it (without a display).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "Common/livedata/ShipDataX.h"
#include "platform/ini/IniFile.h"
#include "platform/winmsg/WinMsg.h"
#include "support/FreeUdpPort.h"
#include "support/ChildProgram.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class HubProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    testsupport::writeText(dir.file("registry.ini"),
                           "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" + dir.path().string() + "\n");
    platform::IniFile ini(data + "/ORVKeelby.ini");
    ini.update([&](platform::IniDocument& d) {
      for (int i = 1; i <= 16; ++i) d.setValue("COMM", "Device" + std::to_string(i), dir.file("none"));
    });
    ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("run").c_str(), 1);
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("hubprog" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    programs.KillAll();
    testsupport::RemoveShmObjects("hubprog" + std::to_string(::getpid()));
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SHM_NAMESPACE"}) ::unsetenv(v);
  }
  pid_t Start(const std::string& errFile = "/dev/null") {
    const pid_t pid = programs.Start({ORVKEELBY3D_EXE}, {"/dev/null", errFile});
    EXPECT_GT(pid, 0);
    return pid;
  }
  int WaitExit(pid_t pid, std::chrono::milliseconds limit) { return programs.WaitExit(pid, limit); }
  // Generous: a sanitised build on a busy machine starts slowly; a healthy hub is seen at once.
  winmsg::WindowHandle WaitForPanel() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (auto h = winmsg::FindWindow("TfrmTideMain", "ORVKeelby Control Panel")) return h;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  // Channel 0: the hub runs.
  static int Channel0(TShipData& d) {
    TTideStatus status;
    if (!d.ReadTideStatus(status)) return -1;
    return status.HubRunning ? 1 : 0;
  }
  static int WaitChannel0(TShipData& d, int want) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    int v = Channel0(d);
    while (v != want && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(20ms);
      v = Channel0(d);
    }
    return v;
  }
  testsupport::TempDir dir;
  testsupport::ChildPrograms programs;
};

TEST_F(HubProgram, SecondStartIsRefusedAndCloseOneOneEndsTheHub) {
  TShipData logger;  // the logging service creates the block before the hub starts
  ASSERT_TRUE(logger.CreateVesselData());
  const pid_t first = Start();
  const winmsg::WindowHandle panel = WaitForPanel();
  ASSERT_TRUE(panel) << "the hub registers its window";
  EXPECT_TRUE(winmsg::IsProgramRunning("orvkeelby3d"));
  EXPECT_EQ(WaitChannel0(logger, 1), 1) << "the hub publishes that it runs";

  const pid_t second = Start(dir.file("second.err"));
  EXPECT_EQ(WaitExit(second, 15s), 0);
  EXPECT_NE(testsupport::readText(dir.file("second.err")).find("already running"), std::string::npos);
  EXPECT_TRUE(winmsg::IsWindow(panel)) << "the first keeps running";
  EXPECT_EQ(WaitExit(first, 0ms), -1);

  // WM_CLOSE with other parameters only hides the panel.
  ASSERT_TRUE(winmsg::PostMessage(panel, winmsg::WM_CLOSE, 0, 0));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(WaitExit(first, 0ms), -1);
  ASSERT_TRUE(winmsg::PostMessage(panel, winmsg::WM_CLOSE, 1, 1));
  EXPECT_EQ(WaitExit(first, 15s), 0);
  EXPECT_EQ(Channel0(logger), 0) << "the hub no longer runs";
  EXPECT_FALSE(winmsg::FindWindow("TfrmTideMain", ""));
  EXPECT_FALSE(winmsg::IsProgramRunning("orvkeelby3d"));
}

TEST_F(HubProgram, TerminateSignalShutsDownCleanly) {
  TShipData logger;
  ASSERT_TRUE(logger.CreateVesselData());
  const pid_t hubPid = Start();
  ASSERT_TRUE(WaitForPanel());
  EXPECT_EQ(WaitChannel0(logger, 1), 1);
  ::kill(hubPid, SIGTERM);
  EXPECT_EQ(WaitExit(hubPid, 15s), 0);
  EXPECT_EQ(Channel0(logger), 0);
}

// A hub started with an input but never set up asks its first-run question; a stop signal then
// must still end it, not leave it waiting for an answer.
TEST_F(HubProgram, TerminateSignalEndsTheHubWhileTheFirstRunQuestionIsOpen) {
  platform::IniFile ini(dir.file("data") + "/ORVKeelby.ini");
  ini.update([&](platform::IniDocument& d) {
    d.setValue("COMM", "UDPEnabled", "1");
    d.setValue("COMM", "UDPPort", std::to_string(testsupport::FreeUdpPort()));
  });
  const pid_t hubPid = Start();
  // The question is asked right after the hub notes that it has been set up.
  const std::string profile = dir.file("data") + "/AllUsers.profile";
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (testsupport::readText(profile).find("ORVKeelbySet") == std::string::npos &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(testsupport::readText(profile).find("ORVKeelbySet"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  ::kill(hubPid, SIGTERM);
  EXPECT_EQ(WaitExit(hubPid, 15s), 0);
}

}  // namespace

namespace {

std::string Nmea(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body.substr(1)) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

}  // namespace

// "orvkeelby3d --auto-detect": the panel's own detection run over a recording; its choices go
// into the hub's settings file, the options win over them, and a hint says where the
// recording's data lies outside them.
TEST_F(HubProgram, AutoDetectionOnARecordingSetsTheSelectorsAndSaysWhatItMissed) {
  const std::string gll = Nmea("$GPGLL,5706.0000,N,00112.0000,W,063000.00,A,A");
  const std::string iiGll = Nmea("$IIGLL,5706.0000,N,00112.0000,W,063000.00,A,A");
  const std::string rmc = Nmea("$GPRMC,063000.00,A,5706.0000,N,00112.0000,W,0.5,000.0,130626,,,A");
  const std::string iiDbt = Nmea("$IIDBT,65.6,f,20.00,M,10.9,F"), sdDbt = Nmea("$SDDBT,65.6,f,20.00,M,10.9,F");
  const std::string zdaNoDate = Nmea("$GPZDA,095559,,,,00,");
  struct Case {
    const char* name;
    std::string recording;
    std::vector<std::string> options;
    int exit;
    std::vector<std::string> printed;               // lines the output holds
    std::vector<std::pair<const char*, int>> keys;  // NMEA keys of the settings file
  };
  const std::vector<Case> cases = {
      {"GLL only, depth from II", gll + iiDbt + zdaNoDate, {}, 0,
       {"position talker GP, position sentence GLL, date-time ZDA, sounder talker SD, depth sentence DBS",
        "depth sentences from II: try --sounder-talker II", "no date in the recording's ZDA"},
       {{"PosSource", 0}, {"VDPosTalker", 0}, {"VDSndTalker", 0}, {"VDDateTime", 0}}},
      {"the sounder talker given", gll + iiDbt + zdaNoDate, {"--sounder-talker", "II"}, 0,
       {"sounder talker II, depth sentence DBT"}, {{"VDSndTalker", 5}, {"VDDepth", 0}}},
      {"positions from II in GLL", iiGll + sdDbt, {}, 0,
       {"position talker II, position sentence RMC", "positions from II in GLL: try --position-source GLL"},
       {{"VDPosTalker", 4}, {"PosSource", 2}, {"VDDepth", 0}}},
      {"the position source given", iiGll + sdDbt, {"--position-source", "GLL"}, 0,
       {"position talker II, position sentence GLL"}, {{"PosSource", 0}}},
      {"no depth at all", rmc + rmc, {}, 0, {"no depth sentences in the recording"}, {{"VDDateTime", 1}}},
      {"a position source the panel lacks", gll, {"--position-source", "VTG"}, 2, {}, {}},
  };
  const std::string ini = dir.file("data") + "/ORVKeelby.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string fresh = "[COMM]\n";  // each case on a fresh installation's settings
    for (int i = 1; i <= 16; ++i) fresh += "Device" + std::to_string(i) + "=" + dir.file("none") + "\n";
    testsupport::writeText(ini, fresh);
    testsupport::writeText(dir.file("rec.nmea"), c.recording);
    std::vector<std::string> args{ORVKEELBY3D_EXE, "--auto-detect", dir.file("rec.nmea")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const pid_t pid = programs.Start(args, {dir.file("out.txt"), dir.file("err.txt")});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitExit(pid, 60s), c.exit) << testsupport::readText(dir.file("err.txt"));
    const std::string out = testsupport::readText(dir.file("out.txt"));
    for (const std::string& line : c.printed) EXPECT_NE(out.find(line), std::string::npos) << out;
    if (c.printed.size() == 1 && c.exit == 0) {
      EXPECT_EQ(out.find("try --"), std::string::npos) << out;
    }
    platform::IniFile settings(ini);
    for (const auto& [key, value] : c.keys) EXPECT_EQ(settings.readInteger("NMEA", key, -1), value) << key;
  }
  EXPECT_FALSE(winmsg::IsProgramRunning("orvkeelby3d")) << "detection is no running hub";
}

namespace {

// A pseudo-terminal in raw mode: the far end (master) is the adapter's side.
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    char buf[256];
    if (::openpty(&master, &slave, buf, nullptr, nullptr) != 0) return;
    name = buf;
    // The hub started later must not hold the adapter's side open too.
    for (int fd : {master, slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ~Pty() { Unplug(); }
  void Unplug() {
    for (int* fd : {&slave, &master})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }
  bool Write(const std::string& s) const { return ::write(master, s.data(), s.size()) == ssize_t(s.size()); }
};

// User and system CPU time of a process so far, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The boat steaming slowly north-east off Aberdeen, one RMC fix a second, turning a little.
struct Track {
  int fix = 0;
  // Minutes to the four decimals a GPS sends.
  double latMinutes() const { return std::round((6.0 + 0.0030 * fix) * 1e4) / 1e4; }
  double lonMinutes() const { return std::round((12.0 - 0.0040 * fix + 0.00002 * fix * fix) * 1e4) / 1e4; }
  double Latitude() const { return 57.0 + latMinutes() / 60.0; }
  double Longitude() const { return -(1.0 + lonMinutes() / 60.0); }
  std::string Sentence() const {
    char body[128];
    std::snprintf(body, sizeof body, "$GPRMC,%02d%02d%02d.00,A,57%07.4f,N,001%07.4f,W,6.2,041.0,130626,,,A",
                  6, 30 + fix / 60, fix % 60, latMinutes(), lonMinutes());
    return Nmea(body);
  }
};

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Whether the live-data block holds exactly that fix, as the logging service reads it.
bool Published(const Track& t) {
  TShipData reader;
  double lat = 0, lon = 0;
  std::uint16_t f1 = 0;
  return reader.ReadPosition(lat, lon, f1) && std::fabs(lat - t.Latitude()) < 1e-9 &&
         std::fabs(lon - t.Longitude()) < 1e-9;
}

// A USB-serial GPS (a pseudo-terminal behind a device name, as a udev link gives) is unplugged:
// the hub must not spin on the dead port, must say which input it lost, and must read the
// adapter again once it is back under the same name.
TEST_F(HubProgram, AnInputWhoseDeviceGoesAwayCostsNoCoreAndIsReadAgainWhenItReturns) {
  TShipData logger;
  ASSERT_TRUE(logger.CreateVesselData());
  const std::string data = dir.file("data"), link = dir.file("gps");
  testsupport::writeText(data + "/AllUsers.profile", "[ALLUSERS]\nORVKeelbySet=1\n");
  Pty adapter;
  ASSERT_FALSE(adapter.name.empty());
  std::filesystem::create_symlink(adapter.name, link);
  platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
    d.setValue("COMM", "Device1", link);
    d.setValue("COMM", "COMMINPUT0", "1");
    d.setValue("COMM", "CommsEnabled", "1");
  });
  const std::string log = dir.file("hub.err");
  const pid_t hubPid = Start(log);
  ASSERT_TRUE(WaitForPanel()) << testsupport::readText(log);

  Track track;
  ASSERT_TRUE(WaitUntil([&] {
    ++track.fix;
    return adapter.Write(track.Sentence()) && WaitUntil([&] { return Published(track); }, 1s);
  }, 60s)) << "the hub reads the adapter\n" << testsupport::readText(log);

  adapter.Unplug();
  std::this_thread::sleep_for(1s);  // the loss noticed
  // Two windows of 5 s: a sanitised hub's status tick costs under 1 % of one core on an idle
  // machine and above 2 % on a loaded one; a hub polling the dead port uses a whole core.
  double share[2];
  for (double& s : share) {
    const double before = CpuSeconds(hubPid);
    std::this_thread::sleep_for(5s);
    s = (CpuSeconds(hubPid) - before) / 5.0;
  }
  std::printf("hub CPU in two 5 s windows after its input was lost: %.1f %% and %.1f %% of one core\n",
              share[0] * 100, share[1] * 100);
  EXPECT_LT((share[0] + share[1]) / 2, 0.10) << "the hub polls a port whose device went away";
  const std::string said = testsupport::readText(log);
  EXPECT_NE(said.find("ORVKeelby3D: Comm1 (" + link + ") went away"), std::string::npos) << said;

  // The adapter comes back as another pseudo-terminal behind the same name.
  Pty again;
  ASSERT_FALSE(again.name.empty());
  std::filesystem::create_symlink(again.name, link + ".new");
  std::filesystem::rename(link + ".new", link);
  ASSERT_TRUE(WaitUntil([&] { return testsupport::readText(log).find("Comm1 (" + link + ") is back") != std::string::npos; },
                        20s)) << testsupport::readText(log);
  ++track.fix;
  ASSERT_TRUE(again.Write(track.Sentence()));
  EXPECT_TRUE(WaitUntil([&] { return Published(track); }, 10s)) << "the next fix is published\n" << testsupport::readText(log);
  ::kill(hubPid, SIGTERM);
  EXPECT_EQ(WaitExit(hubPid, 15s), 0);
}

}  // namespace

namespace {

// The GPS's USB-serial adapter is plugged in only after the hub has started (the vessel's
// computer booted first): the hub says the port it cannot open and reads the adapter once it is
// there. Unplugged again, the hub says why as the port saw it.
TEST_F(HubProgram, AnInputMissingAtStartIsReadOnceItsAdapterIsPluggedIn) {
  TShipData logger;
  ASSERT_TRUE(logger.CreateVesselData());
  const std::string data = dir.file("data"), link = dir.file("gps");
  testsupport::writeText(data + "/AllUsers.profile", "[ALLUSERS]\nORVKeelbySet=1\n");
  platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
    d.setValue("COMM", "Device1", link);
    d.setValue("COMM", "COMMINPUT0", "1");
    d.setValue("COMM", "CommsEnabled", "1");
  });
  const std::string log = dir.file("hub.err");
  const pid_t hubPid = Start(log);
  const auto said = [&](const std::string& text) { return testsupport::readText(log).find(text) != std::string::npos; };
  ASSERT_TRUE(WaitUntil([&] { return said("ORVKeelby3D: Error opening input comm port 1 "); }, 60s))
      << testsupport::readText(log);

  Pty adapter;
  ASSERT_FALSE(adapter.name.empty());
  std::filesystem::create_symlink(adapter.name, link);
  Track track;
  EXPECT_TRUE(WaitUntil([&] {
    ++track.fix;
    return adapter.Write(track.Sentence()) && WaitUntil([&] { return Published(track); }, 500ms);
  }, 3 * 3s)) << "the hub reads the adapter plugged in after its start\n" << testsupport::readText(log);

  adapter.Unplug();
  const std::string lost = "ORVKeelby3D: Comm1 (" + link + ") went away (";
  ASSERT_TRUE(WaitUntil([&] { return said(lost); }, 10s)) << testsupport::readText(log);
  EXPECT_TRUE(said(lost + "hang-up)")) << testsupport::readText(log);
  ::kill(hubPid, SIGTERM);
  EXPECT_EQ(WaitExit(hubPid, 15s), 0);
}

}  // namespace
