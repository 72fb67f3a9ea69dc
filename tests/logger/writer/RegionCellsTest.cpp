#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../Common/database/DbFixture.h"
#include "logger/core/RegionCells.h"

using SvcThreads::TCellMap;
using SvcThreads::TRegionCells;

namespace {

class RegionCells : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    dm.reset();
  }
  // A region read whole on our connection, as the writer reads it.
  bool ReadAndKeep() {
    cells.BeforeRead(ours);
    fb::Transaction tr(ours);
    fb::Query q(tr);
    q.SetSQL("SELECT COUNT(*) FROM RDB$DATABASE");
    tr.Start();
    q.Execute();
    q.Close();
    tr.Commit();
    TCellMap read;
    read.Add(7, {});
    return cells.Keep(ours, 1, "BATHTEST", read);
  }
  void OwnWork(fb::Attachment& db) {
    fb::Transaction tr(db);
    tr.Start();
    tr.Commit();
  }

  TRegionCells cells;
  fb::Attachment ours, other;
};

}  // namespace

// What the writer keeps of a region stands while only its own connection works on the
// database; another connection's transaction, started since or open while the region was read
// (it may commit changes the read did not see), drops it.
TEST_F(RegionCells, KeptOnlyWhileNoOtherConnectionCanHaveChangedTheDatabase) {
  ours.Open(path);
  other.Open(path);
  ASSERT_TRUE(ReadAndKeep());
  ASSERT_NE(cells.Find(1, "BATHTEST"), nullptr);
  EXPECT_EQ(cells.Find(1, "BATHOTHER"), nullptr);
  for (int i = 0; i < 3; ++i) OwnWork(ours);
  EXPECT_TRUE(cells.Check(ours));
  EXPECT_NE(cells.Find(1, "BATHTEST"), nullptr);

  OwnWork(other);
  EXPECT_FALSE(cells.Check(ours));
  EXPECT_EQ(cells.Find(1, "BATHTEST"), nullptr);
  ASSERT_TRUE(ReadAndKeep());
  EXPECT_TRUE(cells.Check(ours));

  // Open across the read, committed after it without starting another.
  fb::Transaction open(other);
  open.Start();
  EXPECT_FALSE(ReadAndKeep());
  open.Commit();
  EXPECT_FALSE(cells.Check(ours));
  // Our own transaction open across the read is no other's.
  fb::Transaction mine(ours);
  mine.Start();
  EXPECT_TRUE(ReadAndKeep());
  mine.Commit();
  EXPECT_TRUE(cells.Check(ours));
  // Nor does our read-only one, which the engine does not count, hide another's.
  fb::Transaction reading(ours);
  reading.SetReadOnly(true);
  reading.Start();
  open.Start();
  EXPECT_FALSE(ReadAndKeep());
  open.Commit();
  EXPECT_TRUE(ReadAndKeep());
  reading.Commit();
  EXPECT_TRUE(cells.Check(ours));
  // Another connection in the middle of the read.
  cells.BeforeRead(ours);
  OwnWork(other);
  TCellMap read;
  read.Add(7, {});
  EXPECT_FALSE(cells.Keep(ours, 1, "BATHTEST", read));
  EXPECT_FALSE(cells.Check(ours));
}

// The kept cells stay in code order however rows come back: a row read again replaces its cell,
// a new one takes its place in the order, a written code without a row is gone.
TEST(CellMap, RowsReadAgainReplaceTheirCellsInCodeOrder) {
  auto cell = [](double depth) { return SvcThreads::TRegionCell{depth, {}}; };
  auto listed = [](const TCellMap& m) {
    std::string out;
    for (const auto& [code, c] : m) out += std::to_string(code) + "=" + std::to_string(static_cast<int>(c.depth)) + " ";
    return out;
  };
  TCellMap m;
  for (const auto& [code, depth] : {std::pair{30, 3.0}, {10, 1.0}, {20, 2.0}, {10, 9.0}}) m.Add(code, cell(depth));
  m.Sort();
  EXPECT_EQ(listed(m), "10=9 20=2 30=3 ");  // of one code the last read stands
  m.Replace({5, 20, 25, 30, 40}, {{40, cell(4)}, {5, cell(5)}, {25, cell(6)}, {20, cell(7)}});
  EXPECT_EQ(listed(m), "5=5 10=9 20=7 25=6 40=4 ");
  m.Erase(25);
  m.Erase(99);
  EXPECT_EQ(listed(m), "5=5 10=9 20=7 40=4 ");
}

// The points kept for the cleaning follow every change to the cells: after each, they and the
// range are what a map made afresh from the same cells gives. A point left behind would be judged
// at a depth its cell no longer has.
TEST(CellMap, KeptPointsAreWhatTheCellsGiveAfterEveryChange) {
  auto cell = [](std::int32_t code, double depth, float count = 1) {
    SvcThreads::TRegionCell c{depth, {}};
    c.point.Code = code;
    c.point.Latitude = 50 + code * 1e-4f;
    c.point.Longitude = -4 - code * 1e-4f;
    c.point.Count = count;
    return TCellMap::Entry{code, c};
  };
  auto check = [](TCellMap& m, const char* step) {
    TCellMap fresh;
    for (const auto& [code, c] : m) fresh.Add(code, c);
    fresh.Sort();
    double lo = 0, hi = 0, wantLo = 0, wantHi = 0;
    m.Range(lo, hi);
    fresh.Range(wantLo, wantHi);
    EXPECT_EQ(lo, wantLo) << step;
    EXPECT_EQ(hi, wantHi) << step;
    if (!(hi > lo)) return;
    const auto& got = m.Points(lo, hi);
    const auto& want = fresh.Points(lo, hi);
    ASSERT_EQ(got.size(), want.size()) << step;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Code, want[i].Code) << step << " at " << i;
      EXPECT_EQ(got[i].Depth, want[i].Depth) << step << " at " << i;
      EXPECT_EQ(got[i].Count, want[i].Count) << step << " at " << i;
      EXPECT_EQ(got[i].Latitude, want[i].Latitude) << step << " at " << i;
    }
  };
  TCellMap m;
  for (std::int32_t code : {10, 20, 30, 40, 50}) m.Add(code, cell(code, 10 + code / 10).second);
  m.Sort();
  double lo = 0, hi = 0;
  m.Range(lo, hi);
  m.Points(lo, hi);  // made once: every change after works on the kept points
  check(m, "read");
  m.Replace({20, 40}, {cell(40, 13.5, 2), cell(20, 12.5, 2)});
  check(m, "merged where they stand");
  m.Replace({30, 35}, {cell(35, 12)});
  check(m, "one gone, one new");
  m.Erase(35);
  check(m, "one erased");
  m.Replace({50}, {cell(50, 30)});
  check(m, "a new deepest");
  m.Replace({50}, {cell(50, 14)});
  check(m, "the deepest made shallower");
  m.Replace({5}, {cell(5, 8)});
  check(m, "a new shallowest");
  m.Erase(5);
  check(m, "the shallowest erased");
  // A cleaning removes the cells of 20 and 40: their points go to the end, the others keep order.
  m.Range(lo, hi);
  auto& points = m.Points(lo, hi);
  std::stable_partition(points.begin(), points.end(), [](const peano::TXPoint& p) { return p.Code != 20 && p.Code != 40; });
  m.RemoveFrom(points.size() - 2);
  check(m, "a cleaning's removals");
  std::string codes;
  for (const auto& e : m) codes += std::to_string(e.first) + " ";
  EXPECT_EQ(codes, "10 50 ");
}
