#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "Common/exchange/ImportCore.h"
#include "support/FirebirdTestSupport.h"

using exchange::ImportCore;
using exchange::UpdateOption;

namespace {

struct DepthWrite {
  uint64_t code;
  int count, stored;
  bool insertOnly;
};
struct RHWrite {
  int rough, hard, umode, utype;
  bool operator==(const RHWrite&) const = default;
};

struct RecordingSink : exchange::CellSink {
  std::vector<DepthWrite> depths;
  std::vector<RHWrite> rhs;
  void WriteDepth(uint64_t code, int count, int stored, bool insertOnly) override {
    depths.push_back({code, count, stored, insertOnly});
  }
  void WriteRH(uint64_t, int16_t r, int16_t h, int umode, int utype) override {
    rhs.push_back({r, h, umode, utype});
  }
};

constexpr int kInshore = 15, kDeepSea = 9;
// Points 0.001 degrees of latitude apart lie in different cells at either level.
double LatOf(int i) { return 55.0 + i * 0.001; }

}  // namespace

TEST(ImportCore, PointsOfOneCellBecomeOneWriteOfTheirMean) {
  RecordingSink sink;
  ImportCore core(sink, kInshore, UpdateOption::Merge);
  for (double d : {10.0, 11.0, 12.0}) core.AddDepthPoint(55.0, 5.0, d);
  core.Finish();
  ASSERT_EQ(sink.depths.size(), 1u);
  EXPECT_EQ(sink.depths[0].stored, 110);
  EXPECT_EQ(sink.depths[0].count, 3);
  EXPECT_FALSE(sink.depths[0].insertOnly);
  EXPECT_EQ(core.Counters().depthAdded, 1);
  EXPECT_EQ(core.Counters().skipped, 2);

  // The count stops at the 16-bit limit.
  sink.depths.clear();
  core.Reset();
  for (int i = 0; i < 40000; ++i) core.AddDepthPoint(55.0, 5.0, 10.0);
  core.Finish();
  ASSERT_EQ(sink.depths.size(), 1u);
  EXPECT_EQ(sink.depths[0].count, 32767);
}

TEST(ImportCore, ReturnsFoldIntoTheirCellAndAFullListIsWrittenFirst) {
  RecordingSink sink;
  ImportCore core(sink, kInshore, UpdateOption::Merge);
  core.AddDepthPoint(LatOf(0), 5.0, 10.0);
  core.AddDepthPoint(LatOf(1), 5.0, 20.0);
  core.AddDepthPoint(LatOf(0), 5.0, 12.0);  // back to the first cell
  core.Finish();
  ASSERT_EQ(sink.depths.size(), 2u);
  const bool firstIsMerged = sink.depths[0].count == 2;
  EXPECT_EQ(sink.depths[firstIsMerged ? 0 : 1].stored, 110);  // the returning point merged
  EXPECT_EQ(sink.depths[firstIsMerged ? 1 : 0].stored, 200);
  EXPECT_EQ(sink.depths[firstIsMerged ? 1 : 0].count, 1);

  sink.depths.clear();
  core.Reset();
  // 10002 cells: the 10001st to enter the list makes the 10000 listed be written.
  for (int i = 0; i < 10001; ++i) core.AddDepthPoint(LatOf(i), 5.0, 1.0);
  EXPECT_TRUE(sink.depths.empty());
  core.AddDepthPoint(LatOf(10001), 5.0, 1.0);
  EXPECT_EQ(sink.depths.size(), 10000u);
  EXPECT_EQ(core.DepthListSize(), 1u);
  core.Finish();
  EXPECT_EQ(sink.depths.size(), 10002u);

  // An aborted run leaves nothing behind for the next.
  sink.depths.clear();
  core.AddDepthPoint(LatOf(0), 5.0, 1.0);
  core.AddDepthPoint(LatOf(1), 5.0, 1.0);
  core.Reset();
  core.Finish();
  EXPECT_TRUE(sink.depths.empty());
  EXPECT_EQ(core.Counters().skipped, 0);
}

// Points of 15000 cells in random order, two a cell and a third for every seventh cell a few
// cells later: each list reaches the sink in code order (table by table, along the index), and
// holds every cell once with the mean and count of its points, as in the order they came.
TEST(ImportCore, EachListIsWrittenInCodeOrderWithEveryCellAsFolded) {
  struct FlushSink : RecordingSink {
    std::vector<size_t> ends;
    void ListWritten() override { ends.push_back(depths.size()); }
  } sink;
  ImportCore core(sink, kInshore, UpdateOption::Merge);
  constexpr int kCells = 15000;
  std::vector<int> order(kCells);
  for (int i = 0; i < kCells; ++i) order[i] = i;
  std::mt19937 rng(5);
  std::shuffle(order.begin(), order.end(), rng);
  std::map<int, int> expected;  // stored depth (the cell's number) -> count
  for (int k = 0; k < kCells; ++k) {
    const int i = order[k];
    core.AddDepthPoint(LatOf(i), 5.0, i / 10.0);
    core.AddDepthPoint(LatOf(i), 5.0, i / 10.0);
    expected[i] = 2;
    // A return to a cell still listed (none across the list written at the 10001st cell).
    if (k >= 3 && k % 7 == 0 && (k < 9990 || k > 10010)) {
      const int back = order[k - 3];
      core.AddDepthPoint(LatOf(back), 5.0, back / 10.0);
      expected[back] = 3;
    }
  }
  core.Finish();
  ASSERT_EQ(sink.depths.size(), static_cast<size_t>(kCells));
  std::map<int, int> written;
  for (const auto& d : sink.depths) written[d.stored] = d.count;
  EXPECT_EQ(written, expected);
  ASSERT_GE(sink.ends.size(), 2u);
  EXPECT_EQ(sink.ends[0], ImportCore::kListSize);
  size_t begin = 0;
  for (size_t end : sink.ends) {
    for (size_t j = begin + 1; j < end; ++j) ASSERT_LT(sink.depths[j - 1].code, sink.depths[j].code) << j;
    begin = end;
  }
}

// Held points of cells met once go to the lists in cell order and give the writes the same
// points fed in cell order give; with a cell met twice, or more points than may be held, they go
// in the order they came. A stop hands on no more, and every point handed on is written.
TEST(ImportCore, HeldPointsGoInCellOrderWhenEachCellHasOne) {
  struct Point {
    int cell;
    double depth;
  };
  auto depths = [](const RecordingSink& s) {
    std::vector<std::tuple<uint64_t, int, int>> out;
    for (const auto& d : s.depths) out.emplace_back(d.code, d.count, d.stored);
    return out;
  };
  // Fed as they come, held or not; `stopAt` points handed on at most.
  auto feed = [](RecordingSink& sink, const std::vector<Point>& points, bool hold, size_t stopAt = SIZE_MAX,
                 size_t maxHeld = ImportCore::kMaxHeld) {
    ImportCore core(sink, kInshore, UpdateOption::Merge);
    if (hold)
      core.HoldPoints([&](size_t done, size_t) { return done < stopAt; }, maxHeld);
    for (const Point& p : points) {
      core.AddDepthPoint(LatOf(p.cell), 5.0, p.depth);
      core.AddRHPoint(LatOf(p.cell), 5.0, 100 + p.cell % 50, 0);
    }
    EXPECT_EQ(core.HeldPoints(), hold && maxHeld >= 2 * points.size() ? 2 * points.size() : 0u);
    core.WriteHeld();
    core.Finish();
    return core.Counters();
  };
  constexpr int kCells = 25000;  // more than two lists
  std::vector<Point> sorted, shuffled;
  for (int i = 0; i < kCells; ++i) sorted.push_back({i, i / 10.0});
  shuffled = sorted;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  RecordingSink inOrder, held;
  feed(inOrder, sorted, false);
  feed(held, shuffled, true);
  EXPECT_EQ(depths(held), depths(inOrder));
  EXPECT_EQ(held.rhs, inOrder.rhs);
  for (size_t j = 1; j < held.depths.size(); ++j) ASSERT_LT(held.depths[j - 1].code, held.depths[j].code) << j;

  // A cell met again after a full list: its two merges depend on their order, so the file's;
  // and the same past the most points held.
  std::vector<Point> again = shuffled;
  again.push_back({shuffled.front().cell, 99.0});
  RecordingSink asRead, heldAgain, overLimit;
  feed(asRead, again, false);
  feed(heldAgain, again, true);
  EXPECT_EQ(depths(heldAgain), depths(asRead));
  EXPECT_EQ(heldAgain.rhs, asRead.rhs);
  feed(overLimit, again, true, SIZE_MAX, 3001);
  EXPECT_EQ(depths(overLimit), depths(asRead));
  EXPECT_EQ(overLimit.rhs, asRead.rhs);

  // A stop after 12345 points: those, and no others, written (the depths come first).
  RecordingSink stopped;
  const auto counters = feed(stopped, shuffled, true, 12345);
  ASSERT_EQ(stopped.depths.size(), 12345u);
  EXPECT_EQ(counters.depthAdded, 12345);
  EXPECT_TRUE(stopped.rhs.empty());
  for (size_t j = 0; j < stopped.depths.size(); ++j) ASSERT_EQ(stopped.depths[j].code, held.depths[j].code) << j;
}

TEST(ImportCore, StoredDepthsAndUpdateOptions) {
  struct Case {
    int level;
    UpdateOption option;
    double depth;
    int stored;  // -1: not written, counted as skipped
    int count;
    bool insertOnly;
  } cases[] = {
      {kInshore, UpdateOption::Merge, 12.25, 122, 1, false},  // halves to even
      {kInshore, UpdateOption::Merge, 12.75, 128, 1, false},
      {kInshore, UpdateOption::Merge, 3270.0, -1, 0, false},
      {kInshore, UpdateOption::Merge, 3269.94, 32699, 1, false},
      {kDeepSea, UpdateOption::Merge, 3270.0, 3270, 1, false},
      {kDeepSea, UpdateOption::Replace, 40.4, 40, -1, false},
      {kDeepSea, UpdateOption::InsertOnly, 40.6, 41, 1, true},
      {kInshore, UpdateOption::Merge, std::numeric_limits<double>::quiet_NaN(), -1, 0, false},
      {kInshore, UpdateOption::Merge, 1e300, -1, 0, false},
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    ImportCore core(sink, c.level, c.option);
    core.AddDepthPoint(55.0, 5.0, c.depth);
    core.Finish();
    SCOPED_TRACE(c.depth);
    if (c.stored < 0) {
      EXPECT_TRUE(sink.depths.empty());
      EXPECT_EQ(core.Counters().skipped, 1);
      EXPECT_EQ(core.Counters().depthAdded, 0);
      continue;
    }
    ASSERT_EQ(sink.depths.size(), 1u);
    EXPECT_EQ(sink.depths[0].stored, c.stored);
    EXPECT_EQ(sink.depths[0].count, c.count);
    EXPECT_EQ(sink.depths[0].insertOnly, c.insertOnly);
  }
}

TEST(ImportCore, RoughnessAndHardnessCells) {
  struct Case {
    UpdateOption option;
    double rough, hard;
    std::vector<RHWrite> written;
    int roughAdded, hardAdded;
  } cases[] = {
      {UpdateOption::Merge, 120.4, 300.5, {{120, 300, 0, 0}}, 1, 1},
      {UpdateOption::Merge, 10001, -1, {}, 0, 0},  // both clamp to 0: nothing written
      {UpdateOption::Merge, 0, 0, {}, 0, 0},
      {UpdateOption::Merge, 10001, 50, {{0, 50, 0, 2}}, 0, 1},
      {UpdateOption::Replace, 50, -1, {{50, 0, 1, 1}}, 1, 0},
      {UpdateOption::InsertOnly, 70000, 80, {{0, 80, 2, 2}}, 0, 1},  // clamped before narrowing
  };
  for (const auto& c : cases) {
    RecordingSink sink;
    ImportCore core(sink, kInshore, c.option);
    core.AddRHPoint(55.0, 5.0, c.rough, c.hard);
    core.Finish();
    SCOPED_TRACE(std::to_string(c.rough) + "/" + std::to_string(c.hard));
    EXPECT_EQ(sink.rhs, c.written);
    EXPECT_EQ(core.Counters().roughnessAdded, c.roughAdded);
    EXPECT_EQ(core.Counters().hardnessAdded, c.hardAdded);
  }
  // Two points of one cell: both means.
  RecordingSink sink;
  ImportCore core(sink, kInshore, UpdateOption::Merge);
  core.AddRHPoint(55.0, 5.0, 100, 200);
  core.AddRHPoint(55.0, 5.0, 200, 0);
  core.Finish();
  EXPECT_EQ(sink.rhs, (std::vector<RHWrite>{{150, 100, 0, 0}}));
}

TEST(ImportCore, PalettesAndConversion) {
  benthora::testing::TempFolder tmp;
  const std::string v1 = tmp.File("vessel.pal"), v2 = tmp.File("office.pal");
  std::ofstream(v1) << "1\nname\n0\n5000\n4000\n";
  std::ofstream(v2) << "2\nname\n0\n10000\nx\n1000\n500\n";
  const auto vessel = exchange::ReadPaletteRange(v1);
  const auto office = exchange::ReadPaletteRange(v2);
  EXPECT_EQ(vessel.E1Max, 5000);
  EXPECT_EQ(vessel.E1Min, 0);
  EXPECT_EQ(office.E2Max, 10000);  // not a number
  EXPECT_EQ(office.E1Min, 1000);
  EXPECT_EQ(office.E2Min, 500);
  try {
    exchange::ReadPaletteRange(tmp.File("none.pal"));
    ADD_FAILURE();
  } catch (const exchange::PaletteError& e) {
    EXPECT_EQ(std::string(e.what()), "Missing RH palette " + tmp.File("none.pal"));
  }
  // A scale line that is no int, including one too large to hold, is refused with its text.
  for (const std::string scale : {"1.5", "2.07E+99", "4294967296", "-2147483649"}) {
    const std::string bad = tmp.File("bad.pal");
    std::ofstream(bad) << "1\nname\n" << scale << "\n5000\n4000\n";
    try {
      exchange::ReadPaletteRange(bad);
      ADD_FAILURE() << scale;
    } catch (const exchange::PaletteError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid palette file. Error='" + scale + "' is not a valid integer value");
    }
  }

  // Linear: E1 factor 9000/5000, E2 factor 9500/4000.
  exchange::PalettePair linear(vessel, office);
  int16_t r = 2500, h = 2000;
  linear.ConvertRH(r, h);
  EXPECT_EQ(r, 5500);
  EXPECT_EQ(h, 5250);
  r = 32000;
  h = 0;
  linear.ConvertRH(r, h);
  EXPECT_EQ(r, 32767);  // clamped, not wrapped
  EXPECT_EQ(h, 500);

  // Square-root scales with equal ranges give the value back.
  exchange::PaletteRange root;
  root.LookupScale = 1;
  exchange::PalettePair same(root, root);
  r = 4000;
  h = 9;
  same.ConvertRH(r, h);
  EXPECT_NEAR(r, 4000, 1);
  EXPECT_NEAR(h, 9, 1);

  // A zero vessel range gives no factor: values pass unchanged.
  exchange::PaletteRange flat;
  flat.E1Max = 0;
  exchange::PalettePair none(flat, office);
  EXPECT_FALSE(none.Usable());
  r = 123;
  h = 456;
  none.ConvertRH(r, h);
  EXPECT_EQ(r, 123);
  EXPECT_EQ(h, 456);
}
