/*
 * Checks the codes that stand for an ordered pair of company numbers, and the partner file that
 * lists them. MakePartnerCode is compared with fixed strings, and the same strings are then used
 * as lines of the file, so that PartnerList must find a pair by computing its code again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Common/exchange/PartnerCodes.h"
#include "support/FirebirdTestSupport.h"

using exchange::MakePartnerCode;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Partner companies compute the same codes: these values must never change.
TEST(PartnerCodes, GoldenVectors) {
  struct Case {
    int own, other;
    const char* code;
  } cases[] = {
      {1, 2, "R33811687XR71687X"},
      {12345, 0, "D34651785ID1Y51785I"},   // digit 0 stood in for
      {0, 99, "W3486168YFW126168YF"},      // letter O stood in for
      {-1, 5, ""},
      {5, 100000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MakePartnerCode(c.own, c.other), c.code) << c.own << "/" << c.other;
  // The pair is ordered, so swapping the two numbers gives another code.
  EXPECT_NE(MakePartnerCode(1, 2), MakePartnerCode(2, 1));
}

TEST(PartnerCodes, AccessCodeOfALine) {
  // The code ends at the first blank after it. Leading blanks are passed over and the name behind
  // it is ignored.
  struct Case {
    const char* line;
    const char* code;
  } cases[] = {{"R33811687XR71687X NORTH STAR LTD", "R33811687XR71687X"},
               {"  R33811687XR71687X  ", "R33811687XR71687X"},
               {"R338 ", "R338"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(exchange::AccessCodeOfLine(c.line), c.code) << c.line;
}

TEST(PartnerCodes, ListIsSavedInUpperCaseAndWholeOrNotAtAll) {
  benthora::testing::TempFolder tmp;
  const std::string file = tmp.File(exchange::kPartnerFileName);
  exchange::PartnerList list;
  // Loading a file that does not exist leaves an empty list and does not throw.
  list.Load(file);  // none yet
  EXPECT_EQ(list.Text(), "");
  EXPECT_FALSE(list.IsPartnerCode(1, 2));

  // Typed in lower case, with a Cyrillic name that must stay whole.
  list.Save(file, "d34651785id1y51785i\nr33811687xr71687x Северная\n");
  // Only the ASCII letters are raised. The name keeps its lower-case Cyrillic letters, whose UTF-8
  // bytes must not be altered one by one.
  EXPECT_EQ(ReadAll(file), "D34651785ID1Y51785I\nR33811687XR71687X Северная\n");
  exchange::PartnerList again;
  again.Load(file);
  EXPECT_TRUE(again.IsPartnerCode(1, 2));
  EXPECT_TRUE(again.IsPartnerCode(12345, 0));
  // Only the code for 1 and 2 is in the file, so the reverse pair is not found.
  EXPECT_FALSE(again.IsPartnerCode(2, 1));

  EXPECT_THROW(again.Save(tmp.File("no/such/folder/partners.dat"), "x"), std::runtime_error);
  EXPECT_EQ(ReadAll(file), "D34651785ID1Y51785I\nR33811687XR71687X Северная\n");
}
