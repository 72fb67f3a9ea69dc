/*
 * Runs the data module's depth writes against a real Firebird file and checks the rows they leave
 * behind. The usual path is a cell planted with plain SQL, a WriteDepth call that merges or
 * replaces it, and a read through a separate attachment that undoes the scrambling. Because that
 * attachment sees only committed work, a write must be committed before its row is checked. Other
 * tests cover refused input, batches sharing one transaction, tables made on first use, deletes,
 * and the range queries that find written cells again.
 */
#include <optional>

#include <algorithm>

#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "DbFixture.h"

using Tencrypt::ScrambleDepth;
using Tencrypt::UnscrambleDepth;

namespace {

// A cell in plain form, with the depth already unscrambled. The count is stored unscrambled, so it
// needs no key.
struct Cell {
  int value;
  int count;
  bool operator==(const Cell&) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints "(1010, 4)" instead of
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Cell& c) {
  return os << "(" << c.value << ", " << c.count << ")";
}

// One row of the merge table. An empty stored means no row exists before the write, which is a
// different case from a cell with a small count.
struct DepthCase {
  const char* what;
  std::optional<Cell> stored;
  Cell sample;
  int mode;   // the module's update mode
  bool fine;  // table kind "I" (threshold 100) or "Y" (30)
  std::optional<Cell> expected;
};

}  // namespace

class DepthMerge : public DbFixture {
 protected:
  // The stored cell as the procedure leaves it, unscrambled with the writer's key.
  std::optional<Cell> ReadCell(const std::string& table, int pcode, int key) {
    // Rows joins fields with "|", so the select order matters: depth stands before the bar and
    // icount after it. A missing row becomes nullopt, which never equals an expected Cell.
    const auto rows = Rows("select depth, icount from " + table + " where pcode = " + std::to_string(pcode));
    if (rows.empty()) return std::nullopt;
    const auto bar = rows[0].find('|');
    const int stored = std::stoi(rows[0].substr(0, bar));
    return Cell{UnscrambleDepth(stored, key, pcode), std::stoi(rows[0].substr(bar + 1))};
  }
  // Plants a cell by direct insert, bypassing the merge rules, so states such as a locked count of
  // 32767 or a negative count can be set up. The table must already exist. The depth is scrambled
  // with the same key and pcode that ReadCell will use.
  void Store(const std::string& table, int pcode, int key, Cell c) {
    int16_t mask;
    Exec("insert into " + table + " (pcode, depth, icount) values (?, ?, ?)",
         {int64_t{pcode}, int64_t{ScrambleDepth(c.value, key, pcode, mask)}, int64_t{c.count}});
  }
};

// Within the threshold the result is the count-weighted mean, cut toward zero: 1000 x 3 and 1040 x
// 1 give 4040 / 4 = 1010. At 1120 the difference of 120 exceeds 100, so the depth stays 1000 and
// only the count grows. The weighted case gives 96100000 / 32000 = 3003.125, stored as 3003. Sums
// stop at 32766 because 32767 marks a locked cell, which only mode 1 may change.
TEST_F(DepthMerge, EachRuleAsStoredCellAndSampleToNewCell) {
  const DepthCase cases[] = {
      {"first value", std::nullopt, {500, 1}, 0, true, Cell{500, 1}},
      {"first value keeps the count's size", std::nullopt, {500, -10}, 0, true, Cell{500, 10}},
      {"within the fine threshold: mean", Cell{1000, 3}, {1040, 1}, 0, true, Cell{1010, 4}},
      {"fine threshold is not exceeded at 100", Cell{1000, 3}, {1100, 1}, 0, true, Cell{1025, 4}},
      {"fine outlier: kept, still counted", Cell{1000, 3}, {1120, 1}, 0, true, Cell{1000, 4}},
      {"coarse outlier above 30", Cell{100, 3}, {131, 1}, 0, false, Cell{100, 4}},
      {"coarse mean truncates", Cell{100, 3}, {130, 1}, 0, false, Cell{107, 4}},
      {"a single value accepts any second", Cell{1000, 1}, {5000, 1}, 0, true, Cell{3000, 2}},
      {"integer mean truncates", Cell{101, 1}, {102, 1}, 0, true, Cell{101, 2}},
      {"truncates toward zero", Cell{-101, 1}, {-102, 1}, 0, true, Cell{-101, 2}},
      {"negative stored count counts as positive", Cell{1000, -3}, {1040, 1}, 0, true, Cell{1010, 4}},
      {"weights by counts", Cell{3000, 30000}, {3050, 2000}, 0, true, Cell{3003, 32000}},
      {"count saturates at 32766", Cell{1000, 32000}, {1000, 1000}, 0, true, Cell{1000, 32766}},
      {"32767 by sum still saturates", Cell{1000, 32766}, {1000, 1}, 0, true, Cell{1000, 32766}},
      {"locked cell ignores merges", Cell{1000, 32767}, {1050, 1}, 0, true, Cell{1000, 32767}},
      {"locked cell ignores replace", Cell{1000, 32767}, {2000, 7}, 3, true, Cell{1000, 32767}},
      {"locked cell ignores keep mode", Cell{1000, 32767}, {2000, 1}, 2, true, Cell{1000, 32767}},
      {"overwrite even a locked cell, count 1", Cell{1000, 32767}, {2000, 5}, 1, true, Cell{2000, 1}},
      {"overwrite", Cell{1000, 3}, {2000, 5}, 1, true, Cell{2000, 1}},
      {"overwrite a missing cell", std::nullopt, {2000, 5}, 1, true, Cell{2000, 5}},
      {"keep existing", Cell{1000, 3}, {2000, 1}, 2, true, Cell{1000, 3}},
      {"keep mode inserts a missing cell", std::nullopt, {2000, 1}, 2, true, Cell{2000, 1}},
      {"replace mode sends count -1", Cell{1000, 3}, {2000, 7}, 3, true, Cell{2000, 1}},
      {"replace mode on a missing cell", std::nullopt, {2000, 7}, 3, true, Cell{2000, 1}},
      {"negative count replaces", Cell{1000, 3}, {2000, -10}, 0, true, Cell{2000, 10}},
      {"deepest inshore depth", Cell{32767, 2}, {32767, 1}, 0, true, Cell{32767, 3}},
  };
  const int keys[] = {0, 1234, -1, -32768, 32767, 17};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = c.fine ? "BATHI1" : "BATHY1";
    // Each case gets a pcode of its own, 1000003, then -2000006 and so on, so cases sharing a
    // table never meet each other's cells.
    const int pcode = (i % 2 ? -1 : 1) * (1000003 * (i + 1));  // negative codes too
    const int key = keys[i % std::size(keys)];
    ++i;
    // The kind must be set before the table is made, since a table keeps the threshold of the kind
    // it was created with.
    dm->SetTableKind(c.fine ? "I" : "Y");
    if (c.stored) {
      // The direct insert in Store needs the table now; without a stored cell, WriteDepth is left
      // to make it itself.
      ASSERT_TRUE(dm->EnsureDepthTable(table)) << dm->LastError();
      Store(table, pcode, key, *c.stored);
    }
    dm->SetUpdateMode(c.mode);
    bool ok = false;
    dm->WriteDepth(table, pcode, c.sample.value, c.sample.count, key, true, ok);
    ASSERT_TRUE(ok) << dm->LastError();
    EXPECT_EQ(ReadCell(table, pcode, key), c.expected);
  }
  EXPECT_TRUE(messages.empty());
}

// The pcode enters the scrambling, so its extremes are tried too: the largest int and, through the
// cast, the smallest.
TEST_F(DepthMerge, DepthsAreStoredScrambledAndReadBackWithTheKey) {
  const int key = 4321;
  bool ok = false;
  for (int pcode : {1, 77, -5, 0x7FFFFFFF, static_cast<int>(0x80000000u)}) {
    dm->WriteDepth("BATHI3", pcode, 1234, 1, key, true, ok);
    ASSERT_TRUE(ok) << dm->LastError();
    const int stored = std::stoi(Rows("select depth from BATHI3 where pcode = " + std::to_string(pcode))[0]);
    int16_t mask;
    EXPECT_EQ(stored, ScrambleDepth(1234, key, pcode, mask));
    EXPECT_NE(stored, 1234);
    EXPECT_EQ(UnscrambleDepth(stored, key, pcode), 1234);
    EXPECT_NE(UnscrambleDepth(stored, key + 16, pcode), 1234);  // another company cannot read it
  }
}

TEST_F(DepthMerge, GarbageIsRefusedAndNothingWritten) {
  struct Bad {
    const char* table;
    int depth, count, key;
    const char* error;
  } bad[] = {
      {"BATHI1", 32768, 1, 0, "does not fit"},
      {"BATHI1", -40000, 1, 0, "does not fit"},
      {"BATHI1", 100, 0, 0, "count of 0"},
      {"BATHI1", 100, 40000, 0, "count"},
      {"BATHI1", 100, -32768, 0, "count"},
      {"BATHI1", 100, 1, 70000, "key"},
      {"BATHI1; DROP TABLE SYSTEM", 100, 1, 0, "not a cell table name"},
      {"MARKLINE", 100, 1, 0, "not a cell table name"},
      {"bathi1", 100, 1, 0, "not a cell table name"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.table);
    // Starts as true, so the check below passes only if the refusal itself clears it.
    bool ok = true;
    dm->WriteDepth(b.table, 5, b.depth, b.count, b.key, true, ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(dm->LastError().find(b.error), std::string::npos) << dm->LastError();
  }
  EXPECT_FALSE(dm->TableExists("BATHI1"));  // refused before a table is made
  // SYSTEM still being there shows that the statement appended to the table name was not run.
  EXPECT_TRUE(dm->TableExists("SYSTEM"));
  // replace mode sends -1, so its count is never looked at
  dm->SetUpdateMode(3);
  bool ok = false;
  dm->WriteDepth("BATHI1", 5, 100, 0, 0, true, ok);
  EXPECT_TRUE(ok) << dm->LastError();
  // The modes in use are 0 to 3; one beyond them throws instead of reporting through LastError.
  EXPECT_THROW(dm->SetUpdateMode(4), std::invalid_argument);
}

TEST_F(DepthMerge, AFailedWriteInABatchKeepsTheOthers) {
  bool ok = false;
  dm->WriteDepth("BATHI2", 1, 100, 1, 0, true, ok);
  ASSERT_TRUE(ok);
  // a cell the server refuses: its row would break a rule of the table
  int16_t mask;
  // The constraint sees the stored number, not 666, so it has to be built with the same key 0 and
  // pcode 3 as the write below.
  const int refusedValue = ScrambleDepth(666, 0, 3, mask);
  Exec("alter table BATHI2 add constraint NO_666 check (pcode <> 3 or depth <> " +
       std::to_string(refusedValue) + ")");
  // Releases the old module first; the assignment alone would connect the new one while the old
  // still existed.
  dm.reset();
  dm = NewModule();
  // With the commit flag false, this write and the next two share one transaction, so the failure
  // of cell 3 must undo only its own work.
  dm->WriteDepth("BATHI2", 2, 200, 1, 0, false, ok);
  ASSERT_TRUE(ok) << dm->LastError();
  dm->WriteDepth("BATHI2", 3, 666, 1, 0, false, ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(dm->LastError().find("NO_666"), std::string::npos) << dm->LastError();
  dm->WriteDepth("BATHI2", 4, 400, 1, 0, false, ok);
  ASSERT_TRUE(ok) << dm->LastError();
  dm->UpdateTransaction.Commit();
  EXPECT_EQ(Rows("select pcode from BATHI2 order by pcode"), (std::vector<std::string>{"1", "2", "4"}));

  // with a commit per write the failed one commits what was pending before it
  dm->WriteDepth("BATHI2", 5, 500, 1, 0, false, ok);
  dm->WriteDepth("BATHI2", 3, 666, 1, 0, true, ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(dm->UpdateTransaction.Active());
  EXPECT_EQ(Rows("select count(*) from BATHI2 where pcode = 5"), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(DepthMerge, TablesAreMadeOnFirstUseAndCheckedAgainOnANewConnection) {
  bool ok = false;
  dm->SetTableKind("I");
  dm->WriteDepth("BATHI9", 1, 1000, 3, 0, true, ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(dm->LastDepthTable(), "BATHI9");
  EXPECT_TRUE(dm->TableExists("BATHI9"));
  // threshold of the kind the table was made with: 100 for "I"
  dm->SetTableKind("Y");
  dm->WriteDepth("BATHI9", 1, 1090, 1, 0, true, ok);
  // The difference of 90 is within 100 but above 30, so the mean 4090 / 4 = 1022 proves the old
  // threshold still applies. With 30 the depth would have stayed 1000.
  EXPECT_EQ(ReadCell("BATHI9", 1, 0), (Cell{1022, 4}));
  // a table dropped while the module was away (another file, a replaced one): a new connection
  // checks the table again instead of calling a procedure that is gone
  dm->CommitAllTransactions();
  dm->Disconnect();
  // The procedure goes first because it depends on the table, and Firebird refuses to drop a table
  // still in use by one.
  Exec("drop procedure UPDATE2_BATHI9");
  Exec("drop table BATHI9");
  dm->Connect();
  dm->WriteDepth("BATHI9", 1, 1000, 1, 0, true, ok);
  EXPECT_TRUE(ok) << dm->LastError();
  // A count of 1 shows that the cell was written into a new, empty table.
  EXPECT_EQ(ReadCell("BATHI9", 1, 0), (Cell{1000, 1}));
}

TEST_F(DepthMerge, DeletesOfCellsAndOfAllCells) {
  bool ok = false;
  for (int p : {1, 2, 3}) dm->WriteDepth("BATHY5", p, 10, 1, 0, true, ok);
  dm->WriteRough("ROUGHD5", 1, 5, 6, 1, 0, 0, true, ok);
  EXPECT_TRUE(dm->DeleteDepthCell(2, "BATHY5", true));
  EXPECT_EQ(Rows("select pcode from BATHY5 order by 1"), (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(dm->DeleteDepthCell(3, "BATHY5", false));  // left to the caller's commit
  EXPECT_TRUE(dm->UpdateTransaction.Active());
  dm->UpdateTransaction.Commit();
  EXPECT_EQ(Rows("select pcode from BATHY5"), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(dm->DeleteDepthCell(1, "BATHY5 where 1=1 --", true));
  EXPECT_FALSE(dm->DeleteDepthCell(1, "BATHY6", true));  // no such table
  EXPECT_NE(dm->LastError().find("BATHY6"), std::string::npos);

  dm->DeleteAllDepthData();
  // The query still works, so the table was emptied and not dropped; rough data and groups must
  // survive this call.
  EXPECT_EQ(Rows("select count(*) from BATHY5"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Rows("select count(*) from ROUGHD5"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Rows("select count(*) from MLGROUP"), (std::vector<std::string>{"1"}));
  dm->DeleteAllRoughData();
  EXPECT_EQ(Rows("select count(*) from ROUGHD5"), (std::vector<std::string>{"0"}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(DepthMerge, TheCodersRangeQueriesReadTheWrittenCells) {
  TPeanoDataBase coder(TPeanoDataBase::kFineLevel);
  dm->SetTableKind("I");
  const int key = 99;
  std::string table;
  std::vector<int32_t> cells;
  for (int i = 0; i < 5; ++i) {
    const int32_t cell = coder.GetBathCell(table, 12000000.0 + 10.0 * i, -4000000.0 + 3.0 * i);
    bool ok = false;
    // The five depths differ, so the results tell which cells were read. Two positions falling in
    // one cell would have merged and left fewer than five values.
    dm->WriteDepth(table, cell, 200 + i, 1, key, true, ok);
    ASSERT_TRUE(ok) << dm->LastError();
    cells.push_back(cell);
  }
  auto read = [&](const std::string& sql) {
    std::vector<int> depths;
    dm->HDBathyTrans.Start();
    dm->HDBathyQuery.SetSQL(sql);
    for (dm->HDBathyQuery.Execute(); !dm->HDBathyQuery.Eof(); dm->HDBathyQuery.Next())
      depths.push_back(Tencrypt::UnscrambleDepth(static_cast<int32_t>(dm->HDBathyQuery.AsInteger(1)), key,
                                                 static_cast<int32_t>(dm->HDBathyQuery.AsInteger(0))));
    dm->HDBathyTrans.Commit();
    // Sorted so that the comparisons don't depend on the order in which the query returns rows.
    std::sort(depths.begin(), depths.end());
    return depths;
  };
  // the whole block, then a single cell
  const uint64_t cellBits = (uint64_t{1} << (64 - TPeanoDataBase::kFineLevel)) - 1;
  const uint64_t blockStart = coder.FullCode(cells[0]) & ~cellBits;
  EXPECT_EQ(read(coder.BuildRangeQueries(cellBits, blockStart)), (std::vector<int>{200, 201, 202, 203, 204}));
  EXPECT_EQ(read(coder.BuildRangeQueries(0, coder.FullCode(cells[3]))), (std::vector<int>{203}));
}
