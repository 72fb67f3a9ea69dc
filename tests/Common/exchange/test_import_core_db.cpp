#include <gtest/gtest.h>

#include "Common/database/DbFixture.h"
#include "Common/exchange/ImportCore.h"
#include "Common/peano/Tencrypt.h"

using exchange::ImportCore;
using exchange::UpdateOption;

namespace {

constexpr int kKey = 7;

class ImportRun : public DbFixture {
 protected:
  std::string Run(ImportCore& core, const std::function<void()>& read) {
    return exchange::RunInOneTransaction(*dm, core, read);
  }
  // The table's cells as "depth|count", unscrambled.
  std::vector<std::string> Cells(const std::string& table) {
    std::vector<std::string> out;
    for (const auto& row : Rows("select pcode, depth, icount from " + table + " order by pcode")) {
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
  EXPECT_EQ(Cells(table), std::vector<std::string>{"110|3"});
  EXPECT_EQ(core.Counters().depthAdded, 1);

  // The second merge of the next run fails in the database (a new attachment sees the trigger).
  Exec("create exception import_test_failure 'refused by the test'");
  Exec("create generator import_test_gen");
  Exec("create trigger import_test_trig for " + table +
       " before insert or update as begin if (gen_id(import_test_gen, 1) >= 2) then exception "
       "import_test_failure; end");
  dm = NewModule();
  exchange::DatabaseCellSink sink2(*dm, 15, kKey);
  ImportCore core2(sink2, 15, UpdateOption::Merge);
  const std::string why = Run(core2, [&] {
    for (int i = 0; i < 5; ++i) core2.AddDepthPoint(55.0 + i * 0.001, 5.0, 20.0);
    core2.AddDepthPoint(55.0, 5.0, 20.0);
  });
  EXPECT_NE(why.find("refused by the test"), std::string::npos) << why;
  EXPECT_EQ(Cells(table), std::vector<std::string>{"110|3"});
  EXPECT_EQ(core2.Counters().depthAdded, 0);
}

TEST_F(ImportRun, AMissingTargetEndsTheRunBeforeReading) {
  TB3DDataModule other;
  other.SetDatabaseName(tmp.File("none.fdb"));
  exchange::DatabaseCellSink sink(other, 9, kKey);
  ImportCore core(sink, 9, UpdateOption::Merge);
  bool read = false;
  EXPECT_NE(exchange::RunInOneTransaction(other, core, [&] { read = true; }), "");
  EXPECT_FALSE(read);
}
