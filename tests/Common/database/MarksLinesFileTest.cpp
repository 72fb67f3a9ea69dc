/*
 * Checks the text format that carries marks and lines between databases, from single values up to
 * a full round trip. Rows are planted with SQL, exported to a file, imported by a data module, and
 * compared through separate attachments. Imports are also fed handwritten files with unreadable,
 * orphaned or refused lines, to show what is skipped and what stays stored. Problems reach the
 * tests through the message list, which modules on both databases share.
 */
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Common/database/MarksLinesFile.h"
#include "DbFixture.h"

namespace {

// Binary mode keeps the "\r\n" line ends visible to the comparison. A file that cannot be opened
// gives an empty string, just like an empty file, so the result of the export has to be checked
// separately.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on file before the
// caller goes on.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

fb::Timestamp At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  fb::Timestamp t;
  t.year = y; t.month = mo; t.day = d; t.hour = h; t.minute = mi; t.second = s;
  return t;
}

// Compares by group description and position and leaves out the row keys, which may differ between
// two databases holding equal data. The left join keeps a mark without a group, showing null for
// it.
const char* kMarkRows =
    "select m.MLTYPE, m.MLDATE, g.GRPDESC, m.LAT, m.LNG, m.HEIGHT, m.COLOUR, m.LOCKED, m.MLDESC "
    "from markline m left join mlgroup g on g.grpkey = m.grpid order by m.lat, m.lng";
// Points are tied to their owner by its position for the same reason; lnkey is used only for
// ordering, so the sequence of a line's points is compared too.
const char* kNodeRows =
    "select m.LAT, m.LNG, n.LNTYPE, n.LNLAT, n.LNLNG, n.DEPTH, n.TMP from linenodes n "
    "join markline m on m.mlkey = n.lnfkey order by m.lat, n.lnkey";

class MarksLinesTest : public DbFixture {
 protected:
  // Main (1), "Reef's" (2); a fish mark at midnight, a danger sign with quotes and commas in its
  // text, a line of two points in group 2 and a stray point owned by the fish mark.
  void Fill() {
    Exec("insert into mlgroup (grpdesc) values ('Reef''s')");
    // Insert order matters: the three rows get keys 1, 2 and 3, and the points below name their
    // owners by those numbers. Positions are whole millionths of a degree, so 57123457 is
    // 57.123457.
    Exec("insert into markline (MLTYPE,MLDATE,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC) "
         "values (?P0,?P1,?P2,?P3,?P4,?P5,?P6,?P7,?P8)",
         {int64_t{1}, At(2024, 3, 5), int64_t{1}, int64_t{57123457}, int64_t{355500000},
          int64_t{0}, int64_t{255}, int64_t{0}, std::string("Cod, big")});
    Exec("insert into markline (MLTYPE,MLDATE,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC) "
         "values (?P0,?P1,?P2,?P3,?P4,?P5,?P6,?P7,?P8)",
         {int64_t{2}, At(2024, 12, 31, 23, 5, 9), int64_t{1}, int64_t{-33500000},
          int64_t{18250000}, int64_t{-12}, int64_t{65280}, int64_t{1},
          std::string("Wreck \"Anna\"")});
    Exec("insert into markline (MLTYPE,MLDATE,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC) "
         "values (?P0,?P1,?P2,?P3,?P4,?P5,?P6,?P7,?P8)",
         {int64_t{100}, At(2025, 1, 2, 7, 0, 0), int64_t{2}, int64_t{60000001},
          int64_t{5000000}, int64_t{0}, int64_t{0}, int64_t{0}, std::string()});
    Exec("insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP) values (3,100,60000001,5000000,40,7)");
    // The stray point goes in between the line's two points, so an export that picked points by
    // key order instead of by owner would show it.
    Exec("insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP) values (1,1,1,2,3,4)");
    Exec("insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP) values (3,100,60100000,5200000,41,8)");
  }

  // Hands back the new file's path through the parameter, for use with RowsOf. Messages land in
  // the fixture's own list, so one check at the end of a test covers both modules.
  std::unique_ptr<TB3DDataModule> SecondDatabase(std::string& secondPath) {
    secondPath = tmp.File("second.fdb");
    TB3DDataModule::CreateDatabase(secondPath);
    fb::Services(secondPath).SetForcedWrites(false);
    auto m = std::make_unique<TB3DDataModule>();
    m->OnMessage = [this](const std::string& t) { messages.push_back(t); };
    m->SetDatabaseName(secondPath);
    m->Connect();
    return m;
  }

  // Rows opens whatever path names, so path is switched for the one query and put back. Calls in
  // one expression don't interleave, so this can stand beside Rows in the same EXPECT_EQ.
  std::vector<std::string> RowsOf(const std::string& db, const std::string& sql) {
    const std::string keep = path;
    path = db;
    auto rows = Rows(sql);
    path = keep;
    return rows;
  }
};

}  // namespace

TEST(MarksLinesFile, ValuesAndDatesAreReadAsWritten) {
  using mlfile::SplitValues;
  EXPECT_EQ(SplitValues("\"v1\",\"3\",\"a \"\"b\"\", c\""),
            (std::vector<std::string>{"v1", "3", "a \"b\", c"}));
  // Outside quotes a space separates values as a comma does, and nothing between two commas counts
  // as an empty value.
  EXPECT_EQ(SplitValues("a b,,\"\""), (std::vector<std::string>{"a", "b", "", ""}));
  // A trailing comma still announces one more value, which is empty.
  EXPECT_EQ(SplitValues("\"x\","), (std::vector<std::string>{"x", ""}));

  // Dates are read day first. With AM or PM the hour 12 wraps, so 12:30 am becomes 00:30, and an
  // hour of 13 with PM is refused, as are 24:00 and 31 February.
  struct Case {
    const char* text;
    const char* expected;  // written form; empty: not a date
  } cases[] = {
      {"05/03/2024", "05/03/2024"},
      {"5/3/2024 7:04", "05/03/2024 07:04:00"},
      {"31/12/2024 23:05:09", "31/12/2024 23:05:09"},
      {"31/12/2024 11:05:09 PM", "31/12/2024 23:05:09"},
      {"01/01/2024 12:30:00 am", "01/01/2024 00:30:00"},
      {"31/02/2024", ""},
      {"2024-03-05", ""},
      {"05/03/2024 24:00", ""},
      {"05/03/2024 13:00 PM", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto dt = mlfile::ParseDateTime(c.text);
    EXPECT_EQ(dt ? mlfile::DateTimeText(*dt) : "", c.expected) << c.text;
  }
  // Multiplying by 0.000001 can leave a tiny binary error; the text must show neither that nor
  // trailing zeros.
  EXPECT_EQ(mlfile::NumberText(57123457 * 0.000001), "57.123457");
  EXPECT_EQ(mlfile::NumberText(355500000 * 0.000001), "355.5");
  EXPECT_EQ(mlfile::NumberText(-33500000 * 0.000001), "-33.5");

  // ParseLine returns either a parsed record or an error text, and each of these must give the
  // text: too few values, a type that is no number, a latitude of nan, a latitude beyond 90, and a
  // point with a fraction where whole millionths are required.
  for (const char* bad : {"\"v1\",\"1\"", "\"v1\",\"x\",\"1\",\"\",\"Main\",\"1\",\"2\",\"0\",\"0\",\"0\",\"\"",
                          "\"v1\",\"1\",\"1\",\"\",\"Main\",\"nan\",\"2\",\"0\",\"0\",\"0\",\"\"",
                          "\"v1\",\"1\",\"1\",\"\",\"Main\",\"95\",\"2\",\"0\",\"0\",\"0\",\"\"",
                          "\"LINENODES\",\"1\",\"100\",\"1.5\",\"2\",\"0\",\"0\""})
    EXPECT_TRUE(std::holds_alternative<std::string>(mlfile::ParseLine(bad))) << bad;
}

TEST_F(MarksLinesTest, ExportWritesThePinnedFormat) {
  Fill();
  const std::string file = tmp.File("markslines.ml");
  ASSERT_TRUE(dm->ExportMarksLines(file, 0));
  // Marks and lines carry degrees, while LINENODES rows carry the raw millionths. Midnight is
  // written as a date alone. The fish mark's stray point is absent because only the points of
  // lines are exported.
  EXPECT_EQ(ReadAll(file),
            "\"v1\",\"1\",\"1\",\"05/03/2024\",\"Main\",\"57.123457\",\"355.5\",\"0\",\"255\",\"0\",\"Cod, big\"\r\n"
            "\"v1\",\"2\",\"2\",\"31/12/2024 23:05:09\",\"Main\",\"-33.5\",\"18.25\",\"-12\",\"65280\",\"1\",\"Wreck \"\"Anna\"\"\"\r\n"
            "\"v1\",\"3\",\"100\",\"02/01/2025 07:00:00\",\"Reef's\",\"60.000001\",\"5\",\"0\",\"0\",\"0\",\"\"\r\n"
            "\"LINENODES\",\"3\",\"100\",\"60000001\",\"5000000\",\"40\",\"7\"\r\n"
            "\"LINENODES\",\"3\",\"100\",\"60100000\",\"5200000\",\"41\",\"8\"\r\n");
  EXPECT_EQ(dm->MarksHandled(), 2);
  EXPECT_EQ(dm->LinesHandled(), 1);

  // Mode 1 takes marks only, mode 2 lines with their points, and mode 3 a single group, given by
  // its id as text. An unknown group such as 7 is a successful export of nothing.
  struct Mode {
    int mode;
    const char* group;
    int marks, lines, nodes;
  } modes[] = {{1, "", 2, 0, 0}, {2, "", 0, 1, 2}, {3, "2", 0, 1, 2}, {3, "1", 2, 0, 0}, {3, "7", 0, 0, 0}};
  for (const auto& m : modes) {
    ASSERT_TRUE(dm->ExportMarksLines(file, m.mode, m.group));
    const std::string text = ReadAll(file);
    size_t nodes = 0;
    // Stepping one past each hit keeps the search from finding the same one forever. No
    // description contains the word, so hits equal point rows.
    for (size_t at = 0; (at = text.find("LINENODES", at)) != std::string::npos; ++at) ++nodes;
    EXPECT_EQ(dm->MarksHandled(), m.marks) << m.mode << m.group;
    EXPECT_EQ(dm->LinesHandled(), m.lines) << m.mode << m.group;
    EXPECT_EQ(nodes, static_cast<size_t>(m.nodes)) << m.mode << m.group;
  }
}

TEST_F(MarksLinesTest, EmptyDatabaseAndUnwritableTarget) {
  const std::string file = tmp.File("empty.ml");
  ASSERT_TRUE(dm->ExportMarksLines(file, 0));
  EXPECT_EQ(ReadAll(file), "");
  EXPECT_EQ(dm->MarksHandled() + dm->LinesHandled(), 0);

  Fill();
  // A missing folder is made for the export; one that cannot be (a file stands in its place) fails.
  std::ofstream(tmp.File("plain")) << "x";
  EXPECT_FALSE(dm->ExportMarksLines(tmp.File("plain/folder.ml"), 0));
  ASSERT_FALSE(messages.empty());
  // rfind with position 0 can match only at the start, so this tests the message's beginning and
  // leaves the system's own reason open.
  EXPECT_EQ(messages.back().rfind("Error exporting lines and marks. ", 0), 0u);
  EXPECT_EQ(ReadAll(file), "");  // the earlier file is untouched

  messages.clear();
  EXPECT_FALSE(dm->ImportMarksLines(tmp.File("missing.ml")));
  EXPECT_EQ(messages, std::vector<std::string>{"file " + tmp.File("missing.ml") + " does not exist."});
}

TEST_F(MarksLinesTest, ExportThenImportGivesEqualDataAndARerunNoCopies) {
  Fill();
  const std::string file = tmp.File("markslines.ml");
  ASSERT_TRUE(dm->ExportMarksLines(file, 0));
  std::string second;
  auto other = SecondDatabase(second);
  Exec("delete from linenodes where lnfkey = 1");  // a mark's stray point is not exported
  // The second run meets every mark already stored at its place and has to replace it, not add a
  // copy. The handled counts are again 2 and 1, so they are per import, not running totals.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(other->ImportMarksLines(file));
    EXPECT_EQ(other->MarksHandled(), 2);
    EXPECT_EQ(other->LinesHandled(), 1);
    EXPECT_EQ(RowsOf(second, kMarkRows), Rows(kMarkRows)) << run;
    EXPECT_EQ(RowsOf(second, kNodeRows), Rows(kNodeRows)) << run;
    EXPECT_EQ(RowsOf(second, "select grpdesc from mlgroup order by grpkey"),
              Rows("select grpdesc from mlgroup order by grpkey"));
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(MarksLinesTest, ImportEdgeCases) {
  // A line stored where the file brings a mark: the line and its points make way.
  Exec("insert into markline (MLTYPE,GRPID,LAT,LNG) values (101,1,10000000,20000000)");
  Exec("insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG) values (1,101,10000000,20000000)");
  // Used as a group description, it must arrive as plain data. It holds no double quote, so it
  // needs no doubling inside the file's quoted value.
  const std::string hostile = "O'Brien'); delete from markline; --";
  const std::string file = tmp.File("in.ml");
  // The first mark lands on the stored line, as 10 and 20 degrees are 10000000 and 20000000.
  // Longitude -2.25 is stored as 360 - 2.25 = 357.75 degrees. The third line has no readable
  // latitude and is skipped. Point 8 follows the line with file id 8, while point 42 has no owner
  // and is dropped without a message, as is the blank line.
  WriteAll(file,
           "\"v1\",\"7\",\"1\",\"not a date\",\"" + hostile + "\",\"10\",\"20\",\"0\",\"0\",\"0\",\"x\"\r\n"
           "\"v1\",\"8\",\"100\",\"05/03/2024 1:02:03 PM\",\"Main\",\"-1.5\",\"-2.25\",\"0\",\"0\",\"0\",\"\"\r\n"
           "\"v1\",\"9\",\"1\",\"05/03/2024\",\"Main\",\"oops\",\"0\",\"0\",\"0\",\"0\",\"\"\r\n"
           "\"LINENODES\",\"8\",\"100\",\"-1500000\",\"357750000\",\"3\",\"4\"\r\n"
           "\"LINENODES\",\"42\",\"100\",\"1\",\"1\",\"1\",\"1\"\r\n"
           "\r\n");
  const double before = static_cast<double>(std::time(nullptr));
  ASSERT_TRUE(dm->ImportMarksLines(file));
  EXPECT_EQ(Rows("select grpdesc from mlgroup order by grpkey"),
            (std::vector<std::string>{"Main", hostile}));
  EXPECT_EQ(Rows("select m.MLTYPE, g.GRPDESC, m.LAT, m.LNG, m.MLDESC from markline m "
                 "join mlgroup g on g.grpkey = m.grpid order by m.mlkey"),
            (std::vector<std::string>{"1|" + hostile + "|10000000|20000000|x",
                                      "100|Main|-1500000|357750000|"}));
  EXPECT_EQ(Rows("select m.MLTYPE, n.LNLAT, n.LNLNG, n.DEPTH, n.TMP from linenodes n "
                 "join markline m on m.mlkey = n.lnfkey"),
            (std::vector<std::string>{"100|-1500000|357750000|3|4"}));
  // Counts without the join, so a point left behind by the replaced line would show up here.
  EXPECT_EQ(Rows("select count(*) from linenodes"), std::vector<std::string>{"1"});
  EXPECT_EQ(Rows("select extract(hour from mldate) from markline where mltype = 100"),
            std::vector<std::string>{"13"});
  // The unreadable date became the time of the import.
  const auto stamp = Rows("select datediff(second from timestamp '1970-01-01 00:00:00' to mldate) "
                          "from markline where mltype = 1");
  ASSERT_EQ(stamp.size(), 1u);
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &local);
  // The stored time is local, so its seconds since 1970 are off by the zone's offset; taking away
  // tm_gmtoff makes them comparable with time(). Two minutes are allowed for the import.
  EXPECT_NEAR(std::stod(stamp[0]) - static_cast<double>(local.tm_gmtoff), before, 120.0);
  // One message naming the unreadable line.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("line 3: the latitude"), std::string::npos) << messages[0];
  EXPECT_EQ(dm->SkippedLines().size(), 1u);
}

// A mark the database refuses, for its text or by the engine itself, leaves the one stored at
// its place as it was.
TEST_F(MarksLinesTest, ARefusedMarkKeepsTheStoredOneAtItsPlace) {
  Exec("create exception refused 'refused'");
  // Refuses one description from inside the engine, so that failure comes during the insert; the
  // other text in the loop holds a character the database cannot store.
  Exec("create trigger refuse for markline before insert as begin "
       "if (new.mldesc = 'sunk hull') then exception refused; end");
  dm = NewModule();
  for (const std::string desc : {"T\xC5\x8Dkai wreck", "sunk hull"}) {
    SCOPED_TRACE(desc);
    Exec("delete from linenodes");
    Exec("delete from markline");
    Exec("insert into markline (MLTYPE,GRPID,LAT,LNG,MLDESC) values "
         "(6,1,-41430000,174130000,'cone kept')");
    // Takes the key from the stored row, because keys go on rising from one pass of the loop to
    // the next.
    Exec("insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG) "
         "select mlkey,6,1,2 from markline");
    const std::string file = tmp.File("in.ml");
    WriteAll(file, "\"v1\",\"3\",\"2\",\"05/03/2024\",\"Main\",\"-41.43\",\"174.13\",\"0\","
                   "\"0\",\"0\",\"" + desc + "\"\r\n");
    messages.clear();
    // A refused line does not fail the import as a whole; it shows only in the message and in the
    // handled count of 0.
    ASSERT_TRUE(dm->ImportMarksLines(file));
    EXPECT_EQ(Rows("select mltype, lat, lng, mldesc from markline"),
              std::vector<std::string>{"6|-41430000|174130000|cone kept"});
    // The old mark's point must survive as well, so any removal made for the replacement has to be
    // undone along with it.
    EXPECT_EQ(Rows("select count(*) from linenodes"), std::vector<std::string>{"1"});
    EXPECT_EQ(dm->MarksHandled(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("line 1: Error saving mark or line. "), std::string::npos)
        << messages[0];
  }
}

TEST_F(MarksLinesTest, GroupsByDescriptionAndTableCount) {
  // The description is cut to 40 characters, which is why the lookup below finds the group under
  // 40 and not 45.
  EXPECT_TRUE(dm->AddGroup(std::string(45, 'g')));
  EXPECT_FALSE(dm->AddGroup("Ship \xE2\x9A\x93"));  // a character the database cannot hold
  dm->LoadGroups();
  EXPECT_EQ(TB3DDataModule::GroupIdOfDescription("Main"), 1);
  EXPECT_EQ(TB3DDataModule::GroupIdOfDescription(std::string(40, 'g')), 2);
  // The lookup distinguishes upper and lower case, and -1 means no such group.
  EXPECT_EQ(TB3DDataModule::GroupIdOfDescription("main"), -1);
  // The expected count leaves out system tables and views; a null system flag is taken as 0, a
  // user table.
  EXPECT_EQ(std::to_string(dm->CountTables()),
            Rows("select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                 "and rdb$view_blr is null")[0]);
}
