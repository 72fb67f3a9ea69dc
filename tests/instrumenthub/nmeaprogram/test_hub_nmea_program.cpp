// End to end: the real orvkeelby3d program takes NMEA by UDP on the loopback and publishes
// position, depth and heading; this test process reads them from the live-data block as the
// plotter and the logging service do. Headless, but for a box at start, seen on the display.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Common/livedata/ShipDataX.h"
#include "support/ChildProgram.h"
#include "support/FreeUdpPort.h"
#include "platform/ini/IniFile.h"
#include "support/NmeaSentence.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"
#include "support/XDisplayDriver.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A UDP port free right now, within the panel's range (at most 10000).
using testsupport::FreeUdpPort;

class HubNmeaProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    testsupport::writeText(dir.file("registry.ini"),
                           "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" + dir.path().string() + "\n");
    port = FreeUdpPort();
    ASSERT_GT(port, 0);
    platform::IniFile ini(data + "/ORVKeelby.ini");
    ini.update([&](platform::IniDocument& d) {
      for (int i = 1; i <= 16; ++i) d.setValue("COMM", "Device" + std::to_string(i), dir.file("none"));
      d.setValue("COMM", "UDPEnabled", "1");
      d.setValue("COMM", "UDPPort", std::to_string(port));
      d.setValue("NMEA", "PosSource", "2");  // RMC
      d.setValue("NMEA", "VDHeading", "3");  // HEHDT
      d.setValue("NMEA", "VDSndTalker", "0");
      d.setValue("NMEA", "VDDepth", "0");    // SD DBT
    });
    ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("run").c_str(), 1);
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("hubnmea" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    feeding = false;
    if (feeder.joinable()) feeder.join();
    if (udp >= 0) ::close(udp);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    testsupport::RemoveShmObjects("hubnmea" + std::to_string(::getpid()));
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SHM_NAMESPACE"}) ::unsetenv(v);
  }
  void Start() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, dir.file("hub.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(ORVKEELBY3D_EXE), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, ORVKEELBY3D_EXE, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  // Settings of the hub beyond those of SetUp, and the profile of a hub set up before.
  void Store(const std::vector<std::array<std::string, 3>>& keys) {
    platform::IniFile(dir.file("data") + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
      for (const auto& [section, key, value] : keys) d.setValue(section, key, value);
    });
    testsupport::writeText(dir.file("data") + "/AllUsers.profile", "[ALLUSERS]\nORVKeelbySet=1\n");
  }
  void Send(const std::string& sentence) {
    if (udp < 0) udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(udp, sentence.data(), sentence.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The instruments send the sentences of round n, a round every 200 ms, until the test ends.
  void Feed(std::function<std::vector<std::string>(int round)> round) {
    feeding = true;
    feeder = std::thread([this, round] {
      for (int n = 0; feeding; ++n) {
        for (const std::string& body : round(n)) Send(testsupport::NmeaSentence(body));
        std::this_thread::sleep_for(200ms);
      }
    });
  }
  testsupport::TempDir dir;
  int port = 0;
  pid_t pid = -1;
  int udp = -1;
  std::atomic<bool> feeding{false};
  std::thread feeder;
};

TEST_F(HubNmeaProgram, UdpRecordingReachesTheLiveDataBlock) {
  TShipData logger;  // the logging service's block, made before the hub starts
  ASSERT_TRUE(logger.CreateVesselData());
  Start();

  std::vector<std::string> lines;
  std::ifstream in(HUB_NMEA_RECORDING);
  for (std::string l; std::getline(in, l) && lines.size() < 60;) lines.push_back(l + "\n");
  ASSERT_FALSE(lines.empty());
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  // Datagrams before the hub listens are lost: send the recording until the block shows it.
  // Each look is a reader's first (a reader sees a fix once), and a sanitised hub on a busy
  // machine may take long to start.
  TVesselReading r;
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < end) {
    for (const std::string& l : lines) {
      ::sendto(s, l.data(), l.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);
    TShipData reader;
    r = TVesselReading{};
    seen = reader.ReadVesselRecord(r) && r.Latitude != 0 && r.Depth != 0 && r.Heading != 0;
    if (!seen) std::this_thread::sleep_for(100ms);
  }
  ::close(s);
  ASSERT_TRUE(seen) << "lat " << r.Latitude << " depth " << r.Depth << " heading " << r.Heading << "\n"
                    << testsupport::readText(dir.file("hub.err"));
  // The recording steams north-west from 57°07.1'N 0°01.2'W; depth 85 m and up, heading ~44°.
  EXPECT_GT(r.Latitude, 57.118);
  EXPECT_LT(r.Latitude, 57.125);
  EXPECT_LT(r.Longitude, -0.017);
  EXPECT_GT(r.Longitude, -0.021);
  EXPECT_GE(r.Depth, 85.0);
  EXPECT_LT(r.Depth, 90.0);
  EXPECT_GE(r.Heading, 44.0);
  EXPECT_LE(r.Heading, 45.5);
  EXPECT_EQ(r.F1 & 2u, 0u) << "a good position clears the position problem";
}

// The GPS's adapter is missing at start (a late adapter at boot) and the hub says so in a box that
// waits for a click, maybe for hours: meanwhile the data is read on the stored settings, not on
// the defaults, and the hub says that it runs.
TEST_F(HubNmeaProgram, WhileABoxAtStartWaitsTheDataFollowsTheStoredSettings) {
  Store({{"COMM", "Device1", dir.file("gps")},  // no adapter there
         {"COMM", "COMMINPUT0", "1"},
         {"COMM", "CommsEnabled", "1"},
         {"NMEA", "PosSource", "0"},     // GLL
         {"NMEA", "VDSndTalker", "5"},   // II
         {"NMEA", "GPSOffset", "100"},   // along the heading (HEHDT)
         {"Filtering", "ChkDepthWindow", "0"}});
  TShipData logger;
  ASSERT_TRUE(logger.CreateVesselData());
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // the box on the display
  Start();
  const auto boxes = [this] {
    int n = 0;
    for (const xdrive::TTitledWindow& w : xdrive::Windows(pid)) n += w.dialog;
    return n;
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return boxes() > 0; }, 60s)) << testsupport::readText(dir.file("hub.err"));
  EXPECT_NE(testsupport::readText(dir.file("hub.err")).find("Error opening input comm port 1 "), std::string::npos);

  Feed([](int) -> std::vector<std::string> {
    return {"HEHDT,90.0,T", "GPGLL,5706.0000,N,00112.0000,W,063000.00,A,A",
            "GPRMC,063000.00,A,5710.0000,N,00100.0000,W,6.2,090.0,130626,,,A", "IIDBT,43.77,f,13.34,M,7.29,F",
            "SDDBT,82.02,f,25.00,M,13.67,F"};
  });
  TTideStatus block;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return logger.ReadTideStatus(block) && block.Latitude != 0 && block.Depth != 0; }, 30s))
      << testsupport::readText(dir.file("hub.err"));
  EXPECT_NEAR(block.Latitude, 57.1, 1e-6) << "the GLL position, not the RMC one";
  // 100 m east at 57.1 N is 0.00165 degrees of longitude.
  EXPECT_NEAR(block.Longitude - -1.2, 0.00165, 0.00005) << "moved by the GPS offset";
  EXPECT_NEAR(block.Depth, 13.34, 1e-4) << "the II sounder's depth, not SD's";
  EXPECT_TRUE(block.HubRunning);
  EXPECT_GT(boxes(), 0) << "the box still waits";
  ::kill(pid, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The heading sentence stops while RMC goes on (its course 000.0 not selected): once the no-data
// time has passed, the block no longer holds the last heading and course, and the plotter's boat
// turns to its track (north-east) instead of pointing east for good.
TEST_F(HubNmeaProgram, AHeadingWhoseSentenceStopsLeavesTheBoatToItsTrack) {
  Store({{"NMEA", "VDCOG", "3"},         // course from HEHDT too
         {"NMEA", "VDDateTime", "1"}});  // the fix's time from RMC: a new fix every sentence
  TShipData logger;
  ASSERT_TRUE(logger.CreateVesselData());
  Start();
  std::atomic<bool> heading{true};
  Feed([&heading](int n) {
    char rmc[128];
    const double minutes = 6.0 + 0.002 * n;
    std::snprintf(rmc, sizeof rmc, "GPRMC,%02d%02d%02d.00,A,57%07.4f,N,001%07.4f,W,6.2,000.0,130626,,,A", 6 + n / 3600,
                  n / 60 % 60, n % 60, minutes, 18.0 - (minutes - 6.0));
    std::vector<std::string> round{rmc};
    if (heading) round.insert(round.begin(), "HEHDT,90.0,T");
    return round;
  });
  // The plotter reads fix after fix, working the heading out from the block.
  TShipData plotter;
  TVesselReading r;
  const auto boatHeading = [&](double want) {
    return testsupport::WaitUntil([&] { return plotter.ReadVesselRecord(r) && std::fabs(r.Heading - want) < 0.5; }, 90s, 20ms);
  };
  ASSERT_TRUE(boatHeading(90)) << "heading " << r.Heading << "\n" << testsupport::readText(dir.file("hub.err"));
  heading = false;
  EXPECT_TRUE(boatHeading(45)) << "the boat still points at " << r.Heading << " after its heading stopped";
  EXPECT_NEAR(r.Course, 45, 0.5);
}

}  // namespace
