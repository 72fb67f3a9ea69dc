/*
 * Pins the vessel-list text down to the byte and checks that reading undoes writing. The expected
 * text is built on kEmpty, the block that comes before the rows, so the row tests compare or
 * append just what follows it. Text that breaks the format must throw BoatListError, while LF-only
 * line ends are tolerated. The last test covers the rule for vessel codes and the sort by name.
 */
#include <gtest/gtest.h>

#include "Common/exchange/WholeFile.h"
#include "officedb/core/BoatList.h"
#include "support/TempDir.h"

using namespace boatlist;

namespace {

// A definition line is one quoted value with its inner quotes doubled. The column line ends in a
// comma, as the rows do.
const std::string kEmpty =
    "\"@@FILE VERSION@@\",\"251\"\r\n"
    "\"@@TABLEDEF START@@\"\r\n"
    "\"Shipname=String,20,\"\"Shipname\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"MachineId=String,40,\"\"MachineId\"\",\"\"\"\",40,Data,\"\"\"\"\"\r\n"
    "\"KeelbyCode=String,40,\"\"KeelbyCode\"\",\"\"\"\",40,Data,\"\"\"\"\"\r\n"
    "\"@@INDEXDEF START@@\"\r\n"
    "\"@@INDEXDEF END@@\"\r\n"
    "\"@@TABLEDEF END@@\"\r\n"
    "\"Shipname\",\"MachineId\",\"KeelbyCode\",\r\n";

}  // namespace

TEST(BoatList, EmptyFileIsTheNineLines) {
  testsupport::TempDir dir;
  const std::string path = dir.file(kFileName);
  CreateBoatListFile(path);
  EXPECT_EQ(exchange::ReadWholeFile(path), kEmpty);
  EXPECT_TRUE(Load(path).empty());
  Save(path, {});
  EXPECT_EQ(exchange::ReadWholeFile(path), kEmpty);
}

TEST(BoatList, ValuesAreEscapedAndComeBack) {
  const std::vector<TVessel> vessels = {
      {"Comma, \"Quote\"", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", ""},
      {"100% CR\rLF\n", "0123456789012345678901234567890%", "k\"1"},
      {"", "", ""},
  };
  const std::string text = Encode(vessels);
  // A percent sign is doubled, so %c and %n can stand for CR and LF without splitting a row. The
  // second code grows from 32 to 33 characters in the file.
  EXPECT_EQ(text.substr(kEmpty.size()),
            "\"Comma, \"\"Quote\"\"\",\"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\",\"\",\r\n"
            "\"100%% CR%cLF%n\",\"0123456789012345678901234567890%%\",\"k\"\"1\",\r\n"
            "\"\",\"\",\"\",\r\n");
  EXPECT_EQ(Decode(text), vessels);
  // A NUL travels as %0.
  const std::vector<TVessel> nul = {{std::string("a\0b", 3), "x", "y"}};
  EXPECT_NE(Encode(nul).find("\"a%0b\""), std::string::npos);
  EXPECT_EQ(Decode(Encode(nul)), nul);
}

TEST(BoatList, MalformedFilesAreRefused) {
  const std::string bad[] = {
      "",
      "hello\r\n",
      "\"@@FILE VERSION@@\",\"251\"\r\n\"x\"\r\n",
      (kEmpty + "\"a\",\"b\"\r\n"),           // too few values
      (kEmpty + "\"a\",\"b\",\"c\r\n"),       // no closing quote
      (kEmpty + "\"a%x\",\"b\",\"c\",\r\n"),  // unknown escape
      (kEmpty + "a,\"b\",\"c\",\r\n"),        // unquoted value
  };
  // The third entry has a good version line but no table definition after it.
  for (const std::string& text : bad) EXPECT_THROW(Decode(text), BoatListError) << text;
  // LF-only line ends of a hand-edited file still read.
  std::string lf = kEmpty + "\"A\",\"B\",\"C\",\r\n";
  std::string stripped;
  for (char c : lf)
    if (c != '\r') stripped += c;
  EXPECT_EQ(Decode(stripped), (std::vector<TVessel>{{"A", "B", "C"}}));
}

TEST(BoatList, VesselCodesAndOrder) {
  struct Case {
    std::string code;
    bool ok;
  } cases[] = {
      {std::string(32, 'A'), true},
      {std::string(31, 'A'), false},
      {std::string(33, 'A'), false},
      {" " + std::string(31, 'A'), false},
      {std::string(31, 'A') + " ", false},
      {"A" + std::string(30, ' ') + "B", true},
      {std::string(31, 'A') + "\t", false},
      {std::string(30, 'A') + "\xC3\xA9", false},
  };
  // The last case is 32 bytes long, 30 letters and two non-ASCII bytes, so its length is not what
  // refuses it.
  for (const Case& c : cases) EXPECT_EQ(ValidVesselCode(c.code), c.ok) << c.code;
  std::vector<TVessel> v = {{"b", "1", ""}, {"a", "2", ""}, {"b", "3", ""}};
  SortByName(v);
  EXPECT_EQ(v[0].MachineId, "2");
  // Equal names keep their order, so "1" stays ahead of "3".
  EXPECT_EQ(v[1].MachineId, "1");
  EXPECT_EQ(v[2].MachineId, "3");
}
