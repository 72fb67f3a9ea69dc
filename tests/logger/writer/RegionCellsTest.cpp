#include <gtest/gtest.h>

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
