// The sampling thread in process, fed through the hub's writers of the live-data block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Tencrypt.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/core/SvcThreads.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/ini/IniFile.h"
#include "platform/peano/PeanoCurve.h"
#include "support/ChildProgram.h"
#include "support/FirebirdTestSupport.h"
#include "support/PeerProcess.h"

using namespace std::chrono_literals;
namespace fb = benthora::fb;

namespace {

class SamplingThread : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ShmNamespace();
    TShipData::SetNetworkMessageSink([](const std::string&) {});
    ::setenv("BENTHORA3D_REGISTRY", tmp.File("registry.ini").c_str(), 1);
    ::setenv("BENTHORA3D_SERVICES", tmp.File("services").c_str(), 1);
    uORV_Classes::ConfigRecord = TConfigRecord();
    uORV_Classes::ConfigRecord.DataPath = tmp.Path();
    uORV_Classes::ConfigRecord.DefaultDB = tmp.File("bathymetry.fdb");
    uORV_Classes::ConfigRecord.ConfigFileName = tmp.File("config");
    TB3DDataModule::CreateDatabase(uORV_Classes::ConfigRecord.DefaultDB);
    fb::Services(uORV_Classes::ConfigRecord.DefaultDB).SetForcedWrites(false);
    platform::IniFile(tmp.File("AllUsers.profile")).update([](platform::IniDocument& d) {
      d.setValue("ALLUSERS", "DualMode", "0");
      d.setValue("ALLUSERS", "CompanyCode", "77");
      d.setValue("ALLUSERS", "CleaningLevel", "0");
      d.setValue("ALLUSERS", "TripLogging", "0");
    });
  }
  void TearDown() override {
    testsupport::RemoveShmObjects();
    TShipData::SetNetworkMessageSink(nullptr);
    ::unsetenv("BENTHORA3D_REGISTRY");
    ::unsetenv("BENTHORA3D_SERVICES");
  }
  // One fix of the hub: depth and status first, the time last (that makes it a new sample).
  void Fix(int second, double lat, double lon, double depth, int f1 = 0, int suspended = 0, int tide = 0) {
    hub.SetFloatChannel(8, depth);
    hub.WritePositionStatus(static_cast<std::uint16_t>(f1));
    hub.SetIntChannel(16, suspended);
    (void)tide;
    hub.WritePosition(lat, lon);
    hub.SetDateOrTime(0, 13, 6, 2026);
    hub.SetDateOrTime(1, 6, 30 + second / 60, second % 60);
    // Taken once a whole pass has begun after the write.
    const int seen = passes;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return passes >= seen + 2; }, 60s));
  }
  std::atomic<int> passes{0};
  static std::uint64_t CellOf(double lat, double lon) {
    double x, y;
    Mercator::LatLongToEqualArea(lon < 0 ? lon + 360 : lon, lat, x, y);
    std::uint64_t code = 0;
    EXPECT_TRUE(peano::polar2pn(x, y, 41, code));
    return code;
  }
  std::map<std::uint64_t, std::string> Cells() {
    std::map<std::uint64_t, std::string> out;
    fb::Attachment att;
    att.Open(uORV_Classes::ConfigRecord.DefaultDB);
    fb::Transaction tr(att);
    tr.Start();
    for (const std::string& t : att.UserTables()) {
      if (t.rfind("BATHY", 0) != 0) continue;
      fb::Query q(tr);
      q.SetSQL("SELECT PCODE, DEPTH, ICOUNT FROM " + t);
      TPeanoDataBase coder(9);
      for (q.Execute(); !q.Eof(); q.Next()) {
        const int pcode = static_cast<int>(q.AsInteger(0));
        const int d = Tencrypt::UnscrambleDepth(static_cast<int>(q.AsInteger(1)), 77, pcode);
        out[coder.FullCode(pcode, static_cast<std::uint32_t>(std::stoul(t.substr(5))))] =
            std::to_string(d) + ":" + std::to_string(q.AsInteger(2));
      }
    }
    tr.Commit();
    return out;
  }

  benthora::testing::TempFolder tmp;
  // Made after the test's shared-memory namespace is set.
  std::unique_ptr<TShipData> link = (testsupport::ShmNamespace(), std::make_unique<TShipData>());
  TShipData& hub = *link;
};

}  // namespace

TEST_F(SamplingThread, UsableSamplesAreAveragedPerCellAndWrittenAtStop) {
  SvcThreads::TDBThread thread({20, 10, 10, [this] { ++passes; }});
  thread.Start();
  // The service creates the block and publishes its Peano order.
  TShipData reader;
  std::int32_t order = 0;
  testsupport::WaitUntil([&] { return reader.GetIntChannel(103, order) && order == 9; }, 60s);
  ASSERT_EQ(order, 9);

  const double latA = 57.1, latB = 57.101, latC = 57.102, lon = -0.02;
  Fix(1, latA, lon, 20);
  Fix(2, latA, lon, 21);
  Fix(3, latA, lon, 0);          // no depth
  Fix(4, latA, lon, 50, 2);      // position problem
  Fix(5, latA, lon, 50, 0, 1);   // logging switched off
  Fix(6, 85.0, lon, 50);         // latitude 85: no sample
  Fix(7, latB, lon, 30);
  Fix(8, latC, lon, 40);         // still being averaged at the stop: handed over too
  Fix(8, latC, lon, 99);         // the same second again: no new sample
  thread.Terminate();

  std::map<std::uint64_t, std::string> expected{
      {CellOf(latA, lon), "20:2"}, {CellOf(latB, lon), "30:1"}, {CellOf(latC, lon), "40:1"}};
  EXPECT_EQ(Cells(), expected);
  // The hand-over published the cells-written counter and its time.
  TTideStatus st;
  ASSERT_TRUE(reader.ReadTideStatus(st));
  EXPECT_EQ(st.CellsWritten, 3);
  EXPECT_GT(st.HandOver, 0);
}

// A switch of road while the boat feeds: the release waits for the batch being written (held up
// here by a cell another program has locked), sampling goes on, what is handed over meanwhile is
// held; the reopen's first attempts find no database and are tried again until it is back.
// Every cell is written once, with every trip record once.
TEST_F(SamplingThread, ASwitchOfRoadHoldsWhatIsAveragedAndWritesItOnceAfterTheReopen) {
  platform::IniFile(tmp.File("AllUsers.profile")).writeBool("ALLUSERS", "TripLogging", true);
  std::mutex said;
  std::vector<std::string> messages;
  SvcThreads::TDBThread::Options options{20, 10, 10, [this] { ++passes; }};
  options.RetryPauseMs = 50;
  SvcThreads::TDBThread thread(options);
  thread.NetMessage = [&](const std::string& t) {
    std::lock_guard lock(said);
    messages.push_back(t);
  };
  thread.Start();
  TShipData reader;
  std::int32_t order = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return reader.GetIntChannel(103, order) && order == 9; }, 60s));

  const double lon = -0.02;
  auto lat = [](int cell) { return 57.1 + 0.001 * cell; };
  std::map<std::uint64_t, int> fed;  // samples per cell
  int second = 0;
  auto feed = [&](int cell) {
    Fix(++second, lat(cell), lon, 20 + cell);
    ++fed[CellOf(lat(cell), lon)];
  };
  const std::string db = uORV_Classes::ConfigRecord.DefaultDB;
  auto others = [&] {
    fb::Attachment att;
    att.Open(db);
    fb::Transaction tr(att);
    fb::Query q(tr);
    q.SetSQL("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    tr.Start();
    q.Execute();
    const auto n = q.AsInteger(0);
    tr.Commit();
    return n;
  };

  // Cells 0 to 11 are handed over when cell 13 begins.
  for (int c = 0; c <= 13; ++c) feed(c);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Cells().size() == 12; }, 60s));

  // Another program holds cell 0's row; the next batch (cells 12, 13, 0, 14 to 22) waits on it,
  // after it has committed the cells before it to free its own.
  fb::Attachment other;
  other.Open(db);
  fb::Transaction lock(other);
  fb::Query touch(lock);
  {
    TPeanoDataBase coder(9);
    const int pcode = coder.SelectBlock(CellOf(lat(0), lon));
    touch.SetSQL("UPDATE " + coder.DepthTable() + " SET ICOUNT = ICOUNT WHERE PCODE = " + std::to_string(pcode));
  }
  lock.Start();
  touch.Execute();
  feed(0);
  for (int c = 14; c <= 24; ++c) feed(c);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Cells().size() == 14; }, 60s)) << "the second batch's writer";

  thread.Release();
  // Sampling goes on; cells 23 to 34 are handed over and held.
  for (int c = 25; c <= 36; ++c) feed(c);
  EXPECT_FALSE(thread.Released()) << "let go in the middle of a batch";
  lock.Commit();
  other.Close();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return thread.Released(); }, 60s));
  EXPECT_EQ(others(), 0) << "the thread still holds the database";
  EXPECT_EQ(Cells().size(), 23u);
  feed(37);

  // The database is away when the reopen comes: tried again until it is back.
  const std::string away = db + ".away";
  std::filesystem::rename(db, away);
  const std::string told = "BrineDBLog: the database cannot be reached; the soundings are kept and written once it can";
  auto toldTimes = [&] {
    std::lock_guard lock(said);
    return std::count(messages.begin(), messages.end(), told);
  };
  thread.Reopen();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return toldTimes() == 1; }, 60s));
  EXPECT_FALSE(thread.Released());
  std::filesystem::rename(away, db);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Cells().size() == 35; }, 60s));
  feed(38);
  thread.Terminate();

  std::map<std::uint64_t, std::string> expected;
  for (int c = 0; c <= 38; ++c) expected[CellOf(lat(c), lon)] = std::to_string(20 + c) + ":" + std::to_string(fed[CellOf(lat(c), lon)]);
  EXPECT_EQ(Cells(), expected);
  // One trip record per cell of each batch (12, 12, 12 and the 4 at the end): cell 0 went in two.
  std::uintmax_t records = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.Path() + "/logs"))
    records += (std::filesystem::file_size(e.path()) - 96) / 16;
  EXPECT_EQ(records, 40u);
  EXPECT_EQ(toldTimes(), 1) << "told once, not at every retry";
}
