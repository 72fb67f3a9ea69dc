// End to end with real processes: the logging service under the suite's supervisor, the hub
// taking an NMEA recording by UDP on the loopback, the embedded database.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "support/ChildProgram.h"
#include "support/FreeUdpPort.h"
#include "support/LoggerSampling.h"
#include "Common/peano/Tencrypt.h"
#include "Common/geo/Mercator.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/peano/Peano.h"
#include "Common/service/uService.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Process.h"
#include "platform/peano/PeanoCurve.h"
#include "Common/service/DatabaseServerService.h"
#include "logger/core/SvcThreads.h"
#include "support/FirebirdTestServer.h"
#include "support/FirebirdTestSupport.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace platform::services;
namespace fb = benthora::fb;

constexpr const char* kService = "BrineDBSvc3D";
constexpr int kCompany = 321;

using testsupport::FreeUdpPort;

// The recording's stops: the fixed position of each and its depth (whole metres).
struct Stop {
  double lat, lon;
  int depth;
};
// A recording, one second of sentences each.
std::vector<std::vector<std::string>> Seconds(const std::string& file = LOGGER_RECORDING) {
  std::ifstream in(file);
  std::vector<std::vector<std::string>> out;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("$SDDBT", 0) == 0) out.emplace_back();
    if (!out.empty()) out.back().push_back(l + "\n");
  }
  return out;
}
std::uint64_t CellOf(double lat, double lon) {
  double x, y;
  Mercator::LatLongToEqualArea(lon < 0 ? lon + 360 : lon, lat, x, y);
  std::uint64_t code = 0;
  if (!peano::polar2pn(x, y, 9 + 32, code)) return 0;
  return code;
}
// 5707.1000 -> degrees
double Degrees(const std::string& field, int degDigits) {
  return std::stod(field.substr(0, degDigits)) + std::stod(field.substr(degDigits)) / 60.0;
}
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> f;
  std::stringstream ss(s);
  for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
  return f;
}

class LoggerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    benthora::testing::UseTestFirebirdRoot();  // exported: the programs use the same root
    Install("data");
    std::filesystem::create_directories(dir.file("services"));
    testsupport::writeText(dir.file("services/BrineDBSvc3D.ini"),
                           std::string("[Service]\nProgram=") + BRINEDBLOG3D_EXE + "\nArguments=--service\n");
    ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_SERVICES", dir.file("services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", dir.file("run").c_str(), 1);
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("winrun").c_str(), 1);
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("logrun" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    uService::SetPollInterval(200);
    uService::RegisterServiceBackend(kService, std::make_shared<SupervisorBackend>());

    // What the recording should leave: per stop its cell and depth.
    for (const auto& sec : Seconds()) {
      const auto dbt = Split(sec[0]);
      const auto rmc = Split(sec[1]);
      Stop s{Degrees(rmc[3], 2), -Degrees(rmc[5], 3), static_cast<int>(std::lround(std::stod(dbt[3])))};
      if (stops.empty() || stops.back().lat != s.lat || stops.back().lon != s.lon) stops.push_back(s);
    }
  }
  // A fresh installation in its own data folder (the registry names it): a new database, the
  // profile, and the hub's settings listening on a free UDP port (RMC from GP, DBT from SD).
  void Install(const std::string& folder) {
    data = dir.file(folder);
    std::filesystem::create_directories(data);
    db = data + "/bathymetry.fdb";
    TB3DDataModule::CreateDatabase(db);
    testsupport::writeText(dir.file("registry.ini"), "[SOFTWARE\\Benthora3D]\nDataPath=" + data +
                                                         "\nInstallPath=" + dir.path().string() +
                                                         "\nConfigFile=" + dir.file("config") + "\n");
    platform::IniFile(data + "/AllUsers.profile").update([](platform::IniDocument& d) {
      d.setValue("ALLUSERS", "DualMode", "0");
      d.setValue("ALLUSERS", "CompanyCode", std::to_string(kCompany));
      d.setValue("ALLUSERS", "CleaningLevel", "0");
      d.setValue("ALLUSERS", "VesselName", "Test Trawler");
    });
    port = FreeUdpPort();
    ASSERT_GT(port, 0);
    platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
      for (int i = 1; i <= 16; ++i) d.setValue("COMM", "Device" + std::to_string(i), dir.file("none"));
      d.setValue("COMM", "UDPEnabled", "1");
      d.setValue("COMM", "UDPPort", std::to_string(port));
      d.setValue("NMEA", "PosSource", "2");
      d.setValue("NMEA", "VDSndTalker", "0");
      d.setValue("NMEA", "VDDepth", "0");
    });
  }
  void TearDown() override {
    if (hubSocket >= 0) ::close(hubSocket);
    if (hub > 0) {
      ::kill(hub, SIGKILL);
      ::waitpid(hub, nullptr, 0);
    }
    if (uService::GetServiceState(kService) == kRunning) uService::StopServiceByName(kService);
    if (pid_t p = ServicePid(); p > 0) ::kill(p, SIGKILL);
    uService::RegisterServiceBackend(kService, nullptr);
    uService::SetPollInterval(1000);
    testsupport::RemoveShmObjects("logrun" + std::to_string(::getpid()));
    for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR", "BENTHORA3D_RUNTIME_DIR",
                          "BENTHORA3D_SHM_NAMESPACE"})
      ::unsetenv(v);
  }
  // Starts the service and returns once it samples; `meanwhile` runs while it starts.
  void StartSampling(const std::function<void()>& meanwhile = {}) {
    testsupport::LoggerSamplingMark mark;
    ASSERT_TRUE(mark.Made());
    ASSERT_EQ(uService::StartServiceByName(kService), kRunning);
    if (meanwhile) meanwhile();
    ASSERT_TRUE(mark.Began()) << "the service never began to sample";
  }
  // The stop waits for the last hand-over's writes; on a busy machine that can outlast the
  // service layer's own polls.
  int StopService() {
    int state = uService::StopServiceByName(kService);
    for (int i = 0; i < 300 && state == kStopPending; ++i) {
      std::this_thread::sleep_for(100ms);
      state = uService::GetServiceState(kService);
    }
    return state;
  }
  pid_t ServicePid() {
    std::ifstream in(dir.file("run/BrineDBSvc3D.pid"));
    pid_t p = 0;
    in >> p;
    return p;
  }
  void StartHub() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, dir.file("hub.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(ORVKEELBY3D_EXE), nullptr};
    ASSERT_EQ(::posix_spawn(&hub, ORVKEELBY3D_EXE, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  // One datagram to the hub's UDP port on the loopback.
  void SendToHub(const std::string& datagram) {
    if (hubSocket < 0) hubSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(hubSocket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // How long each second stays in the live-data block, counted from when the block shows it,
  // before the next is sent: more than two of the logger's sampling pauses (200 ms), so the logger
  // takes every second however slowly the hub or the build runs.
  static constexpr auto kHold = 450ms;

  // The second of the day of a recorded second (its RMC time).
  static long SecondOfDay(const std::vector<std::string>& sec) {
    const std::string t = Split(sec.at(1)).at(1);
    return std::stol(t.substr(0, 2)) * 3600 + std::stol(t.substr(2, 2)) * 60 + std::stol(t.substr(4, 2));
  }
  // Waits until the live-data block shows the fix of that second.
  static bool Shown(TShipData& block, long second, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      TVesselReading r;
      if (block.ReadVesselRecord(r) && std::lround((r.FixDateTime - std::floor(r.FixDateTime)) * 86400) % 86400 == second)
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Waits until the live-data block shows the position of a second's RMC: fixes several a second
  // share their whole second, so the time alone cannot tell them apart (and a reader sees a second
  // once: each look is a new reader's).
  static bool ShownAt(const std::vector<std::string>& sec, std::chrono::seconds limit) {
    const auto rmc = Split(sec.at(1));
    const double lat = Degrees(rmc[3], 2) * (rmc[4] == "S" ? -1 : 1), lon = Degrees(rmc[5], 3) * (rmc[6] == "W" ? -1 : 1);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      TShipData block;
      TVesselReading r;
      if (block.ReadVesselRecord(r) && std::fabs(r.Latitude - lat) < 1e-7 && std::fabs(r.Longitude - lon) < 1e-7) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Datagrams sent before the hub listens are lost: the first depth goes out again until the
  // live-data block shows it. (A position sent over and over would count as a frozen fix, and
  // the same position in the next seconds would then be refused.)
  void Prime() {
    const std::string depth = Seconds(recording).at(0).at(0);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TShipData reader;
    TVesselReading r;
    const auto end = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < end && !(reader.ReadVesselRecord(r), r.Depth > 0)) {
      ::sendto(s, depth.data(), depth.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
      std::this_thread::sleep_for(200ms);
    }
    ::close(s);
    ASSERT_GT(r.Depth, 0) << testsupport::readText(dir.file("hub.err"));
  }
  // Sends the recording's seconds from `from` to `to` (exclusive), one second of sentences at a
  // time, each held in the block for `hold`; `before(i)` runs before second i goes out.
  void Feed(std::size_t from, std::size_t to, std::chrono::milliseconds hold = kHold,
            const std::function<void(std::size_t)>& before = {}) {
    const auto secs = Seconds(recording);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    TShipData block;
    for (std::size_t i = from; i < std::min(to, secs.size()); ++i) {
      if (before) before(i);
      for (const auto& l : secs[i]) ::sendto(s, l.data(), l.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
      const bool shown = matchPosition ? ShownAt(secs[i], 10s) : Shown(block, SecondOfDay(secs[i]), 10s);
      if (!shown) ::close(s);
      ASSERT_TRUE(shown) << "second " << i << " never reached the block\n" << testsupport::readText(dir.file("hub.err"));
      std::this_thread::sleep_for(hold);
    }
    ::close(s);
  }
  // The stored cells of a database of that Peano order (by default the test's own): code -> "depth:count".
  std::map<std::uint64_t, std::string> Cells(int order = TPeanoDataBase::kCoarseLevel, const std::string& file = "") {
    std::map<std::uint64_t, std::string> out;
    fb::Attachment att;
    att.Open(!file.empty() ? file : dbName.empty() ? db : dbName);
    fb::Transaction tr(att);
    tr.Start();
    for (const std::string& t : att.UserTables()) {
      TPeanoDataBase coder(order);
      if (t.rfind(std::string("BATH") + coder.TableKind(), 0) != 0) continue;
      const std::uint32_t block = static_cast<std::uint32_t>(std::stoul(t.substr(5)));
      fb::Query q(tr);
      q.SetSQL("SELECT PCODE, DEPTH, ICOUNT FROM " + t);
      for (q.Execute(); !q.Eof(); q.Next()) {
        const int pcode = static_cast<int>(q.AsInteger(0));
        const int depth = Tencrypt::UnscrambleDepth(static_cast<int>(q.AsInteger(1)), Tencrypt::ScrambleKey(kCompany), pcode);
        out[coder.FullCode(pcode, block)] = std::to_string(depth) + ":" + std::to_string(q.AsInteger(2));
      }
    }
    tr.Commit();
    return out;
  }
  bool WaitForCells(std::size_t n, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Cells().size() >= n) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  std::string TripLog() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[32];
    std::strftime(name, sizeof name, "/logs/%y%m%d.log", &tm);
    return testsupport::readText(data + name);
  }
  std::string Expect(int depth, int count) { return std::to_string(depth) + ":" + std::to_string(count); }
  // Stop 3 went back over stop 1: merged in memory, 3 x 31 m and 3 x 45 m. The last stop's cell,
  // still being averaged when the service stopped, is written too.
  std::map<std::uint64_t, std::string> ExpectedCells() {
    std::map<std::uint64_t, std::string> expected;
    for (std::size_t i = 0; i < stops.size(); ++i)
      if (i != 2) expected[CellOf(stops[i].lat, stops[i].lon)] = Expect(stops[i].depth, 3);
    expected[CellOf(stops[0].lat, stops[0].lon)] = Expect(38, 6);
    return expected;
  }

  testsupport::TempDir dir;
  std::string recording = LOGGER_RECORDING;  // what Prime and Feed send
  bool matchPosition = false;                 // Feed waits for each fix's position too
  std::string data, db;
  std::string dbName;  // how the test reads the database: the file, or through a server
  int port = 0;
  pid_t hub = -1;
  int hubSocket = -1;
  std::vector<Stop> stops;
};

}  // namespace

TEST_F(LoggerProgram, SoundingsFromTheHubReachTheDatabaseAndTheTripLog) {
  ASSERT_EQ(stops.size(), 15u);
  EXPECT_EQ(uService::GetServiceState(kService), kStopped);
  StartSampling([] {
    EXPECT_EQ(uService::PauseServiceByName(kService), kPaused);
    EXPECT_EQ(uService::ContinueServiceByName(kService), kRunning);
  });
  StartHub();
  Prime();
  Feed(0, 1000);
  // The first twelve cells go to the writer when the fifteenth stop begins.
  ASSERT_TRUE(WaitForCells(12, 20s)) << Cells().size();
  ASSERT_EQ(StopService(), kStopped);

  EXPECT_EQ(Cells(), ExpectedCells());

  // The trip log: header, text block, one record per cell in the order written.
  const std::string log = TripLog();
  ASSERT_EQ(log.size(), 96u + 14 * 16u);
  EXPECT_EQ(log.substr(14, 2), std::string("\x41\x01", 2));  // company check value 321
  EXPECT_EQ(log.substr(16, 12), "Test Trawler");
  std::vector<std::uint64_t> order;
  for (std::size_t r = 0; r < 14; ++r) {
    std::uint64_t c = 0;
    for (int i = 7; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(log[96 + r * 16 + i]);
    order.push_back(c);
  }
  // Least recently used first: stop 2, then stop 1 (re-entered), stops 4 to 13; then stops 14
  // and 15, handed over at the stop.
  std::vector<std::uint64_t> want{CellOf(stops[1].lat, stops[1].lon), CellOf(stops[0].lat, stops[0].lon)};
  for (std::size_t i = 3; i < 15; ++i) want.push_back(CellOf(stops[i].lat, stops[i].lon));
  EXPECT_EQ(order, want);
  EXPECT_TRUE(fb::Services(db).Validate().empty());
}

TEST_F(LoggerProgram, KillingTheHubAndTheServiceLosesNoCommittedCell) {
  StartSampling();
  StartHub();
  Prime();
  Feed(0, 1000);
  ASSERT_TRUE(WaitForCells(12, 20s));
  const auto committed = Cells();
  ::kill(hub, SIGKILL);
  ::waitpid(hub, nullptr, 0);
  hub = -1;
  const pid_t service = ServicePid();
  ASSERT_GT(service, 0);
  ::kill(service, SIGKILL);
  // Not our child: wait until it is gone, its last thread too (they hold its run lock).
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ::kill(service, 0) != 0; }, 60s));
  EXPECT_EQ(uService::GetServiceState(kService), kStopped);
  EXPECT_EQ(fb::Services(db).Validate(), "");
  auto after = Cells();
  for (const auto& [code, value] : committed) EXPECT_EQ(after[code], value);
  // The service starts again on the same database and block.
  ASSERT_EQ(uService::StartServiceByName(kService), kRunning);
  ASSERT_EQ(StopService(), kStopped);
  EXPECT_EQ(Cells(), after);
}

// Our survey of a realistic bottom (a slope, a gully, a rise with its bends, a swell, sounder
// noise) with five false echoes, logged at the normal cleaning level: the database keeps every
// cell of the trip log but the false echoes' cells, and the cleaned-points counter says how many
// went.
TEST_F(LoggerProgram, CleaningRemovesTheFalseEchoesAndKeepsEveryTrueSounding) {
  recording = SPIKE_RECORDING;
  platform::IniFile(data + "/AllUsers.profile").update([](platform::IniDocument& d) {
    d.setValue("ALLUSERS", "CleaningLevel", "1");
  });
  // The hub's own depth window would refuse most false echoes; these get through.
  platform::IniFile(data + "/ORVKeelby.ini").update([](platform::IniDocument& d) {
    d.setValue("Filtering", "ChkDepthWindow", "0");
  });
  const auto secs = Seconds(recording);
  std::set<std::uint64_t> spikes;
  std::ifstream list(SPIKE_LIST);
  for (std::size_t fix = 0; list >> fix;) {
    const auto rmc = Split(secs.at(fix).at(1));
    spikes.insert(CellOf(Degrees(rmc[3], 2), -Degrees(rmc[5], 3)));
  }
  ASSERT_EQ(spikes.size(), 5u);

  StartSampling();
  TShipData block;  // held, so that the counter outlives the service
  std::int32_t cleaned = -1;
  ASSERT_TRUE(block.GetIntChannel(113, cleaned));
  StartHub();
  Prime();
  Feed(0, secs.size());
  ASSERT_EQ(StopService(), kStopped);
  ASSERT_TRUE(block.GetIntChannel(113, cleaned));

  const std::string log = TripLog();
  std::set<std::uint64_t> logged;
  for (std::size_t r = 96; r + 16 <= log.size(); r += 16) {
    std::uint64_t c = 0;
    for (int i = 7; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(log[r + static_cast<std::size_t>(i)]);
    logged.insert(c);
  }
  ASSERT_GT(logged.size(), 80u);
  std::set<std::uint64_t> expected, stored;
  for (std::uint64_t c : spikes) EXPECT_EQ(logged.count(c), 1u) << "a false echo never logged";
  for (std::uint64_t c : logged)
    if (!spikes.count(c)) expected.insert(c);
  for (const auto& [code, value] : Cells()) stored.insert(code);
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(cleaned, static_cast<std::int32_t>(spikes.size()));
}

namespace {

// Our recordings over known bottoms with a real echo sounder's noise (sigma = (0.5 m + 1.5 % of
// the depth) / 2) and known false echoes: scripts/data/<recording>.nmea with the true bottom
// under each fix (.bottom) and the false echoes (.spikes), each logged on both databases at both
// cleaning levels. The shoal recordings hold pinnacles and wrecks over a 25 m bottom, crossed at 2
// (five fixes a second), 5 and 10 knots, and drifted and circled over.
struct SounderCase {
  const char* recording;
  bool inshore;  // the fine database (decimetres) rather than the deep-sea one (whole metres)
  int level;     // CleaningLevel: 1 normal, 2 high
};
const SounderCase kSounderCases[] = {
    {"sounder-shallow", false, 1}, {"sounder-shallow", false, 2}, {"sounder-shallow", true, 1},
    {"sounder-shallow", true, 2},  {"sounder-middle", false, 1},  {"sounder-middle", false, 2},
    {"sounder-middle", true, 1},   {"sounder-middle", true, 2},   {"sounder-deep", false, 1},
    {"sounder-deep", false, 2},    {"sounder-deep", true, 1},     {"sounder-deep", true, 2},
    {"shoals-5kn", false, 1},      {"shoals-5kn", false, 2},      {"shoals-5kn", true, 1},
    {"shoals-5kn", true, 2},       {"shoals-10kn", false, 1},     {"shoals-10kn", false, 2},
    {"shoals-10kn", true, 1},      {"shoals-10kn", true, 2},      {"shoals-2kn", false, 1},
    {"shoals-2kn", false, 2},      {"shoals-2kn", true, 1},       {"shoals-2kn", true, 2},
    {"wreck-drift", false, 1},     {"wreck-drift", false, 2},     {"wreck-drift", true, 1},
    {"wreck-drift", true, 2},      {"field-5kn", false, 1},       {"field-5kn", false, 2},
    {"field-5kn", true, 1},        {"field-5kn", true, 2},        {"field-15kn", false, 1},
    {"field-15kn", false, 2},      {"field-15kn", true, 1},       {"field-15kn", true, 2},
    {"field-5kn-edge", false, 1},  {"field-5kn-edge", false, 2},  {"field-5kn-edge", true, 1},
    {"field-5kn-edge", true, 2},   {"field-15kn-edge", false, 1}, {"field-15kn-edge", false, 2},
    {"field-15kn-edge", true, 1},  {"field-15kn-edge", true, 2},   {"field-15kn-zero", false, 1},
    {"field-15kn-zero", false, 2}, {"field-15kn-zero", true, 1},   {"field-15kn-zero", true, 2},
};

// One fix of a recording with what lies under it.
struct SounderFix {
  double lat, lon;
  double bottom;        // the true bottom
  std::string feature;  // "-", "gully", "turn" or the shoal it lies on ("pinnacle-80m", "wreck-10m", ...)
  std::string echo;     // "" or the false echo's kind ("up", "pair-down", "fish", ...)
};

std::vector<SounderFix> SounderFixes(const std::string& base, const std::vector<std::vector<std::string>>& secs) {
  std::vector<SounderFix> out;
  std::ifstream bottom(base + ".bottom");
  for (const auto& sec : secs) {
    const auto rmc = Split(sec.at(1));
    SounderFix f{Degrees(rmc[3], 2) * (rmc[4] == "S" ? -1 : 1), Degrees(rmc[5], 3) * (rmc[6] == "W" ? -1 : 1), 0,
                 "", ""};
    if (!(bottom >> f.bottom >> f.feature)) return {};
    out.push_back(f);
  }
  std::ifstream spikes(base + ".spikes");
  std::size_t n = 0;
  for (std::string kind; spikes >> n >> kind;) out.at(n).echo = kind;
  return out;
}

// A pinnacle or a wreck: the ground a chart must never lose.
bool IsShoal(const std::string& feature) { return feature.rfind("pinnacle", 0) == 0 || feature.rfind("wreck", 0) == 0; }

std::uint64_t CellAt(const SounderFix& f, int order) {
  double x, y;
  Mercator::LatLongToEqualArea(f.lon < 0 ? f.lon + 360 : f.lon, f.lat, x, y);
  std::uint64_t code = 0;
  if (!peano::polar2pn(x, y, order + 32, code)) return 0;
  return code;
}

// A trip log's records (16 bytes each) in the order logged, and a record's cell and depth (stored units).
std::vector<std::string> TripRecords(const std::string& log) {
  std::vector<std::string> out;
  for (std::size_t r = 96; r + 16 <= log.size(); r += 16) out.push_back(log.substr(r, 16));
  return out;
}
// The records of every day's trip log in the data folder, oldest day first: a run that passes
// midnight goes on in the next day's log.
std::vector<std::string> TripRecordsOfEveryDay(const std::string& data) {
  std::set<std::string> days;
  for (const auto& e : std::filesystem::directory_iterator(data + "/logs"))
    if (e.path().extension() == ".log") days.insert(e.path().string());
  std::vector<std::string> out;
  for (const std::string& day : days)
    for (std::string& r : TripRecords(testsupport::readText(day))) out.push_back(std::move(r));
  return out;
}
std::uint64_t RecordCode(const std::string& r) {
  std::uint64_t code = 0;
  for (int i = 7; i >= 0; --i) code = (code << 8) | static_cast<unsigned char>(r[static_cast<std::size_t>(i)]);
  return code;
}
int RecordDepth(const std::string& r) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(r[8]) | static_cast<unsigned char>(r[9]) << 8);
}

}  // namespace

// A recording goes through the real hub, at its installed settings, into a logging service for
// each of its cases (database and cleaning level), all reading the same live data, each with its
// own database. A logged cell is a false echo when its depth lies more than 4 sigma plus one stored
// step from the true bottom under its fixes; those under no false echo are true soundings, or
// shoal cells when a pinnacle or a wreck lies under them. The cleaning may take at most 1 in 1,000
// true soundings and nothing of the gully or the turn; at Normal no shoal cell, at High none of a
// shoal that a line crosses with three fixes or more; and must take at least 3 in 4 false-echo
// cells at Normal, 9 in 10 at High; a fish school on one line may stay. A shallower pair could be a
// small wreck pinged twice: Normal keeps it, so it is counted apart there. Counted apart too: a
// shoal cell that only one ping of each pass stands out in (a single ping goes at both levels: it
// is what a false echo is), and at High a cell that holds all but at most one of a pass's three
// pings or more (a false pair filling a cell looks the same). A cell whose false echo the
// cleaning removed and a later pass logged again true counts as removed.
// Each database is also logged by a service with the cleaning off: its cells, the whole trip
// merged, are cleaned at once by the same writer, and the service that cleaned batch by batch must
// have left the same cells.
// One run: a recording fed once to a logging service for each of its cases on these databases.
struct SounderRun {
  const char* name;
  const char* recording;
  bool deepSea, inshore;
  int fixesASecond = 1;  // fed as fast as recorded when more than one, each fix seen by position
  // The false echoes last long enough to fill a deep-sea cell alone; slow boats' only move its mean.
  bool deepSeaEchoCells = true;
  // The goals for the soundings kept and the echoes removed are held; where not, the figures are
  // printed and only what the logging must keep is held (batch against whole, every stored cell
  // logged, the echoes reaching the database).
  bool goals = true;
  // Where the goals are only printed, the shoal goals are held all the same: at Normal no shoal
  // cell taken, at High none of a shoal crossed with three fixes or more, in both databases,
  // wherever the cleaning regions' edges fall.
  bool shoalGoals = false;
};
void PrintTo(const SounderRun& r, std::ostream* os) { *os << r.name; }

class SounderRecording : public LoggerProgram, public ::testing::WithParamInterface<SounderRun> {
 protected:
  // The whole trip cleaned in one call of the service's writer at the case's level: the cells an
  // uncleaned service stored (`uncleaned`, its database) in one batch that ends the line, most
  // recently logged first (`logged`: its trip log's cells, oldest first), into a fresh database
  // at `file`, the cells of `instead` ("depth:count") in place of the uncleaned ones. Returns that
  // database's cells as Cells() reads them.
  std::map<std::uint64_t, std::string> CleanedWhole(const SounderCase& c, const std::string& uncleaned,
                                                    const std::vector<std::uint64_t>& logged, const std::string& file,
                                                    const std::map<std::uint64_t, std::string>& instead = {}) {
    SvcThreads::TLoggerConfig config;
    config.SetPrecision(c.inshore);
    config.CompanyCode = kCompany;
    config.DatabaseName = file;
    config.TripLogFolder = file + ".logs";
    TB3DDataModule::CreateDatabase(file);
    auto merged = Cells(config.Order, uncleaned);
    for (const auto& [code, value] : instead) merged[code] = value;
    SvcThreads::TBatch batch;
    batch.TripLogging = false;
    batch.MayWait = false;
    std::set<std::uint64_t> taken;
    for (auto it = logged.rbegin(); it != logged.rend(); ++it) {
      const auto cell = merged.find(*it);
      if (cell == merged.end() || !taken.insert(*it).second) continue;
      // Stored in the service's units (decimetres fine, metres coarse), as MeanDepth is.
      batch.Cells.push_back({static_cast<float>(std::stoi(cell->second)),
                             std::stoi(cell->second.substr(cell->second.find(':') + 1)), *it, 0, 0});
    }
    EXPECT_EQ(taken.size(), merged.size()) << "the uncleaned service stored cells it never logged";
    std::string said;
    {
      SvcThreads::TWriterState state(config);
      state.CleaningLevel = [&] { return c.level; };
      state.NetMessage = [&](const std::string& t) { said += t + "\n"; };
      SvcThreads::TLoggerShared shared;
      EXPECT_EQ(SvcThreads::TCleanThread(state, shared, std::move(batch)).Execute(), 1) << said;
    }
    EXPECT_EQ(said, "");
    return Cells(config.Order, file);
  }
};

auto SounderRunName = [](const ::testing::TestParamInfo<SounderRun>& i) { return std::string(i.param.name); };
INSTANTIATE_TEST_SUITE_P(Bottoms, SounderRecording,
                         ::testing::Values(SounderRun{"Shallow", "sounder-shallow", true, true},
                                           SounderRun{"Middle", "sounder-middle", true, true},
                                           SounderRun{"DeepInshore", "sounder-deep", false, true}),
                         SounderRunName);
// The deep-sea database over a steep shelf edge at 170-200 m: false echoes 8-12 m off (a pair in a
// cell of four fixes) beside cells whose bottom bends.
INSTANTIATE_TEST_SUITE_P(ShelfEdge, SounderRecording,
                         ::testing::Values(SounderRun{"DeepDeepSea", "sounder-deep", true, false}), SounderRunName);
// Pinnacles 80 m and 12 m across rising 8.75 m and 10 m and a wreck 10 m square rising 6.25 m,
// each crossed by two lines with 1 m of GPS error, and a wreck 16 x 8 m drifted and circled over.
INSTANTIATE_TEST_SUITE_P(Shoals, SounderRecording,
                         ::testing::Values(SounderRun{"FiveKnots", "shoals-5kn", true, true},
                                           SounderRun{"TenKnots", "shoals-10kn", true, true},
                                           SounderRun{"TwoKnotsFiveFixesASecond", "shoals-2kn", true, true, 5, false},
                                           SounderRun{"DriftAndCircleOverWreck", "wreck-drift", true, true, 1, false}),
                         SounderRunName);

// A field of five shoals and wrecks 19-41 m apart on a 32 m bottom (domes 24 m and 12 m across
// rising 9 and 10 m, a cone 40 m across rising 7 m, wrecks 14 x 6 m and 25 x 8 m rising 5 and 6 m),
// crossed along and across at 5 and 15 knots, one line ending on a shoal with a sharp turn, a line
// crossing the field minutes after it was judged, a fish school over the cone, the trip ending
// stopped on the big wreck; and the same moved east so that a cleaning region's edge cuts the
// 24 m dome, and at 15 knots onto longitude 0, which cuts it as that edge does (there the
// equal-area plane's ends meet and the database's tables part).
INSTANTIATE_TEST_SUITE_P(Field, SounderRecording,
                         ::testing::Values(SounderRun{"FiveKnots", "field-5kn", true, true, 1, true, false, true},
                                           SounderRun{"FifteenKnots", "field-15kn", true, true, 1, true, false, true},
                                           SounderRun{"FiveKnotsOnARegionsEdge", "field-5kn-edge", true, true, 1, true, false, true},
                                           SounderRun{"FifteenKnotsOnARegionsEdge", "field-15kn-edge", true, true, 1, true, false, true},
                                           SounderRun{"FifteenKnotsOnLongitudeZero", "field-15kn-zero", true, true, 1, true, false, true}),
                         SounderRunName);

TEST_P(SounderRecording, CleaningTakesTheFalseEchoesAndLeavesTheBottom) {
  const SounderRun& run = GetParam();
  const std::string base = std::string(SOUNDER_DATA) + run.recording;
  recording = base + ".nmea";
  const auto secs = Seconds(recording);
  const auto fixes = SounderFixes(base, secs);
  ASSERT_GT(fixes.size(), 100u);
  // The shoals a line crosses with three fixes or more in a row.
  std::set<std::string> crossed;
  for (std::size_t i = 0, inRow = 0; i < fixes.size(); ++i) {
    inRow = i > 0 && fixes[i].feature == fixes[i - 1].feature ? inRow + 1 : 1;
    if (IsShoal(fixes[i].feature) && inRow >= 3) crossed.insert(fixes[i].feature);
  }
  // The pings of each pass over a shoal that stand out from the bottom around it (by more than a
  // sounder's noise): pass[i] numbers fix i's pass, from 1, and pings[p] counts the pass's pings.
  std::vector<std::size_t> pass(fixes.size(), 0), pings(1, 0);
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (!IsShoal(fixes[i].feature)) continue;
    std::size_t k = i;
    while (k > 0 && IsShoal(fixes[k].feature)) --k;
    const double around = fixes[k].bottom;
    if (around - fixes[i].bottom <= 2 * (0.5 + 0.015 * around)) continue;
    if (!(i > 0 && pass[i - 1] && fixes[i - 1].feature == fixes[i].feature)) pings.push_back(0);
    pass[i] = pings.size() - 1;
    ++pings[pass[i]];
  }

  // A service for each case of this recording, each with its data folder, database and run folder,
  // and for each database one with the cleaning off: what the cleaned services merged, uncleaned.
  struct Logger {
    SounderCase c;
    std::string data;
    pid_t pid = 0;
  };
  std::vector<SounderCase> cases;
  for (const SounderCase& c : kSounderCases)
    if (run.recording == std::string(c.recording) && (c.inshore ? run.inshore : run.deepSea)) cases.push_back(c);
  for (const bool inshore : {false, true})
    if (inshore ? run.inshore : run.deepSea) cases.push_back({run.recording, inshore, 0});
  std::vector<Logger> loggers;
  testsupport::ChildPrograms children;
  for (const SounderCase& c : cases) {
    Logger l{c, dir.file("data" + std::to_string(loggers.size()))};
    std::filesystem::create_directories(l.data);
    TB3DDataModule::CreateDatabase(l.data + "/bathymetry.fdb");
    platform::IniFile(l.data + "/AllUsers.profile").update([&](platform::IniDocument& d) {
      d.setValue("ALLUSERS", "DualMode", c.inshore ? "1" : "0");
      d.setValue("ALLUSERS", "CompanyCode", std::to_string(kCompany));
      d.setValue("ALLUSERS", "CleaningLevel", std::to_string(c.level));
    });
    const std::string registry = l.data + "/registry.ini";
    testsupport::writeText(registry, "[SOFTWARE\\Benthora3D]\nDataPath=" + l.data + "\nInstallPath=" +
                                         dir.path().string() + "\nConfigFile=" + dir.file("config") + "\n");
    // One after the other, each sampling before the next starts (a starting service clears the
    // live data) and all before the hub feeds.
    testsupport::LoggerSamplingMark mark;
    ASSERT_TRUE(mark.Made());
    const std::string ownRegistry = ::getenv("BENTHORA3D_REGISTRY"), ownRun = ::getenv("BENTHORA3D_RUNDIR");
    ::setenv("BENTHORA3D_REGISTRY", registry.c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (l.data + "/run").c_str(), 1);
    l.pid = children.Start({BRINEDBLOG3D_EXE, "--service"}, {"", l.data + "/service.err"});
    ::setenv("BENTHORA3D_REGISTRY", ownRegistry.c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", ownRun.c_str(), 1);
    ASSERT_GT(l.pid, 0);
    ASSERT_TRUE(mark.Began()) << testsupport::readText(l.data + "/service.err");
    loggers.push_back(l);
  }
  ASSERT_EQ(loggers.size(), run.deepSea && run.inshore ? 6u : 3u);
  StartHub();
  ASSERT_NO_FATAL_FAILURE(Prime());
  // Several fixes a second go out as fast as recorded: the services sample as they would at sea.
  matchPosition = run.fixesASecond > 1;
  ASSERT_NO_FATAL_FAILURE(Feed(0, secs.size(), run.fixesASecond > 1 ? 1000ms / run.fixesASecond - 50ms : kHold));
  for (const Logger& l : loggers) ::kill(l.pid, SIGTERM);
  for (const Logger& l : loggers)
    ASSERT_EQ(children.WaitExit(l.pid, 60s), 0) << testsupport::readText(l.data + "/service.err");

  std::ostringstream table;
  table << "| recording | database | level | true soundings removed | shoal cells removed (of shoals crossed with 3+ "
           "fixes) | shoal cells one ping a pass, removed | shoal cells holding a whole pass of 3+ pings, removed | "
           "false-echo cells removed | shallower pairs removed (Normal keeps them) | fish school cells removed | cells a false echo moved within the noise, "
           "removed | cells where batch and whole differ |\n";
  std::string shoalsTaken;
  for (Logger& l : loggers) {
    const SounderCase& c = l.c;
    if (c.level == 0) continue;
    const int order = c.inshore ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel;
    const double scale = c.inshore ? 10 : 1;  // stored units a metre
    const std::string name = std::string(c.recording) + (c.inshore ? " inshore " : " deep-sea ") +
                             (c.level == 1 ? "Normal" : "High");
    SCOPED_TRACE(name);
    std::map<std::uint64_t, std::vector<std::size_t>> under;  // cell -> its fixes
    for (std::size_t i = 0; i < fixes.size(); ++i) under[CellAt(fixes[i], order)].push_back(i);

    // What was logged, from the trip log: a cell written twice is judged on the mean of its records.
    data = l.data;
    const auto records = TripRecordsOfEveryDay(l.data);
    std::map<std::uint64_t, std::vector<double>> logged;
    for (const std::string& r : records) logged[RecordCode(r)].push_back(RecordDepth(r) / scale);
    std::set<std::uint64_t> stored;
    std::map<std::uint64_t, double> storedDepth;  // metres
    const auto cells = Cells(order, l.data + "/bathymetry.fdb");
    for (const auto& [code, value] : cells) {
      stored.insert(code);
      storedDepth[code] = std::fabs(std::stoi(value) / scale);
    }

    // The whole trip cleaned at once, from what the uncleaned twin merged: it stands for the merge
    // only if it sampled the same fixes (the same trip log).
    const Logger& twin = *std::find_if(loggers.begin(), loggers.end(),
                                       [&](const Logger& t) { return t.c.level == 0 && t.c.inshore == c.inshore; });
    const auto twinRecords = TripRecordsOfEveryDay(twin.data);
    // The cells where they differ, with both depths; void when the twin sampled otherwise.
    std::map<std::uint64_t, std::pair<std::string, std::string>> differ;
    std::map<std::uint64_t, std::string> apart;
    bool compared = false;
    std::size_t same = 0;
    while (same < records.size() && same < twinRecords.size() && records[same] == twinRecords[same]) ++same;
    if (same < records.size() || same < twinRecords.size()) {
      auto at = [&](const std::vector<std::string>& rs) {
        return same < rs.size() ? std::to_string(RecordCode(rs[same])) + " at " + std::to_string(RecordDepth(rs[same]))
                                : std::string("none");
      };
      // Two services sample the same live data a fix at a time; one that missed a fix (a machine
      // too busy to run it for a whole fix) merged otherwise, and nothing stands for the merge.
      std::cout << "the uncleaned twin's trip log (" << twinRecords.size() << " records) differs from the service's ("
                << records.size() << ") from record " << same << " on: twin " << at(twinRecords) << ", service "
                << at(records) << "; batch against whole not compared\n";
    } else {
      std::vector<std::uint64_t> twinLogged;
      for (const std::string& r : twinRecords) twinLogged.push_back(RecordCode(r));
      // A cell that the service stored otherwise than the twin merged it holds the soundings logged
      // after the service removed it as a false echo, which stay out of it: the whole trip is
      // cleaned with that cell as the service holds it.
      const auto merged = Cells(order, twin.data + "/bathymetry.fdb");
      for (const auto& [code, value] : cells)
        if (const auto it = merged.find(code); it != merged.end() && it->second != value) apart[code] = value;
      const auto whole = CleanedWhole(c, twin.data + "/bathymetry.fdb", twinLogged, l.data + "/whole.fdb", apart);
      auto depthIn = [](const std::map<std::uint64_t, std::string>& m, std::uint64_t code) {
        const auto it = m.find(code);
        return it == m.end() ? std::string("-") : it->second.substr(0, it->second.find(':'));
      };
      std::set<std::uint64_t> codes;
      for (const auto* m : {&cells, &whole})
        for (const auto& [code, value] : *m) codes.insert(code);
      for (std::uint64_t code : codes)
        if (depthIn(cells, code) != depthIn(whole, code)) differ[code] = {depthIn(cells, code), depthIn(whole, code)};
      compared = true;
    }

    struct Judged {
      double depth = 0, bottom = 0;
      bool falseEcho = false, fish = false, echo = false, feature = false, crossed = false, shallowerPair = false;
      bool loggedAgain = false;  // its false echo was removed, then the cell logged again true
      // A shoal cell only one ping of each of its passes stands out in, as a false echo does; a
      // cell that holds all but at most one of a pass's three pings or more (the deep-sea
      // database's cells hold four or five fixes), as a false pair filling a cell does.
      bool onePing = true, wholePass = false;
      std::string shoal;
    };
    std::map<std::uint64_t, Judged> judged;
    for (const auto& [code, depths] : logged) {
      const auto it = under.find(code);
      ASSERT_TRUE(it != under.end()) << "a logged cell under none of the fixes";
      Judged j;
      for (double d : depths) j.depth += d / static_cast<double>(depths.size());
      double shallowest = 1e9, deepest = 0;
      bool standsOut = false;
      for (std::size_t f : it->second) {
        j.bottom += fixes[f].bottom / static_cast<double>(it->second.size());
        shallowest = std::min(shallowest, fixes[f].bottom);
        deepest = std::max(deepest, fixes[f].bottom);
        j.fish = j.fish || fixes[f].echo == "fish";
        j.shallowerPair = j.shallowerPair || fixes[f].echo == "pair-up";
        j.echo = j.echo || !fixes[f].echo.empty();
        if (IsShoal(fixes[f].feature)) {
          j.shoal = fixes[f].feature;
          j.crossed = j.crossed || crossed.count(j.shoal) != 0;
          if (pass[f]) standsOut = true, j.onePing = j.onePing && pings[pass[f]] <= 1;
          if (pass[f] && pings[pass[f]] >= 3) {
            std::size_t inCell = 0;
            for (std::size_t g : it->second) inCell += pass[g] == pass[f];
            j.wholePass = j.wholePass || (inCell >= 2 && pings[pass[f]] - inCell <= 1);
          }
        } else {
          j.feature = j.feature || fixes[f].feature != "-";
        }
      }
      j.onePing = j.onePing && standsOut;
      const double sigma = (0.5 + 0.015 * j.bottom) / 2, tolerance = 4 * sigma + 1 / scale;
      // On a wreck's side the service may have sampled only the fixes on deck or only those beside
      // it: a shoal cell is judged against every true bottom under it.
      auto off = [&](double d) {
        return j.shoal.empty() ? std::fabs(d - j.bottom) > tolerance : d < shallowest - tolerance || d > deepest + tolerance;
      };
      j.falseEcho = off(j.depth);
      // The chart holds a true depth where a false echo was logged: the cleaning removed the echo
      // and a later pass logged the cell again (the later records alone make the stored depth: a
      // merge with the echo would not), or the database's merge refused the echo (a cell of
      // several soundings keeps its depth against a record more than 10 m off, 30 m deep-sea).
      // Only the first is the cleaning's removal; the second is a cell the echo did not move.
      if (j.falseEcho && stored.count(code) && !off(storedDepth[code])) {
        std::size_t after = 0;  // the records after the last false one
        for (std::size_t k = 0; k < depths.size(); ++k)
          if (off(depths[k])) after = k + 1;
        double later = 0;
        for (std::size_t k = after; k < depths.size(); ++k) later += depths[k] / static_cast<double>(depths.size() - after);
        j.loggedAgain = after < depths.size() && std::fabs(later - storedDepth[code]) <= 1 / scale + 1e-9;
        j.falseEcho = j.loggedAgain;
      }
      judged[code] = j;
    }
    // A cell as the lead reads it: its depth, the true bottom, its fixes and its neighbours along
    // the track (the logged depths of the two cells met either side).
    auto describe = [&](std::uint64_t code) {
      std::ostringstream o;
      o.setf(std::ios::fixed);
      o.precision(1);
      const Judged& j = judged[code];
      o << "  " << j.depth << " m over " << j.bottom << " m" << (j.shoal.empty() ? "" : " on the " + j.shoal) << ", fixes";
      for (std::size_t f : under[code]) o << ' ' << f << (fixes[f].echo.empty() ? "" : "(" + fixes[f].echo + ")");
      o << "; along the track:";
      const std::size_t reach = 50;  // fixes: a drifting boat stays long in a cell
      // Around the cell's first visit: a later line may pass it again.
      std::size_t first = under[code].front(), last = first;
      while (last + 1 < fixes.size() && CellAt(fixes[last + 1], order) == code) ++last;
      const std::size_t from = first, to = last;
      for (int met = 0; first > 0 && met < 2 && first + reach > from; --first)
        met += CellAt(fixes[first - 1], order) != CellAt(fixes[first], order);
      for (int met = 0; last + 1 < fixes.size() && met < 2 && last < to + reach; ++last)
        met += CellAt(fixes[last + 1], order) != CellAt(fixes[last], order);
      std::uint64_t previous = code;
      for (std::size_t f = first; f <= last; ++f) {
        const std::uint64_t n = CellAt(fixes[f], order);
        if (n != code && n != previous && judged.count(n)) o << ' ' << judged[n].depth << (stored.count(n) ? "" : "(gone)");
        previous = n;
      }
      return o.str() + "\n";
    };

    // A cell whose mean a false echo moved by less than the noise is neither: the deep-sea
    // database's cells hold four or five fixes, and a single false echo among them only shifts it.
    int trueN = 0, trueGone = 0, featureGone = 0, falseN = 0, falseGone = 0, fishN = 0, fishGone = 0;
    int mixedN = 0, mixedGone = 0, shoalN = 0, shoalGone = 0, crossedN = 0, crossedGone = 0;
    int onePingN = 0, onePingGone = 0, wholePassN = 0, wholePassGone = 0;  // counted apart, see Judged
    int pairN = 0, pairGone = 0;  // shallower pairs, which Normal keeps as a possible small wreck
    std::string kept, taken, shoalTaken;
    for (const auto& [code, j] : judged) {
      const bool gone = !stored.count(code) || j.loggedAgain;
      if (j.falseEcho && j.fish) {
        ++fishN;
        fishGone += gone;
      } else if (!j.falseEcho && !j.shoal.empty()) {  // a shoal stays a shoal under a false echo's noise
        if (j.onePing) {
          ++onePingN;
          onePingGone += gone;
        } else if (j.wholePass) {
          ++wholePassN;
          wholePassGone += gone;
        } else {
          ++shoalN;
          shoalGone += gone;
          crossedN += j.crossed;
          crossedGone += gone && j.crossed;
        }
        if (gone) shoalTaken += describe(code);
      } else if (!j.falseEcho && j.echo) {
        ++mixedN;
        mixedGone += gone;
      } else if (j.falseEcho && j.shallowerPair && j.depth < j.bottom && c.level == 1) {
        ++pairN;
        pairGone += gone;
      } else if (j.falseEcho) {
        ++falseN;
        falseGone += gone;
        if (!gone) kept += describe(code);
      } else {
        ++trueN;
        trueGone += gone;
        featureGone += gone && j.feature;
        if (gone) taken += describe(code);
      }
    }
    for (std::uint64_t code : stored) EXPECT_TRUE(logged.count(code)) << "a stored cell never logged";
    // Cleaned batch by batch, the service must leave what the whole trip cleaned at once leaves.
    std::string batchAndWhole = "void (the uncleaned twin sampled otherwise)";
    if (compared) {
      std::string differing;
      for (const auto& [code, depths] : differ)
        differing += "  " + std::to_string(code) + ": batch " + depths.first + ", whole " + depths.second +
                     (logged.count(code) ? "" : ", not in the trip log") + "\n";
      std::size_t echoes = 0;  // of the cells held apart, those the test takes for a removed echo logged again
      for (const auto& [code, value] : apart) echoes += judged[code].loggedAgain;
      batchAndWhole = std::to_string(differ.size()) +
                      (apart.empty() ? "" : " (" + std::to_string(apart.size()) + " held apart from a removed echo)");
      EXPECT_EQ(differ.size(), 0u) << "cells where batch and whole differ (code: stored depth, - none):\n" << differing;
      EXPECT_EQ(echoes, apart.size()) << "a cell stored otherwise than merged that held no removed echo";
    }
    std::ostringstream row;
    row << "| " << c.recording << " | " << (c.inshore ? "inshore" : "deep-sea") << " | "
        << (c.level == 1 ? "Normal" : "High") << " | " << trueGone << " of " << trueN << " (gully/turn "
        << featureGone << ") | " << shoalGone << " of " << shoalN << " (" << crossedGone << " of " << crossedN << ") | "
        << onePingGone << " of " << onePingN << " | " << wholePassGone << " of " << wholePassN << " | " << falseGone << " of " << falseN << " | " << pairGone << " of " << pairN << " | " << fishGone << " of " << fishN << " | " << mixedGone << " of "
        << mixedN << " | " << batchAndWhole << " |";
    table << row.str() << "\n";
    if (!shoalTaken.empty()) shoalsTaken += name + ", shoal cells taken:\n" + shoalTaken;
    if (!run.goals && !taken.empty()) shoalsTaken += name + ", true soundings taken:\n" + taken;
    if (!run.goals && !kept.empty()) shoalsTaken += name + ", false echoes kept:\n" + kept;

    if (c.inshore || run.deepSeaEchoCells)
      EXPECT_GT(falseN, 0) << "the recording's false echoes never reached the database";
    else
      EXPECT_GT(mixedN, 0) << "the recording's false echoes never reached the database";
    if (!run.goals) {
      if (run.shoalGoals) {
        if (c.level == 1)
          EXPECT_EQ(shoalGone, 0) << row.str() << "\nshoal cells taken:\n" << shoalTaken;
        else
          EXPECT_EQ(crossedGone, 0) << row.str() << "\nshoal cells taken:\n" << shoalTaken;
      }
      continue;
    }
    EXPECT_LE(trueGone * 1000, trueN) << row.str() << "\ntrue soundings taken:\n" << taken;
    EXPECT_EQ(featureGone, 0) << row.str() << "\ntrue soundings taken:\n" << taken;
    if (c.level == 1)
      EXPECT_EQ(shoalGone + wholePassGone, 0) << row.str() << "\nshoal cells taken:\n" << shoalTaken;
    else
      EXPECT_EQ(crossedGone, 0) << row.str() << "\nshoal cells taken:\n" << shoalTaken;
    if (c.level == 1)
      EXPECT_GE(falseGone * 4, falseN * 3) << row.str() << "\nfalse echoes kept:\n" << kept;
    else
      EXPECT_GE(falseGone * 10, falseN * 9) << row.str() << "\nfalse echoes kept:\n" << kept;
  }
  std::cout << table.str() << shoalsTaken;
  RecordProperty("figures", table.str());
}

namespace {

// A recording of our own in the manner of a real device set-up: which talker and sentence bring
// the position, the depth and the date-time, and how a gateway packs them into datagrams.
struct Boat {
  const char* name;        // the test's name
  const char* posTalker;   // "GP", "IN", "II"
  const char* posSentence; // "GLL", "GGA", "RMC"
  const char* sndTalker;   // "SD", "II"
  const char* depth;       // "DBT", "DPT", "DBS"
  const char* zda;         // "date", "no date", "none"
  bool gateway;            // a datagram per second holding all its sentences
  bool moored;             // every sample in one cell
  bool setUp;              // the first-run question was answered long ago
};

void PrintTo(const Boat& b, std::ostream* os) { *os << b.name; }

std::string WithChecksum(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body.substr(1)) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

int IndexOf(std::initializer_list<const char*> list, const std::string& s) {
  int i = 0;
  for (const char* x : list) {
    if (s == x) return i;
    ++i;
  }
  return -1;
}

// Three stops of two seconds, 111 m apart, 20, 25 and 30 m deep; moored: five seconds at one
// place with the last digit of the position flickering, 18 m.
struct Second {
  std::vector<std::string> sentences;
  double lat, lon;
  int depth;
};
std::vector<Second> Recording(const Boat& b) {
  std::vector<Second> out;
  const int seconds = b.moored ? 5 : 6;
  for (int k = 0; k < seconds; ++k) {
    const int stop = b.moored ? 0 : k / 2;
    const double latMin = 6.0 + stop * 0.06 + (b.moored ? (k % 2) * 0.0001 : 0), lonMin = 12.0;
    const int depth = b.moored ? 18 : 20 + 5 * stop;
    char lat[16], lon[16], t[16], d[64];
    std::snprintf(lat, sizeof lat, "57%07.4f", latMin);
    std::snprintf(lon, sizeof lon, "001%07.4f", lonMin);
    std::snprintf(t, sizeof t, "0630%02d", k);
    Second sec{{}, 57 + latMin / 60, -(1 + lonMin / 60), depth};
    const std::string dt = std::string("$") + b.sndTalker + b.depth;
    if (std::string(b.depth) == "DPT") std::snprintf(d, sizeof d, ",%.1f,0.0", double(depth));
    else std::snprintf(d, sizeof d, ",%.1f,f,%.2f,M,%.1f,F", depth / 0.3048, double(depth), depth / 1.8288);
    sec.sentences.push_back(WithChecksum(dt + d));
    const std::string p = std::string("$") + b.posTalker + b.posSentence;
    const std::string ll = std::string(lat) + ",N," + lon + ",W";
    if (std::string(b.posSentence) == "RMC")
      sec.sentences.push_back(WithChecksum(p + "," + t + ".00,A," + ll + ",0.5,000.0,130626,,,A"));
    else if (std::string(b.posSentence) == "GGA")
      sec.sentences.push_back(WithChecksum(p + "," + t + ".00," + ll + ",1,08,0.9,10.0,M,50.0,M,,"));
    else
      sec.sentences.push_back(WithChecksum(p + "," + ll + "," + t + ".00,A,A"));
    const std::string zda = std::string("$") + b.posTalker + "ZDA," + t;
    if (std::string(b.zda) == "date") sec.sentences.push_back(WithChecksum(zda + ".00,13,06,2026,00,00"));
    if (std::string(b.zda) == "no date") sec.sentences.push_back(WithChecksum(zda + ",,,,00,"));
    out.push_back(sec);
  }
  return out;
}

}  // namespace

// Recordings as real boats make them, each through the real hub over UDP and the real logging
// service into its own database: every position source and talker the panel offers, depth from
// the sounder's or the integrated instruments' talker, with and without a date, gateway
// datagrams, a moored boat; most hubs freshly installed, their first-run question unanswered.
class RealBoatRecording : public LoggerProgram, public ::testing::WithParamInterface<Boat> {};

const Boat kBoats[] = {
    {"RmcGpDbtSdZdaDated", "GP", "RMC", "SD", "DBT", "date", false, false, true},
    {"GllOnlyGpDbtIiZdaWithoutDateGateway", "GP", "GLL", "II", "DBT", "no date", true, false, false},
    {"GgaOnlyInDptSdNoZdaGateway", "IN", "GGA", "SD", "DPT", "none", true, false, false},
    {"GllIiDbsIiZdaDated", "II", "GLL", "II", "DBS", "date", false, false, false},
    {"GgaGpDbsSdZdaDatedGateway", "GP", "GGA", "SD", "DBS", "date", true, false, false},
    {"RmcInDptIiDateFromRmc", "IN", "RMC", "II", "DPT", "none", false, false, false},
    {"MooredRmcGpDbtSd", "GP", "RMC", "SD", "DBT", "none", true, true, false},
};
INSTANTIATE_TEST_SUITE_P(Boats, RealBoatRecording, ::testing::ValuesIn(kBoats),
                         [](const ::testing::TestParamInfo<Boat>& i) { return std::string(i.param.name); });

TEST_P(RealBoatRecording, LogsItsCellsAndLosesNoneAtStop) {
  const Boat& b = GetParam();
  const bool gpsTime = std::string(b.zda) == "date" || std::string(b.posSentence) == "RMC";
  platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
    d.setValue("NMEA", "VDPosTalker", std::to_string(IndexOf({"GP", "IN", "HU", "SD", "II"}, b.posTalker)));
    d.setValue("NMEA", "PosSource", std::to_string(IndexOf({"GLL", "GGA", "RMC"}, b.posSentence)));
    d.setValue("NMEA", "VDSndTalker", std::to_string(IndexOf({"SD", "Seascan", "RoxAnn", "IJ", "GP", "II"}, b.sndTalker)));
    d.setValue("NMEA", "VDDepth", std::to_string(IndexOf({"DBT", "DPT", "DBS"}, b.depth)));
    d.setValue("NMEA", "VDDateTime", std::string(b.zda) == "none" && std::string(b.posSentence) == "RMC" ? "1" : "0");
  });
  if (b.setUp) platform::IniFile(data + "/AllUsers.profile").writeBool("ALLUSERS", "ORVKeelbySet", true);

  const auto recording = Recording(b);
  std::map<std::uint64_t, std::string> expected;  // code -> depth (and count with the fix's own time)
  std::map<std::uint64_t, int> seconds;
  for (const auto& sec : recording) ++seconds[CellOf(sec.lat, sec.lon)];
  for (const auto& sec : recording) {
    const std::uint64_t c = CellOf(sec.lat, sec.lon);
    expected[c] = std::to_string(sec.depth) + (gpsTime ? ":" + std::to_string(seconds[c]) : "");
  }
  ASSERT_EQ(expected.size(), b.moored ? 1u : 3u) << "the recording's own cells";

  StartSampling();
  StartHub();
  // Datagrams sent before the hub listens are lost: the first depth goes out again until the
  // live data shows it (a position sent over and over would count as a frozen fix). Without a
  // date in the recording, the fix time is the PC's once the first status tick has found
  // none (F1 bit 0).
  auto sendText = [&](const std::string& t) { SendToHub(t); };
  auto send = [&](const Second& sec) {
    if (b.gateway) {
      std::string all;
      for (const auto& l : sec.sentences) all += l;
      sendText(all);
    } else {
      for (const auto& l : sec.sentences) sendText(l);
    }
  };
  TShipData reader;
  auto live = [&](auto&& ready) {
    for (const auto end = std::chrono::steady_clock::now() + 40s; std::chrono::steady_clock::now() < end;) {
      TVesselReading r;
      reader.ReadVesselRecord(r);
      double lat, lon;
      std::uint16_t f1 = 0;
      reader.ReadPosition(lat, lon, f1);
      if (ready(r, f1)) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  };
  ASSERT_TRUE(live([&](const TVesselReading& r, std::uint16_t) {
    sendText(recording[0].sentences[0]);
    return r.Depth > 0;
  })) << testsupport::readText(dir.file("hub.err"));
  if (!gpsTime) {
    ASSERT_TRUE(live([](const TVesselReading&, std::uint16_t f1) { return (f1 & 1) != 0; }));
  }
  // Each second goes out once the block has shown the one before it for kHold. With the PC's
  // time the block stamps each second with the PC's second: the next goes out in a later one.
  struct Shown {
    long second = -1;  // of the day, -1 before any fix time
    double lat = 0, depth = 0;
  };
  auto shown = [] {
    TShipData fresh;  // a reader of its own sees the record as it is, new or not
    TVesselReading r;
    fresh.ReadVesselRecord(r);
    Shown out;
    if (r.FixDateTime != 0) out.second = std::lround((r.FixDateTime - std::floor(r.FixDateTime)) * 86400) % 86400;
    out.lat = r.Latitude;
    out.depth = r.Depth;
    return out;
  };
  auto waitFor = [](auto&& done) {
    for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  for (std::size_t i = 0; i < recording.size(); ++i) {
    const Second& sec = recording[i];
    if (!gpsTime) {
      ASSERT_TRUE(waitFor([&] {
        const std::time_t now = std::time(nullptr);
        return now % 60 != shown().second % 60;
      }));
    }
    const long before = shown().second;
    send(sec);
    const long second = 6 * 3600 + 30 * 60 + static_cast<long>(i);  // the recording's own time
    ASSERT_TRUE(waitFor([&] {
      const Shown now = shown();
      return (gpsTime ? now.second == second : now.second != before) && std::fabs(now.lat - sec.lat) < 1e-6 &&
             std::fabs(now.depth - sec.depth) < 0.05;
    })) << "second " << i << " never reached the block";
    std::this_thread::sleep_for(kHold);
  }
  ASSERT_EQ(StopService(), kStopped);
  if (!b.setUp) {
    EXPECT_TRUE(platform::IniFile(data + "/AllUsers.profile").readBool("ALLUSERS", "ORVKeelbySet", false))
        << "the first-run question was open all along";
  }
  ::kill(hub, SIGKILL);
  ::waitpid(hub, nullptr, 0);
  hub = -1;

  auto cells = Cells();
  if (!gpsTime)  // samples come with the PC's seconds: how many fall in a cell varies
    for (auto& [code, value] : cells) value = value.substr(0, value.find(':'));
  EXPECT_EQ(cells, expected);
}

// While the service logs, the set-up's helper says so and how many cells it has written, not
// that nothing moved; before the service's first hand-over it says that none came yet.
TEST_F(LoggerProgram, LiveReasonSaysTheServiceLogsAndHowMuch) {
  auto liveReason = [] { return platform::runAndCapture({BENTHORA_DBTOOL_EXE, "live-reason"}, 60000).output; };
  StartSampling();
  StartHub();
  Prime();
  TShipData block;
  // One second in each of 26 cells, 111 m apart northwards, 30 m deep, from the recording's
  // first place and time on: the 13th cell hands the first twelve over, the 25th the next
  // twelve, and the counter then shows the first twelve.
  for (int i = 0; i < 26; ++i) {
    char lat[16], t[16];
    std::snprintf(lat, sizeof lat, "57%07.4f", 7.1 + 0.06 * i);
    std::snprintf(t, sizeof t, "0630%02d", i);
    for (const std::string& l : {WithChecksum("$SDDBT,98.4,f,30.00,M,16.4,F"),
                                 WithChecksum("$GPRMC," + std::string(t) + ".00,A," + lat + ",N,00001.2000,W,0.5,000.0,130626,,,A"),
                                 WithChecksum("$GPZDA," + std::string(t) + ".00,13,06,2026,00,00")})
      SendToHub(l);
    ASSERT_TRUE(Shown(block, 6 * 3600 + 1800 + i, 10s)) << "second " << i << " never reached the block";
    std::this_thread::sleep_for(kHold);
    if (i == 5) {
      EXPECT_EQ(liveReason(),
                "position, depth and date-time reach the live data and the logging service runs, but it has handed no "
                "cells over yet: that comes when the boat enters its 13th cell, or when the service stops\n");
    }
  }
  const std::string lead = "the logging service is logging soundings: ";
  std::string said;
  // The first hand-over's writes are counted once the second is made.
  const auto counted = [&] {
    said = liveReason();
    return said.rfind(lead, 0) == 0 && std::isdigit(static_cast<unsigned char>(said[lead.size()]));
  };
  ASSERT_TRUE(testsupport::WaitUntil(counted, 30s, 200ms)) << said;
  const int written = std::stoi(said.substr(lead.size()));
  EXPECT_GE(written, 12) << said;
  EXPECT_LE(written, 24) << said;
  // The total before the last hand-over, and said to be that.
  EXPECT_NE(said.find(" cells written to the database in all, counted at its last hand-over (the cells of that "
                      "hand-over come on top)"),
            std::string::npos)
      << said;
  ASSERT_EQ(StopService(), kStopped);
}

// With UseTCP on, the service starts the suite's database server and writes through it: the
// same cells as with the embedded engine.
TEST_F(LoggerProgram, WithUseTcpTheSoundingsGoThroughTheDatabaseServer) {
  testsupport::FirebirdTestServer server(BENTHORA_FBSERVER_EXE);
  ASSERT_TRUE(server.Ready());
  platform::IniFile(data + "/AllUsers.profile").update([](platform::IniDocument& d) { d.setValue("ALLUSERS", "UseTCP", "1"); });
  uService::RegisterDatabaseServerService();
  EXPECT_EQ(uService::GetServiceState(testsupport::FirebirdTestServer::kService), kStopped);
  dbName = testsupport::FirebirdTestServer::Tcp(db);

  StartSampling();
  StartHub();
  Prime();
  EXPECT_EQ(uService::GetServiceState(testsupport::FirebirdTestServer::kService), kRunning);
  TShipData reader;
  TTideStatus status;
  ASSERT_TRUE(reader.ReadTideStatus(status));
  EXPECT_EQ(status.DatabasePath, dbName.substr(0, 40));
  Feed(0, 1000);
  ASSERT_TRUE(WaitForCells(12, 20s)) << Cells().size();
  ASSERT_EQ(StopService(), kStopped);
  EXPECT_EQ(Cells(), ExpectedCells());
  EXPECT_TRUE(fb::Services(dbName).Validate().empty());

  // The set-up's helper goes through the same server.
  auto dbtool = [](std::vector<std::string> args) {
    args.insert(args.begin(), BENTHORA_DBTOOL_EXE);
    const auto r = platform::runAndCapture(args, 60000);
    return std::to_string(r.exitCode) + " " + r.output;
  };
  EXPECT_EQ(dbtool({"--tcp", "cells", db}), "0 14\n");
  const std::string second = data + "/second.fdb";
  EXPECT_EQ(dbtool({"--tcp", "create", second}), "0 created 127.0.0.1:" + second + "\n");
  EXPECT_EQ(dbtool({"--tcp", "create", second}), "0 127.0.0.1:" + second + " exists; left as it is\n");
  EXPECT_EQ(dbtool({"cells", "127.0.0.1:" + second}), "0 0\n");
}

// The set-up script switches the suite to the database server and back while the hub feeds a
// boat and the logging service runs: for each switch the service lets the database go without
// stopping, goes on sampling, and takes it back on the new road, which the block shows; the
// server opens the file at once; every cell and trip record of the recording is there at the end,
// as without switching.
namespace {

// The set-up script, run as the installer runs it, on the test's folders; back to the embedded
// engine at the end whatever happened.
class RoadSwitch : public LoggerProgram {
 protected:
  void SetUp() override {
    LoggerProgram::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "the set-up script makes a system user and service: root only";
    // The server runs as its own user, which must reach the data folder inside the test's folder.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    ::setenv("BENTHORA3D_FBSERVER_ROOT", dir.file("fbroot").c_str(), 1);
    ::setenv("BENTHORA3D_DBSERVER_AUTH", dir.file("dbserver.conf").c_str(), 1);
    ::setenv("BENTHORA_FBSERVER_PROGRAM", BENTHORA_FBSERVER_EXE, 1);
    uService::RegisterDatabaseServerService();
  }
  void TearDown() override {
    if (ServerDefined()) Setup({"--embedded"});
    for (const char* v : {"BENTHORA3D_FBSERVER_ROOT", "BENTHORA3D_DBSERVER_AUTH", "BENTHORA_FBSERVER_PROGRAM"}) ::unsetenv(v);
    LoggerProgram::TearDown();
  }
  std::pair<int, std::string> Setup(std::vector<std::string> args) {
    std::vector<std::string> cmd{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", SETUP_FIREBIRD_SERVER};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const auto r = platform::runAndCapture(cmd, 240000);
    return {r.exitCode, r.output};
  }
  bool ServerDefined() {
    return std::filesystem::exists(dir.file("services/") + testsupport::FirebirdTestServer::kService + ".ini");
  }
  bool UseTcp() { return platform::IniFile(data + "/AllUsers.profile").readBool("ALLUSERS", "UseTCP", false); }
  bool IsServiceReleased() { return uService::IsServiceReleased(kService); }
  const int serverPort = testsupport::FreeUdpPort();  // a port number free on the loopback
};

}  // namespace

TEST_F(RoadSwitch, ToTheServerAndBackWhileTheBoatFeedsLosesNoSounding) {
  TShipData block;
  auto onRoad = [&](const std::string& road) {
    return testsupport::WaitUntil([&] {
      TTideStatus status;
      return block.ReadTideStatus(status) && status.DatabasePath == road.substr(0, 40);
    }, 60s);
  };
  auto dbtool = [](std::vector<std::string> args) {
    args.insert(args.begin(), BENTHORA_DBTOOL_EXE);
    return platform::runAndCapture(args, 60000).exitCode;
  };
  const std::size_t seconds = Seconds().size();

  StartSampling();
  StartHub();
  Prime();
  ASSERT_TRUE(onRoad(db));
  const pid_t service = ServicePid();
  ASSERT_GT(service, 0);

  // The boat feeds one second of the recording a second, without a pause, from start to end.
  // The switches run one after the other from the third second on; only on a machine so slow
  // that the feed would end before them does the last second wait for them.
  std::atomic<std::size_t> sent{0};
  std::atomic<bool> switched{false};
  std::thread feeder([&] {
    Feed(0, seconds, 1000ms, [&](std::size_t i) {
      if (i + 1 == seconds) testsupport::WaitUntil([&] { return switched.load(); }, 240s);
      sent = i;
    });
  });
  auto feedEnds = [&] {
    switched = true;
    if (feeder.joinable()) feeder.join();
  };
  struct AtExit {
    std::function<void()> f;
    ~AtExit() { f(); }
  } atExit{feedEnds};
  ASSERT_TRUE(testsupport::WaitUntil([&] { return sent >= 2; }, 60s));

  std::size_t at = sent;
  auto [rc, said] = Setup({"--port", std::to_string(serverPort)});
  switched = rc != 0;
  ASSERT_EQ(rc, 0) << said;
  EXPECT_GT(sent, at) << "no second went out during the switch to the server";
  EXPECT_NE(said.find("The suite uses the Firebird server on port " + std::to_string(serverPort)), std::string::npos) << said;
  EXPECT_TRUE(UseTcp());
  EXPECT_EQ(dbtool({"--tcp", "open", db}), 0) << "the server opens the file: nothing holds it embedded";
  EXPECT_TRUE(onRoad(testsupport::FirebirdTestServer::Tcp(db))) << "the service took the server's road";

  at = sent;
  std::tie(rc, said) = Setup({"--embedded"});
  switched = true;
  ASSERT_EQ(rc, 0) << said;
  EXPECT_GT(sent, at) << "no second went out during the switch back";
  EXPECT_NE(said.find("The suite uses the embedded engine."), std::string::npos) << said;
  EXPECT_FALSE(UseTcp());
  EXPECT_NE(SupervisorBackend().queryState(testsupport::FirebirdTestServer::kService), kRunning) << "the server ended";
  EXPECT_FALSE(ServerDefined());
  EXPECT_TRUE(onRoad(db));
  EXPECT_FALSE(IsServiceReleased());

  feedEnds();
  EXPECT_EQ(ServicePid(), service) << "the service was stopped for a switch";
  EXPECT_EQ(uService::GetServiceState(kService), kRunning);
  ASSERT_EQ(StopService(), kStopped);

  // All a run without switching writes (SoundingsFromTheHubReachTheDatabaseAndTheTripLog).
  EXPECT_EQ(Cells(), ExpectedCells());
  const std::string log = TripLog();
  ASSERT_EQ(log.size(), 96u + 14 * 16u) << "one trip record per cell";
  std::set<std::uint64_t> logged, wanted;
  for (std::size_t r = 0; r < 14; ++r) {
    std::uint64_t c = 0;
    for (int i = 7; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(log[96 + r * 16 + i]);
    logged.insert(c);
  }
  for (const auto& [code, value] : ExpectedCells()) wanted.insert(code);
  EXPECT_EQ(logged, wanted);
  EXPECT_TRUE(fb::Services(db).Validate().empty());
}

// With a program attached through the server as the plotter is (two connections), the way back refuses,
// names the program and leaves the server and the road as they are; the logging service, which
// lets go, is no obstacle and runs on. Once the program has let go, the way back goes.
TEST_F(RoadSwitch, BackToTheEmbeddedEngineIsRefusedWhileAProgramUsesTheServer) {
  ASSERT_EQ(uService::StartServiceByName(kService), kRunning);
  const pid_t service = ServicePid();
  auto [rc, said] = Setup({"--port", std::to_string(serverPort)});
  ASSERT_EQ(rc, 0) << said;
  {
    fb::Attachment first, second;
    first.Open(testsupport::FirebirdTestServer::Tcp(db));
    second.Open(testsupport::FirebirdTestServer::Tcp(db));
    std::tie(rc, said) = Setup({"--embedded"});
    EXPECT_EQ(rc, 1) << said;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(said, "programs still use the database through the server: " + self + " (process " +
                        std::to_string(::getpid()) + ", 2 connections); close them and run this again (the suite "
                        "stays on the Firebird server)\n");
    EXPECT_TRUE(UseTcp());
    EXPECT_TRUE(ServerDefined());
    EXPECT_EQ(uService::GetServiceState(testsupport::FirebirdTestServer::kService), kRunning);
    // The connections still work.
    fb::Transaction tr(first);
    tr.Start();
    tr.Commit();
  }
  EXPECT_EQ(ServicePid(), service);
  EXPECT_FALSE(IsServiceReleased()) << "the logging service took the database back";
  std::tie(rc, said) = Setup({"--embedded"});
  EXPECT_EQ(rc, 0) << said;
  EXPECT_FALSE(UseTcp());
  EXPECT_FALSE(ServerDefined());
  EXPECT_EQ(ServicePid(), service);
  ASSERT_EQ(StopService(), kStopped);
}

// The server's user gets the data folder for the switch; the way back gives the folder, the
// profile (rewritten meanwhile) and the database back to the group the installation shares them
// with, its members still able to write them as the embedded engine needs.
TEST_F(RoadSwitch, TheWayBackGivesTheDataBackToTheGroupItWasSharedWith) {
  // The installation's users' group: "users" stands in for it, shared as the install step shares.
  const auto gid = [](const char* name) {
    const group* g = ::getgrnam(name);
    return g ? g->gr_gid : gid_t(-1);
  };
  const gid_t shared = gid("users"), firebird = gid("firebird");
  ASSERT_NE(shared, gid_t(-1));
  ASSERT_EQ(::chown(data.c_str(), uid_t(-1), shared), 0);
  ASSERT_EQ(::chmod(data.c_str(), 02775), 0);
  for (const auto& e : std::filesystem::directory_iterator(data)) {
    ASSERT_EQ(::chown(e.path().c_str(), uid_t(-1), shared), 0);
    ASSERT_EQ(::chmod(e.path().c_str(), 0664), 0);
  }
  const std::string profile = data + "/AllUsers.profile";
  auto owner = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::pair{st.st_gid, st.st_mode} : std::pair{gid_t(-1), mode_t(0)};
  };

  auto [rc, said] = Setup({"--port", std::to_string(serverPort)});
  ASSERT_EQ(rc, 0) << said;
  ASSERT_NE(firebird, gid_t(-1));
  EXPECT_EQ(owner(db).first, firebird) << "the server's user works on the database";
  EXPECT_EQ(owner(profile).first, firebird) << "rewritten in the server's folder";

  std::tie(rc, said) = Setup({"--embedded"});
  ASSERT_EQ(rc, 0) << said;
  for (const std::string& path : {data, profile, db}) {
    SCOPED_TRACE(path);
    const auto [grp, mode] = owner(path);
    EXPECT_EQ(grp, shared);
    EXPECT_EQ(mode & (S_IRGRP | S_IWGRP), mode_t(S_IRGRP | S_IWGRP)) << std::oct << mode;
  }
  EXPECT_TRUE(owner(data).second & S_ISGID) << "what is made in the folder stays in the group";
}

// A program holding the database through the embedded engine keeps the server from opening it:
// the switch says so and fails, the suite stays on the embedded engine and the logging service
// runs again.
TEST_F(RoadSwitch, ToTheServerFailsWhileAProgramHoldsTheFileEmbedded) {
  ASSERT_EQ(uService::StartServiceByName(kService), kRunning);
  {
    fb::Attachment held;
    held.Open(db);
    const auto [rc, said] = Setup({"--port", std::to_string(serverPort)});
    EXPECT_EQ(rc, 1) << said;
    EXPECT_NE(said.find("a program still has it open through the embedded engine"), std::string::npos) << said;
    EXPECT_EQ(said.find("The suite uses the Firebird server"), std::string::npos) << said;
  }
  EXPECT_FALSE(UseTcp());
  EXPECT_FALSE(ServerDefined());
  EXPECT_EQ(uService::GetServiceState(kService), kRunning);
  ASSERT_EQ(StopService(), kStopped);
}

// A live-data block guard that every user may write was there before the service: the service refuses
// it, and the set-up's helper tells that reason, not that the service did not run. Without a
// system log too.
TEST_F(LoggerProgram, LiveReasonTellsWhyTheServiceMadeNoBlock) {
  ::setenv("BENTHORA3D_SYSLOG_SOCKET", dir.file("no-system-log").c_str(), 1);
  auto liveReason = [] { return platform::runAndCapture({BENTHORA_DBTOOL_EXE, "live-reason"}, 60000).output; };
  EXPECT_EQ(liveReason(), "the live-data block is not there: the logging service did not run\n");
  const std::string squat = "/" + std::string(std::getenv("BENTHORA3D_SHM_NAMESPACE")) + ".ORVKEELBY_DATA.lock";
  const int fd = ::shm_open(squat.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ::close(fd);
  ASSERT_EQ(uService::StartServiceByName(kService), kRunning);
  std::string reason;
  for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    reason = liveReason();
    if (reason.find("is refused") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(reason.find("the live-data block is not there; the logging service said: The shared memory object \"" +
                        squat + "\" is refused: every user may write it"),
            std::string::npos)
      << reason;
  ASSERT_EQ(StopService(), kStopped);
  ::unsetenv("BENTHORA3D_SYSLOG_SOCKET");
}
