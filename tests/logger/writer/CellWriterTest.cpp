#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <fstream>
#include <sstream>

#include "../../Common/database/DbFixture.h"
#include "Common/peano/Tencrypt.h"
#include "Common/geo/Mercator.h"
#include "logger/core/SvcThreads.h"
#include "platform/peano/PeanoCurve.h"
#include "support/PeerProcess.h"

using namespace SvcThreads;

namespace {

constexpr int kCompany = 1234;

class CellWriter : public DbFixture {
 protected:
  void SetUp() override {
    testsupport::ShmNamespace();
    TShipData::SetNetworkMessageSink([](const std::string&) {});
    DbFixture::SetUp();
    dm.reset();
    config.SetPrecision(true);
    config.CompanyCode = kCompany;
    config.DatabaseName = path;
    config.TripLogFolder = tmp.Path();
    state = std::make_unique<TWriterState>(config);
    state->NetMessage = [this](const std::string& t) { messages.push_back(t); };
    state->CleaningLevel = [this] { return cleaningLevel; };
    state->TripLog.Clock = [] {
      std::tm t{};
      t.tm_year = 126;
      t.tm_mon = 5;
      t.tm_mday = 1;
      t.tm_hour = 6;
      return t;
    };
    // The centre of one cleaning region near 56 N 3 E.
    double x, y;
    Mercator::LatLongToEqualArea(3.0, 56.0, x, y);
    std::uint64_t region;
    ASSERT_TRUE(peano::polar2pn(x, y, 27, region));
    ASSERT_TRUE(peano::pn2polar_centre(region, cx, cy, 27));
  }
  void TearDown() override {
    state.reset();
    testsupport::RemoveShmObjects();
    TShipData::SetNetworkMessageSink(nullptr);
  }

  std::uint64_t CodeAt(double dx, double dy) {
    std::uint64_t code = 0;
    EXPECT_TRUE(peano::polar2pn(cx + dx, cy + dy, 47, code));
    return code;
  }
  // The cleaning region holding the place dx, dy metres from the centre.
  std::uint64_t RegionAt(double dx, double dy) {
    std::uint64_t region = 0;
    EXPECT_TRUE(peano::polar2pn(cx + dx, cy + dy, 27, region));
    return region;
  }
  // Metres from the centre to its region's east edge (the last whole metre inside).
  double EastEdge() {
    double east = 0;
    while (RegionAt(east + 1, 0) == RegionAt(0, 0) && east < 5000) east += 1;
    return east;
  }
  // Metres from the centre to its table's east edge (the last whole metre inside).
  double TableEdge() {
    auto table = [&](double east) { return CodeAt(east, 0) >> (64 - 15); };
    double east = 0;
    while (table(east + 1000) == table(0) && east < 400000) east += 1000;
    while (table(east + 1) == table(0) && east < 401000) east += 1;
    return east;
  }
  // The two cells of a small shoal either side of the edge `east` metres east of the centre, on a
  // flat patch with a false echo beside it: a line logged across the edge and ended takes the echo
  // and keeps the shoal.
  void ShoalCutByAnEdge(double east) {
    cleaningLevel = 1;
    TPeanoDataBase coder(15);
    auto at = [&](int i, int j) { return CodeAt(east + (i + 0.5) * 5.0, j * 5.0); };
    const std::uint64_t west = at(-1, 0), eastOfEdge = at(0, 0), echo = at(-1, -3);
    ASSERT_NE(RegionAt(east - 2.5, 0), RegionAt(east + 2.5, 0));
    {
      // About 100.0 m, cells 5 m apart, four columns each side of the edge; the shoal's two cells
      // rise to 90.0 m; the echo lies at 150.0 m.
      auto flat = NewModule();
      for (int i = -4; i <= 3; ++i)
        for (int j = -4; j <= 4; ++j) {
          const std::uint64_t code = at(i, j);
          const int depth = code == west || code == eastOfEdge ? 900 : code == echo ? 1500 : 1000 + (i * 3 + j + 16) % 4;
          bool ok = false;
          const int pcode = coder.SelectBlock(code);
          flat->WriteDepth(coder.DepthTable(), pcode, depth, 3, kCompany, false, ok);
          ASSERT_TRUE(ok) << flat->LastError();
        }
      flat->CommitUpdates();
    }
    // A line along the patch's north row, from one region into the other, then ended.
    int removed = Run(TBatch{{{1000.0f, 1, at(3, 4), 0, 0}, {1000.0f, 1, at(-4, 4), 0, 0}}, 0, false, false});
    TBatch last;
    last.TripLogging = false;
    last.MayWait = false;
    removed += Run(std::move(last));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(Cell(echo), "");
    EXPECT_EQ(Cell(west), "900:3");
    EXPECT_EQ(Cell(eastOfEdge), "900:3");
    EXPECT_TRUE(messages.empty());
  }
  // "pcode:depth:count" of a cell's row, depth unscrambled; empty when there is none.
  std::string Cell(std::uint64_t code) {
    TPeanoDataBase coder(15);
    const int pcode = coder.SelectBlock(code);
    const auto rows = Rows("SELECT DEPTH, ICOUNT FROM " + coder.DepthTable() + " WHERE PCODE = " + std::to_string(pcode));
    if (rows.empty()) return "";
    const auto bar = rows[0].find('|');
    const int stored = std::stoi(rows[0].substr(0, bar));
    return std::to_string(Tencrypt::UnscrambleDepth(stored, Tencrypt::ScrambleKey(kCompany), pcode)) + ":" + rows[0].substr(bar + 1);
  }
  int Run(TBatch batch) {
    TCleanThread w(*state, shared, std::move(batch));
    w.Start();
    w.WaitFor();
    EXPECT_FALSE(w.Running());
    return w.RemovedPoints();
  }
  std::string TripLog() {
    std::ifstream in(tmp.Path() + "/260601.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TLoggerConfig config;
  TLoggerShared shared;
  std::unique_ptr<TWriterState> state;
  int cleaningLevel = 0;
  double cx = 0, cy = 0;
};

}  // namespace

TEST_F(CellWriter, ABatchIsMergedLeastRecentFirstLoggedAndCommittedOnce) {
  // Most recently used first, as the sampling thread hands them over.
  TCellList cells = {
      {123.5f, 4, CodeAt(0, 0), 0, 0},
      {80.25f, 2, CodeAt(30, 0), 300, 0},
      {40000.0f, 1, CodeAt(60, 0), 0, 0},  // 4000 m: too deep to log
      {99.5f, 32767, CodeAt(90, 0), 0, 0},
  };
  Run(TBatch{cells, 0, true, false});
  EXPECT_EQ(Cell(CodeAt(0, 0)), "124:4");  // 123.5 rounds half to even
  EXPECT_EQ(Cell(CodeAt(30, 0)), "80:2");
  EXPECT_EQ(Cell(CodeAt(-30, 0)), "");
  EXPECT_EQ(Cell(CodeAt(90, 0)), "100:32767");
  EXPECT_EQ(shared.CellsWritten, 4);  // the skipped cell still counts
  const std::string log = TripLog();
  ASSERT_EQ(log.size(), 96u + 3 * 16u);
  auto codeOf = [&](int rec) {
    std::uint64_t c = 0;
    for (int i = 7; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(log[96 + rec * 16 + i]);
    return c;
  };
  EXPECT_EQ(codeOf(0), CodeAt(90, 0));
  EXPECT_EQ(codeOf(1), CodeAt(30, 0));
  EXPECT_EQ(codeOf(2), CodeAt(0, 0));
  EXPECT_TRUE(messages.empty());

  // A second batch merges into the stored cells and appends to the same day's file.
  Run(TBatch{{{126.0f, 4, CodeAt(0, 0), 0, 0}}, 0, true, false});
  EXPECT_EQ(Cell(CodeAt(0, 0)), "125:8");
  EXPECT_EQ(TripLog().size(), 96u + 4 * 16u);
  // Trip logging off: merged, not logged.
  Run(TBatch{{{126.0f, 4, CodeAt(0, 0), 0, 0}}, 0, false, false});
  EXPECT_EQ(TripLog().size(), 96u + 4 * 16u);
}

TEST_F(CellWriter, RoughnessAndHardnessAreClampedAndMergedOnlyWhenLogged) {
  TPeanoDataBase coder(15);
  const int pcode = coder.SelectBlock(CodeAt(0, 0));
  Run(TBatch{{{50.0f, 2, CodeAt(0, 0), 12000, -5}}, 0, true, true});
  EXPECT_EQ(Rows("SELECT ROUGH, HARD FROM " + coder.RoughTable() + " WHERE PCODE = " + std::to_string(pcode)),
            std::vector<std::string>{"0|10000"});
  Run(TBatch{{{50.0f, 2, CodeAt(30, 0), 500, 500}}, 0, true, false});
  const int other = coder.SelectBlock(CodeAt(30, 0));
  EXPECT_TRUE(Rows("SELECT ROUGH FROM " + coder.RoughTable() + " WHERE PCODE = " + std::to_string(other)).empty());
}

TEST_F(CellWriter, ASpikeAroundTheLatestCellIsDeletedByItsCellCode) {
  // A flat patch about 100.0 m deep in the sounder's tenths, with one cell at 150.0 m, 5 m apart.
  auto patch = [&](int spikeCount) {
    auto dmod = NewModule();
    TPeanoDataBase coder(15);
    for (int i = -4; i <= 4; ++i)
      for (int j = -4; j <= 4; ++j) {
        const int pcode = coder.SelectBlock(CodeAt(i * 5.0, j * 5.0));
        const bool spike = i == 2 && j == 1;
        bool ok = false;
        dmod->WriteDepth(coder.DepthTable(), pcode, spike ? 1500 : 1000 + (i * 3 + j + 16) % 4, spike ? spikeCount : 3,
                         kCompany, false, ok);
        ASSERT_TRUE(ok) << dmod->LastError();
      }
    dmod->CommitUpdates();
  };
  patch(3);
  cleaningLevel = 1;
  EXPECT_EQ(Run(TBatch{{{1000.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false}), 1);
  EXPECT_EQ(Cell(CodeAt(10, 5)), "");
  EXPECT_EQ(Cell(CodeAt(15, 5)), "1002:3");
  EXPECT_EQ(Cell(CodeAt(0, 0)), "1000:4");
  EXPECT_EQ(shared.CleanedTotal, 1);
  // Nothing left to clean.
  EXPECT_EQ(Run(TBatch{{{1000.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false}), 0);

  // A locked cell is never removed; level 0 cleans nothing.
  patch(32767);
  EXPECT_EQ(Run(TBatch{{{1000.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false}), 0);
  EXPECT_EQ(Cell(CodeAt(10, 5)), "1500:32767");
  EXPECT_EQ(shared.CleanedTotal, 1);
  EXPECT_TRUE(messages.empty());
}

// Between two of the writer's batches another program writes a false echo beside the boat's
// next cell: committed between them, or in a transaction open while the writer read the region
// and committed after it. Either way the next batch's cleaning judges it with that cell.
TEST_F(CellWriter, AnotherProgramsCellBesideTheNextBatchIsJudgedWithIt) {
  cleaningLevel = 1;
  TPeanoDataBase coder(15);
  const int spike = coder.SelectBlock(CodeAt(10, 5));
  const std::string table = coder.DepthTable();
  for (const bool openAcrossTheRead : {false, true}) {
    SCOPED_TRACE(openAcrossTheRead ? "open across the read" : "committed between the batches");
    state = std::make_unique<TWriterState>(config);
    state->NetMessage = [this](const std::string& t) { messages.push_back(t); };
    state->CleaningLevel = [this] { return cleaningLevel; };
    {
      auto flat = NewModule();  // about 100.0 m, 5 m apart
      for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j) {
          if (i == 2 && j == 1) continue;
          bool ok = false;
          flat->WriteDepth(table, coder.SelectBlock(CodeAt(i * 5.0, j * 5.0)), 1000 + (i * 3 + j + 16) % 4, 3, kCompany,
                           false, ok);
          ASSERT_TRUE(ok) << flat->LastError();
        }
      flat->CommitUpdates();
    }
    fb::Attachment other;
    other.Open(path);
    fb::Transaction tr(other);
    fb::Query insert(tr);
    insert.SetSQL("INSERT INTO " + table + " (PCODE, DEPTH, ICOUNT) VALUES (?, ?, 3)");
    std::int16_t mask = 0;
    const std::int64_t stored = Tencrypt::ScrambleDepth(1500, static_cast<std::int16_t>(kCompany), spike, mask);
    auto write = [&] {
      tr.Start();
      insert.SetParams({static_cast<std::int64_t>(spike), stored});
      insert.Execute();
    };
    if (openAcrossTheRead) write();
    EXPECT_EQ(Run(TBatch{{{1000.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false}), 0);
    if (!openAcrossTheRead) write();
    tr.Commit();
    EXPECT_EQ(Run(TBatch{{{1000.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false}), 1);
    EXPECT_EQ(Cell(CodeAt(10, 5)), "");
    state.reset();
    Exec("DELETE FROM " + table);
  }
  EXPECT_TRUE(messages.empty());
}

// The boat crosses from one cleaning region into the next. The batch that writes a false echo
// into the first region cleans only the second, where its latest cell lies (the echo's line goes
// on); when the line ends, the first region is cleaned from the cells kept since its first
// cleaning, and those must hold the echo. (Nothing else touches the database in between: any
// other connection would have the region read whole.)
TEST_F(CellWriter, AnEchoWrittenIntoARegionThatItsBatchDoesNotCleanIsJudgedWhenThatRegionIs) {
  cleaningLevel = 1;
  TPeanoDataBase coder(15);
  const double east = EastEdge();  // the first region's east edge, from its centre
  const double w = east - 25;  // a flat patch of 9 x 9 cells 5 m apart, west of the edge
  {
    auto flat = NewModule();
    for (int i = -4; i <= 4; ++i)
      for (int j = -4; j <= 4; ++j) {
        if (i == 3 && j == 1) continue;
        bool ok = false;
        const int pcode = coder.SelectBlock(CodeAt(w + i * 5.0, j * 5.0));
        flat->WriteDepth(coder.DepthTable(), pcode, 1000 + (i * 3 + j + 16) % 4, 3, kCompany, false, ok);
        ASSERT_TRUE(ok) << flat->LastError();
      }
    flat->CommitUpdates();
  }
  const std::uint64_t first = CodeAt(w + 20, 0), echo = CodeAt(w + 15, 5), across = CodeAt(east + 3, 0);
  ASSERT_EQ(RegionAt(w + 15, 5), RegionAt(0, 0));
  ASSERT_NE(RegionAt(east + 3, 0), RegionAt(0, 0));
  EXPECT_EQ(Run(TBatch{{{1000.0f, 1, first, 0, 0}}, 0, false, false}), 0);
  EXPECT_EQ(Run(TBatch{{{1000.0f, 1, across, 0, 0}, {1500.0f, 3, echo, 0, 0}}, 0, false, false}), 0);
  TBatch last;
  last.TripLogging = false;
  last.MayWait = false;
  EXPECT_EQ(Run(std::move(last)), 1);
  EXPECT_EQ(Cell(echo), "");
  EXPECT_EQ(Cell(first), "1000:4");
  EXPECT_TRUE(messages.empty());
}

// A cleaning region's edge runs between the two cells of a small shoal on a flat patch: each
// region is judged with the other's cells beside it, so the normal level keeps the shallower pair
// as it does where no edge runs, and still takes a false echo beside the edge. The same where the
// edge is also a boundary between two of the database's tables, whose cell codes overlap.
TEST_F(CellWriter, AShoalThatARegionsEdgeCutsIsJudgedWithItsCellsOnBothSides) {
  ShoalCutByAnEdge(EastEdge());
}
TEST_F(CellWriter, AShoalThatATablesEdgeCutsIsJudgedWithItsCellsOnBothSides) {
  ShoalCutByAnEdge(TableEdge());
}
// Longitude 0, where the equal-area plane's east end meets its west end.
TEST_F(CellWriter, AShoalOnLongitudeZeroIsJudgedWithItsCellsOnBothSides) {
  ShoalCutByAnEdge(-cx);
}

// A region kept since its first cleaning gets back every cell written into it since, however
// many: here 20 in one batch, the false echo among them the last by code.
TEST_F(CellWriter, EveryCellWrittenIntoAKeptRegionIsReadBackForItsCleaning) {
  cleaningLevel = 1;
  TPeanoDataBase coder(15);
  struct Place {
    std::uint64_t code;
    int depth, ring;
  };
  std::vector<Place> patch;  // a flat patch of 9 x 9 cells 5 m apart, nearest the centre first
  for (int i = -4; i <= 4; ++i)
    for (int j = -4; j <= 4; ++j) patch.push_back({CodeAt(i * 5.0, j * 5.0), 1000 + (i * 3 + j + 16) % 4, i * i + j * j});
  std::stable_sort(patch.begin(), patch.end(), [](const Place& a, const Place& b) { return a.ring < b.ring; });
  std::vector<Place> batch(patch.begin(), patch.begin() + 20);
  std::sort(batch.begin(), batch.end(), [&](const Place& a, const Place& b) {
    return coder.SelectBlock(a.code) < coder.SelectBlock(b.code);
  });
  const std::uint64_t echo = batch.back().code;
  {
    auto flat = NewModule();
    for (const Place& p : patch) {
      if (p.code == echo) continue;
      bool ok = false;
      flat->WriteDepth(coder.DepthTable(), coder.SelectBlock(p.code), p.depth, 3, kCompany, false, ok);
      ASSERT_TRUE(ok) << flat->LastError();
    }
    flat->CommitUpdates();
  }
  EXPECT_EQ(Run(TBatch{{{1000.0f, 1, patch.front().code, 0, 0}}, 0, false, false, false}), 0);
  TBatch again;
  again.TripLogging = false;
  again.MayWait = false;
  for (const Place& p : batch) again.Cells.push_back({p.code == echo ? 1500.0f : static_cast<float>(p.depth), 1, p.code, 0, 0});
  EXPECT_EQ(Run(std::move(again)), 1);
  EXPECT_EQ(Cell(echo), "");
  EXPECT_TRUE(messages.empty());
}

TEST_F(CellWriter, ALostConnectionIsReplacedAndTheBatchIsNotLost) {
  Run(TBatch{{{10.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false});
  ASSERT_TRUE(state->Module->Connected());
  // The connection breaks under the writer: the next batch connects anew, with its settings.
  state->Module->Disconnect();
  state->Module->SetTableKind("Y");
  Run(TBatch{{{30.0f, 1, CodeAt(0, 0), 0, 0}, {20.0f, 1, CodeAt(30, 0), 0, 0}}, 0, false, false});
  EXPECT_EQ(Cell(CodeAt(0, 0)), "20:2");
  EXPECT_EQ(Cell(CodeAt(30, 0)), "20:1");
  // A database that cannot be reached: the batch comes back whole, its trip records unwritten,
  // to be tried again; told once, not at every retry.
  state->Module->Disconnect();
  state->Module->SetDatabaseName(tmp.File("missing.fdb"));
  messages.clear();
  ASSERT_TRUE(TripLog().empty());
  for (int attempt = 0; attempt < 2; ++attempt) {
    TCleanThread w(*state, shared, TBatch{{{30.0f, 1, CodeAt(0, 0), 0, 0}}, 0, true, false});
    w.Start();
    w.WaitFor();
    EXPECT_TRUE(w.Ended());
    ASSERT_TRUE(w.Unwritten());
    EXPECT_EQ(w.TakeBatch().Cells.size(), 1u);
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("BrineDBlog [AttemptReconnect] Restart has failed ", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], "BrineDBLog: the database cannot be reached; the soundings are kept and written once it can");
  EXPECT_TRUE(TripLog().empty());
  // The service's last batch may not wait: its trip record is written, the merge fails and is
  // reported.
  messages.clear();
  TBatch last{{{30.0f, 1, CodeAt(0, 0), 0, 0}}, 0, true, false};
  last.MayWait = false;
  Run(last);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("Update failed - ", 0), 0u) << messages.back();
  EXPECT_EQ(TripLog().size(), 96u + 16u);
  // Reached again: the next batch is written, and a later outage is told again.
  state->Module->SetDatabaseName(path);
  messages.clear();
  Run(TBatch{{{30.0f, 1, CodeAt(0, 0), 0, 0}}, 0, false, false});
  EXPECT_EQ(Cell(CodeAt(0, 0)), "23:3");
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(state->DatabaseAway);
}

// A survey logged through the averager and written in the service's batches of 12 cells, cleaned
// after every batch, ends as the same cells as the whole survey written and cleaned at once: no
// cell is judged before its line has gone on beyond it or ended. Two lines and a turn over a
// 25 m bottom with a 12 m pinnacle, a wreck and a rounded shoal, a crossing line, a real
// sounder's noise and single and paired false echoes.
TEST_F(CellWriter, CleaningBatchByBatchGivesWhatCleaningTheWholeSurveyGives) {
  constexpr double kPi = 3.14159265358979323846;
  auto ground = [](double e, double n) {
    double d = 25;
    const double r = std::hypot(e - 60, n);
    if (r < 6) d -= 10 * (1 - r * r / 36);
    if (std::fabs(e + 80) <= 5 && std::fabs(n) <= 5) d -= 6.25;
    const double big = std::hypot(e - 200, n - 20);
    if (big < 40) d -= 8.75 * (1 - big * big / 1600);
    return d;
  };
  // One fix a second at five knots, the sounder's noise; every 23rd sounding off the shoals a
  // false echo, every third of those with the next one too.
  std::mt19937 rng(68);
  std::normal_distribution<double> noise(0, 1);
  std::vector<TSample> samples;
  int k = 0;
  auto line = [&](double ax, double ay, double bx, double by) {
    const int n = static_cast<int>(std::hypot(bx - ax, by - ay) / 2.57);
    for (int i = 0; i <= n; ++i, ++k) {
      const double e = ax + (bx - ax) * i / n, north = ay + (by - ay) * i / n, truth = ground(e, north);
      double depth = truth + (0.5 + 0.015 * truth) / 2 * noise(rng);
      if ((k % 23 == 0 || k % 69 == 1) && truth == 25) depth = k % 2 ? truth * 0.5 : truth * 1.6;
      samples.push_back({depth * 10, CodeAt(e, north), 0, 0});
    }
  };
  line(-300, 0, 300, 0);
  for (int i = 1; i < 15; ++i) line(300 + 15 * std::sin(kPi * i / 15), 15 - 15 * std::cos(kPi * i / 15),
                                    300 + 15 * std::sin(kPi * (i + 1) / 15), 15 - 15 * std::cos(kPi * (i + 1) / 15));
  line(300, 30, -300, 30);
  line(60, 150, 60, -150);
  TCellAverager averager;
  std::vector<TCellList> batches;
  for (const TSample& s : samples)
    if (auto full = averager.Accumulate(s, false)) batches.push_back(*full);
  for (auto& rest : averager.TakeAll()) batches.push_back(rest);
  ASSERT_GT(batches.size(), 20u);

  TPeanoDataBase coder(15);
  coder.SelectBlock(CodeAt(0, 0));
  const std::string table = coder.DepthTable();
  auto cells = [&] { return Rows("SELECT PCODE, DEPTH, ICOUNT FROM " + table + " ORDER BY PCODE"); };
  for (int level : {1, 2}) {
    cleaningLevel = level;
    auto write = [&](const std::vector<TCellList>& lists) {
      state = std::make_unique<TWriterState>(config);
      state->NetMessage = [this](const std::string& t) { messages.push_back(t); };
      state->CleaningLevel = [this] { return cleaningLevel; };
      for (std::size_t i = 0; i < lists.size(); ++i) {
        TBatch b{lists[i], 0, false, false};
        b.MayWait = i + 1 < lists.size();  // the last one is the service's last
        b.EndsRun = !b.MayWait;
        Run(std::move(b));
      }
      auto out = cells();
      std::sort(out.begin(), out.end());
      state.reset();
      Exec("DELETE FROM " + table);
      return out;
    };
    const auto byBatch = write(batches);
    // The whole survey as one batch: most recently used first, so the last batch's cells lead.
    TCellList all;
    for (auto it = batches.rbegin(); it != batches.rend(); ++it) all.insert(all.end(), it->begin(), it->end());
    const auto whole = write({all});
    std::size_t written = 0;
    for (const auto& b : batches) written += b.size();
    EXPECT_LT(whole.size() + 20, written) << "level " << level;  // the false echoes went
    // The cells one way has and the other has not ("pcode|depth|count"), both none.
    std::vector<std::string> onlyByBatch, onlyWhole;
    std::set_difference(byBatch.begin(), byBatch.end(), whole.begin(), whole.end(), std::back_inserter(onlyByBatch));
    std::set_difference(whole.begin(), whole.end(), byBatch.begin(), byBatch.end(), std::back_inserter(onlyWhole));
    EXPECT_EQ(onlyByBatch, std::vector<std::string>{}) << "level " << level;
    EXPECT_EQ(onlyWhole, std::vector<std::string>{}) << "level " << level;
  }
  EXPECT_TRUE(messages.empty());
}

// A line crosses two small shoals with one ping on each top: alone, such a cell is a spike, and
// both go, as does a false echo at 40 m. A later line beside the first shoal's top shows the shoal:
// the removed top is put back, as if never removed, and batch by batch ends as the whole trip
// cleaned at once. A line across the second shoal logs its top again, agreeing with it: the new
// soundings merge into it. A line over the echo's place logs the bottom there: the echo stays out of it.
TEST_F(CellWriter, ARemovedCellIsPutBackWhenALaterLineCarriesIt) {
  cleaningLevel = 1;
  TPeanoDataBase coder(15);
  coder.SelectBlock(CodeAt(0, 0));
  const std::string table = coder.DepthTable();
  // Lines of cells, in batches of the service's size, the newest cell first; `last`: the service's
  // last batch.
  auto batches = [&](const std::vector<std::pair<std::uint64_t, float>>& cells, bool last) {
    std::vector<TBatch> out;
    for (std::size_t at = 0; at < cells.size(); at += kMaxCells) {
      TBatch b;
      for (std::size_t i = at; i < std::min(cells.size(), at + kMaxCells); ++i)
        b.Cells.insert(b.Cells.begin(), {cells[i].second, 1, cells[i].first, 0, 0});
      b.MayWait = !(last && at + kMaxCells >= cells.size());
      b.EndsRun = !b.MayWait;
      out.push_back(std::move(b));
    }
    return out;
  };
  auto run = [&](const std::vector<std::pair<std::uint64_t, float>>& cells, bool last) {
    for (TBatch& b : batches(cells, last)) Run(std::move(b));
  };
  std::vector<std::pair<std::uint64_t, float>> first;
  for (int e = -100; e <= 100; e += 5)
    first.push_back({CodeAt(e, 0), e == 0 || e == -30 ? 200.0f : e == -60 ? 400.0f : static_cast<float>(250 + (e / 5) % 2)});
  run(first, false);
  EXPECT_EQ(Cell(CodeAt(0, 0)), "") << "the top is a spike while the first line alone shows it";
  EXPECT_EQ(Cell(CodeAt(-30, 0)), "");
  EXPECT_EQ(Cell(CodeAt(-60, 0)), "");
  EXPECT_EQ(shared.CleanedTotal, 3);
  // Across the shoal, a cell beside its top.
  std::vector<std::pair<std::uint64_t, float>> across;
  for (int n = -100; n <= 100; n += 5) {
    const float depth = n == 0 ? 204.0f : std::abs(n) == 5 ? 210.0f : std::abs(n) == 10 ? 235.0f : static_cast<float>(250 + (n / 5) % 2);
    across.push_back({CodeAt(3, n), depth});
  }
  run(across, true);
  EXPECT_EQ(Cell(CodeAt(0, 0)), "200:1") << "the line beside it carries the top";
  EXPECT_EQ(shared.CleanedTotal, 2);
  auto cells = [&] {
    auto out = Rows("SELECT PCODE, DEPTH, ICOUNT FROM " + table + " ORDER BY PCODE");
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto byBatch = cells();
  // The whole trip at once, into a service of its own: the latest cells lead.
  Exec("DELETE FROM " + table);
  state = std::make_unique<TWriterState>(config);
  state->NetMessage = [this](const std::string& t) { messages.push_back(t); };
  state->CleaningLevel = [this] { return cleaningLevel; };
  TBatch all;
  for (const auto* line : {&across, &first}) {
    auto those = batches(*line, false);
    for (auto b = those.rbegin(); b != those.rend(); ++b) all.Cells.insert(all.Cells.end(), b->Cells.begin(), b->Cells.end());
  }
  all.MayWait = false;
  Run(std::move(all));
  EXPECT_EQ(cells(), byBatch);

  // That service goes on: across the second shoal, and over the echo's place.
  std::vector<std::pair<std::uint64_t, float>> over;
  for (int n = -40; n <= 40; n += 5) {
    const float depth = n == 0 ? 204.0f : std::abs(n) == 5 ? 210.0f : std::abs(n) == 10 ? 235.0f : static_cast<float>(250 + (n / 5) % 2);
    over.push_back({CodeAt(-30, n), depth});
  }
  for (int e = -75; e <= -45; e += 5) over.push_back({CodeAt(e, 0), 250.0f});
  run(over, true);
  EXPECT_EQ(Cell(CodeAt(-30, 0)), "202:2");
  EXPECT_EQ(Cell(CodeAt(-60, 0)), "250:1");
  EXPECT_TRUE(messages.empty());
}

// The last cells of a line wait for the cells after them; a jump of more than ten cells' widths
// (a gap in the fixes) ends the line, so they are judged with the batch that jumps, and a false
// echo at the line's end goes then, not at the service's stop. A shorter step goes on with the
// line: the end waits.
TEST_F(CellWriter, AJumpInTheTrackEndsTheLineAndItsLastCellsAreJudged) {
  cleaningLevel = 1;
  const double width = 4e7 / std::ldexp(1.0, (15 + 33) / 2);  // a cell's width at order 15
  for (const auto& [widths, judged] : {std::pair{12.0, true}, std::pair{8.0, false}}) {
    SCOPED_TRACE(widths);
    state = std::make_unique<TWriterState>(config);  // a service of its own
    state->NetMessage = [this](const std::string& t) { messages.push_back(t); };
    state->CleaningLevel = [this] { return cleaningLevel; };
    const double y = judged ? 0 : 60 * width;  // each case on its own line
    // A line of 25 m cells, the newest a false echo at half the depth.
    TCellList line;
    for (int i = 0; i < 30; ++i)
      line.insert(line.begin(), {static_cast<float>(250 + (i % 3) - 1), 1, CodeAt(i * 1.5 * width, y), 0, 0});
    line.front().MeanDepth = 125;
    const std::uint64_t echo = line.front().Code;
    Run({line});
    EXPECT_NE(Cell(echo), "") << "judged before its line went on";
    // Three cells on, beyond the jump.
    const double x0 = 29 * 1.5 * width + widths * width;
    TCellList on;
    for (int i = 0; i < 3; ++i) on.insert(on.begin(), {250, 1, CodeAt(x0 + i * 1.5 * width, y), 0, 0});
    Run({on});
    EXPECT_EQ(Cell(echo).empty(), judged);
  }
  EXPECT_TRUE(messages.empty());
}

// A jump in the track ends the boat's line; crossing longitude 0, where the equal-area plane's ends
// meet, does not.
TEST(LineWindow, AJumpEndsTheLineButLongitudeZeroDoesNot) {
  TLineWindow line;
  line.Add(1, peano::kDomainXMax - 2.0, 100.0, 24.0);
  line.Add(2, 1.0, 100.0, 24.0);
  EXPECT_EQ(line.Held(), (std::deque<std::uint64_t>{1, 2}));
  EXPECT_TRUE(line.TakeReleased().empty());
  line.Add(3, 60.0, 100.0, 24.0);
  EXPECT_EQ(line.Held(), (std::deque<std::uint64_t>{3}));
  EXPECT_EQ(line.TakeReleased(), (std::vector<std::uint64_t>{1, 2}));
}
