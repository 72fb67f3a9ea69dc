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
  // Another connection in the middle of the read.
  cells.BeforeRead(ours);
  OwnWork(other);
  TCellMap read;
  read.Add(7, {});
  EXPECT_FALSE(cells.Keep(ours, 1, "BATHTEST", read));
  EXPECT_FALSE(cells.Check(ours));
}
