/*
 * Sends soundings through ImportCore into a real Firebird database and checks that a run is stored
 * whole or not at all. Two tests wire a DatabaseCellSink to a core and call RunInOneTransaction
 * themselves, while the last lets ImportRunner do this from a file on disk. An empty result string
 * means success and other text is the error. The tables are read back afterwards, because the
 * counters alone would not show what the database kept.
 */
#include <gtest/gtest.h>

#include "Common/database/DbFixture.h"
#include <fstream>

#include "Common/exchange/ImportCore.h"
#include "Common/exchange/ImportRun.h"
#include "Common/peano/Tencrypt.h"

using exchange::ImportCore;
using exchange::UpdateOption;

namespace {

constexpr int kKey = 7;

// Run hands back the error text as it is, so that a test can compare it with "" or search it for
// the database's own message.
class ImportRun : public DbFixture {
 protected:
  std::string Run(ImportCore& core, const std::function<void()>& read) {
    return exchange::RunInOneTransaction(*dm, core, read);
  }
  // The table's cells as "depth|count", unscrambled.
  std::vector<std::string> Cells(const std::string& table) {
    std::vector<std::string> out;
    // The pcode has to be selected with each row, as UnscrambleDepth needs it together with the
    // key.
    for (const auto& row : Rows("select pcode, depth, icount from " + table + " order by pcode")) {
      // The row holds three fields, so its first and last bars enclose the depth.
      const auto a = row.find('|'), b = row.rfind('|');
      const int pcode = std::stoi(row.substr(0, a));
      const int depth = std::stoi(row.substr(a + 1, b - a - 1));
      out.push_back(std::to_string(Tencrypt::UnscrambleDepth(depth, kKey, pcode)) + "|" +
                    row.substr(b + 1));
    }
    return out;
  }
};

}  // namespace

TEST_F(ImportRun, OneCellOneMergeAndAFailingRunLeavesTheTableAsItWas) {
  exchange::DatabaseCellSink sink(*dm, 15, kKey);
  ImportCore core(sink, 15, UpdateOption::Merge);
  EXPECT_EQ(Run(core, [&] {
              for (double d : {10.0, 11.0, 12.0}) core.AddDepthPoint(55.0, 5.0, d);
            }),
            "");
  const std::string table = dm->LastDepthTable();
  // The three depths share one position and end as one cell: their mean of 11 m is stored as 110,
  // with a count of 3.
  EXPECT_EQ(Cells(table), std::vector<std::string>{"110|3"});
  // The counter follows merged cells rather than points, so three points give 1.
  EXPECT_EQ(core.Counters().depthAdded, 1);

  // The second merge of the next run fails in the database (a new attachment sees the trigger).
  Exec("create exception import_test_failure 'refused by the test'");
  Exec("create generator import_test_gen");
  // Each write advances the generator: the first gets 1 and passes, the second gets 2 and raises
  // the exception. Firebird generators stand outside transaction control.
  Exec("create trigger import_test_trig for " + table +
       " before insert or update as begin if (gen_id(import_test_gen, 1) >= 2) then exception "
       "import_test_failure; end");
  dm = NewModule();
  exchange::DatabaseCellSink sink2(*dm, 15, kKey);
  ImportCore core2(sink2, 15, UpdateOption::Merge);
  const std::string why = Run(core2, [&] {
    // Moving north in steps of 0.001 degrees leaves the first cell, so more than one merge reaches
    // the trigger.
    for (int i = 0; i < 5; ++i) core2.AddDepthPoint(55.0 + i * 0.001, 5.0, 20.0);
    core2.AddDepthPoint(55.0, 5.0, 20.0);
  });
  EXPECT_NE(why.find("refused by the test"), std::string::npos) << why;
  // The first merge had passed the trigger, so unchanged cells show that it was rolled back too.
  EXPECT_EQ(Cells(table), std::vector<std::string>{"110|3"});
  EXPECT_EQ(core2.Counters().depthAdded, 0);
}

TEST_F(ImportRun, AMissingTargetEndsTheRunBeforeReading) {
  TB3DDataModule other;
  // No database is created under this name, so the run must fail before its callback is called.
  other.SetDatabaseName(tmp.File("none.fdb"));
  exchange::DatabaseCellSink sink(other, 9, kKey);
  ImportCore core(sink, 9, UpdateOption::Merge);
  bool read = false;
  EXPECT_NE(exchange::RunInOneTransaction(other, core, [&] { read = true; }), "");
  EXPECT_FALSE(read);
}

namespace {

struct QuietHost : exchange::IImportHost {
  std::vector<std::string> shown;
  int yields = 0;
  void Show(Kind, const std::string& t) override { shown.push_back(t); }
  void Yield(bool) override { ++yields; }
};

}  // namespace

// The runner feeds a reader's points through the core into the target named in the options.
TEST_F(ImportRun, RunnerReadsAFileIntoTheTargetOrNothingAtAll) {
  const std::string xyz = tmp.File("soundings.xyz");
  {
    std::ofstream f(xyz, std::ios::binary);
    // Each line holds longitude, latitude and depth. The first two share a position and the third
    // lies 0.001 degrees east, hence three records but two cells.
    f << "5.0 55.0 10.0\r\n5.0 55.0 12.0\r\n5.001 55.0 20.0\r\n";
  }
  const std::string target = tmp.File("target.fdb");
  TB3DDataModule::CreateDatabase(target);
  TPeanoDataBase coder(15);
  QuietHost host;
  exchange::ImportRunner runner(*dm, coder, host);
  exchange::ImportOptions o;
  o.type = exchange::ImportType::XYZ;
  o.file = xyz;
  o.target = target;
  o.companyCode = 12;
  const auto out = runner.Run(o);
  ASSERT_EQ(out.error, "");
  EXPECT_EQ(out.counters.recordsRead, 3);
  EXPECT_EQ(out.counters.depthAdded, 2);
  EXPECT_GT(host.yields, 0);
  // The runner leaves the shared module pointing at the target, not at the database it had before.
  EXPECT_EQ(dm->DatabaseName(), target);
  const auto summary = exchange::ImportSummary(o.type, out);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(summary.rfind("Import Summary\n.........Records Read: 3\n......Depth Pts Added: 2\n", 0), 0u) << summary;

  // A file the reader refuses leaves the target as it was; a missing target reads nothing.
  const std::string bad = tmp.File("bad.xyz");
  {
    std::ofstream f(bad, std::ios::binary);
    f << "not a sounding\r\n5.0 55.0 10.0\r\n";
  }
  o.file = bad;
  auto refused = runner.Run(o);
  EXPECT_NE(refused.error, "");
  EXPECT_EQ(refused.counters.depthAdded, 0);
  EXPECT_FALSE(host.shown.empty());
  o.file = xyz;
  o.target = tmp.File("missing.fdb");
  auto missing = runner.Run(o);
  EXPECT_NE(missing.error.find("does not exist"), std::string::npos) << missing.error;
  // The same runner read 3 records in its first run, so 0 shows that the counters start afresh.
  EXPECT_EQ(missing.counters.recordsRead, 0);
}
