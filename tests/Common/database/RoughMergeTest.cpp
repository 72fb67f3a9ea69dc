/*
 * Checks how a roughness and hardness sample merges into a stored cell, and how cells are cleared
 * again. Each table case puts its stored row in with plain SQL, sends the sample through
 * WriteRough and reads the cell back with a query, so the expected values are compared with what
 * the table really holds. The cases share one table but each has its own cell, which keeps them
 * independent.
 */
#include <optional>

#include "DbFixture.h"

namespace {

struct RH {
  int rough, hard, count;
  bool operator==(const RH&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RH& c) {
  return os << "(" << c.rough << ", " << c.hard << ", " << c.count << ")";
}

struct RoughCase {
  const char* what;
  std::optional<RH> stored;
  RH sample;
  int mode, type;
  std::optional<RH> expected;
};

}  // namespace

class RoughMerge : public DbFixture {
 protected:
  std::optional<RH> Read(int pcode) {
    const auto rows = Rows("select rough, hard, icount from ROUGHI1 where pcode = " + std::to_string(pcode));
    if (rows.empty()) return std::nullopt;
    RH c{};
    std::sscanf(rows[0].c_str(), "%d|%d|%d", &c.rough, &c.hard, &c.count);
    return c;
  }
};

TEST_F(RoughMerge, EachRuleAsStoredCellAndSampleToNewCell) {
  // In mode 0 the mean weighs the stored value by its count: (20*3 + 25*1) / 4 = 21.25, kept as
  // 21. With a stored count of 3, a hardness of 45 is 15 away from 30 and is left out, yet its
  // count is still added. With a stored count of 1 the distance does not matter: 30 and 50 give
  // 40. The last case weighs by -3: (-60 + 26) / -2 = 17.
  const RoughCase cases[] = {
      {"first value", std::nullopt, {5, 7, 1}, 0, 0, RH{5, 7, 1}},
      {"first value, whatever the type", std::nullopt, {5, 7, -4}, 0, 1, RH{5, 7, 4}},
      {"both means", RH{20, 30, 1}, {30, 50, 1}, 0, 0, RH{25, 40, 2}},
      {"roughness only", RH{20, 30, 1}, {30, 50, 1}, 0, 1, RH{25, 30, 2}},
      {"hardness only", RH{20, 30, 1}, {30, 50, 1}, 0, 2, RH{20, 40, 2}},
      {"each value has its own outlier test", RH{20, 30, 3}, {25, 45, 1}, 0, 0, RH{21, 30, 4}},
      {"10 is not above the threshold", RH{20, 30, 3}, {30, 40, 1}, 0, 0, RH{22, 32, 4}},
      {"sum above 32767 locks", RH{20, 30, 32000}, {20, 30, 1000}, 0, 0, RH{20, 30, 32767}},
      {"sum of exactly 32767 saturates", RH{20, 30, 32000}, {20, 30, 767}, 0, 0, RH{20, 30, 32766}},
      {"locked cell never changes", RH{20, 30, 32767}, {50, 50, 1}, 0, 0, RH{20, 30, 32767}},
      {"not even overwritten", RH{20, 30, 32767}, {50, 50, 1}, 1, 0, RH{20, 30, 32767}},
      {"overwrite", RH{20, 30, 5}, {50, 60, 9}, 1, 0, RH{50, 60, 1}},
      {"negative count replaces", RH{20, 30, 5}, {50, 60, -9}, 0, 0, RH{50, 60, 9}},
      {"keep existing", RH{20, 30, 5}, {50, 60, 1}, 2, 0, RH{20, 30, 5}},
      {"keep mode inserts", std::nullopt, {50, 60, 1}, 2, 0, RH{50, 60, 1}},
      {"stored count is not made positive", RH{20, 30, -3}, {26, 36, 1}, 0, 0, RH{17, 27, -2}},
  };
  int pcode = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++pcode;
    if (c.stored) {
      // The first two cases have no stored row, so there WriteRough itself has to provide the
      // table.
      ASSERT_TRUE(dm->EnsureRoughTable("ROUGHI1")) << dm->LastError();
      Exec("insert into ROUGHI1 (pcode, rough, hard, icount) values (?, ?, ?, ?)",
           {int64_t{pcode}, int64_t{c.stored->rough}, int64_t{c.stored->hard}, int64_t{c.stored->count}});
    }
    bool ok = false;
    dm->WriteRough("ROUGHI1", pcode, static_cast<int16_t>(c.sample.rough),
                   static_cast<int16_t>(c.sample.hard), c.sample.count, c.mode, c.type, true, ok);
    ASSERT_TRUE(ok) << dm->LastError();
    EXPECT_EQ(Read(pcode), c.expected);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(RoughMerge, CodeZeroCountZeroAndCellDeletes) {
  bool ok = false;
  dm->WriteRough("ROUGHI1", 0, 5, 5, 1, 0, 0, true, ok);  // code 0: nothing at all
  EXPECT_FALSE(ok);
  // Run again with ok set, since one start value alone could not tell "untouched" from "set to
  // false".
  ok = true;
  dm->WriteRough("ROUGHI1", 0, 5, 5, 1, 0, 0, true, ok);
  EXPECT_TRUE(ok);  // not touched
  EXPECT_FALSE(dm->TableExists("ROUGHI1"));
  dm->WriteRough("ROUGHI1", 3, 5, 5, 0, 0, 0, true, ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(dm->LastError().find("count of 0"), std::string::npos);

  for (int p : {1, 2, 3, 4}) {
    dm->WriteRough("ROUGHI1", p, 9, p == 2 ? 0 : 5, 1, 0, 0, true, ok);
    ASSERT_TRUE(ok) << dm->LastError();
  }
  // The first argument picks what is cleared: 1 the whole row, 2 the roughness, 3 the hardness. A
  // row left with both values at 0 is removed.
  EXPECT_TRUE(dm->DeleteRoughCell(2, 2, "ROUGHI1", true));  // hardness 0: row goes
  EXPECT_TRUE(dm->DeleteRoughCell(2, 3, "ROUGHI1", true));  // hardness 5 stays, roughness 0
  EXPECT_TRUE(dm->DeleteRoughCell(3, 4, "ROUGHI1", true));
  EXPECT_TRUE(dm->DeleteRoughCell(1, 1, "ROUGHI1", true));
  EXPECT_EQ(Rows("select pcode, rough, hard from ROUGHI1 order by pcode"),
            (std::vector<std::string>{"3|0|5", "4|9|0"}));
  EXPECT_FALSE(dm->DeleteRoughCell(1, 1, "ROUGHI1 --", true));
  EXPECT_TRUE(messages.empty());
}
