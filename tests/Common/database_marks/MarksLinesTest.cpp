// Marks, lines, groups and lakes through the data module, round trip.
#include <algorithm>

#include "Common/database/DbFixture.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"

namespace {

// Builds a mark with known values that the tests then change where they need to. Dates count days
// from 30 December 1899 with the time as a fraction, so .5 is noon. Group 1 is the "Main" row
// every new database has, which satisfies the foreign key. Types above 100 come out locked; 100
// itself does not. The colour keeps red in its lowest byte, so 0x0000FF is listed as clRed.
TMarkRecord MakeMark(int type, double lat, double lon, const std::string& desc) {
  TMarkRecord m;
  m.MLType = type;
  m.Lat = lat;
  m.Lon = lon;
  m.Desc = desc;
  m.GroupKey = 1;
  m.Height = 25;
  m.Colour = 0x0000FF;
  m.Date = 45000.5;  // 15 March 2023, noon
  m.Locked = type > 100 ? 1 : 0;
  return m;
}

// Counts copies, not bytes: 80 times a Cyrillic letter is 160 bytes of UTF-8 but 80 characters in
// the column.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// West longitudes are stored with 360 degrees added: -0.5 becomes 359500000, and -180 ends up on
// the same value as 180. Latitudes keep their sign.
struct PositionCase {
  double lat, lon;
  int32_t storedLat, storedLon;  // millionths; longitude 0..360
};

}  // namespace

using MarksLines = DbFixture;

TEST_F(MarksLines, PositionsRoundTripAroundZeroAndTheDateLine) {
  const PositionCase cases[] = {
      {-41.5, 173.25, -41500000, 173250000},  {0.0, -0.5, 0, 359500000},
      {0.5, 0.0, 500000, 0},                  {-0.000001, -0.000001, -1, 359999999},
      {10.0, 179.9999, 10000000, 179999900},  {-10.0, -179.9999, -10000000, 180000100},
      {89.5, 180.0, 89500000, 180000000},     {-89.5, -180.0, -89500000, 180000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon));
    const int key = dm->InsertMarkLine(MakeMark(1, c.lat, c.lon, "pos"));
    ASSERT_GT(key, 0) << dm->LastError();
    const auto row = Rows("select lat, lng from markline where mlkey = " + std::to_string(key));
    int32_t lat = 0, lng = 0;
    ASSERT_EQ(std::sscanf(row.at(0).c_str(), "%d|%d", &lat, &lng), 2);
    // Positions are formed in single precision on the way: a few millionths near 180 degrees.
    EXPECT_NEAR(lat, c.storedLat, 3);
    // Between 128 and 256 degrees neighbouring single precision values lie about 15 millionths
    // apart, so rounding can shift a longitude by nearly 8.
    EXPECT_NEAR(lng, c.storedLon, 8);
    // The tolerance alone would let -5 pass for an expected 0, or 360000005 for 359999999, so the
    // limits of the range are checked separately.
    EXPECT_GE(lng, 0);
    EXPECT_LE(lng, 360000000);
    const double back = uLLFunctions::MicroToDegrees(lng, true);
    // Reading back with true gives signed degrees: 359500000 returns as -0.5. The date line has
    // one stored value for both signs and comes back as +180.
    EXPECT_NEAR(back, c.lon == -180.0 ? 180.0 : c.lon, 1e-5);
  }
}

TEST_F(MarksLines, DescriptionsAndFieldsRoundTrip) {
  // Exactly fills the 80 characters of MLDESC. With three more letters it must be cut back to
  // this, which fails if the limit is applied to UTF-8 bytes, where it would leave 40 letters.
  const std::string cyr80 = Repeat("Щ", 80);
  const struct {
    std::string given, stored;
  } cases[] = {
      {"", ""},
      {"Snapper reef", "Snapper reef"},
      {Repeat("0123456789", 8), Repeat("0123456789", 8)},
      {Repeat("0123456789", 10), Repeat("0123456789", 8)},
      {cyr80 + "ЖЖЖ", cyr80},
      {"Ёлка № 5 – «риф»", "Ёлка № 5 – «риф»"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    TMarkRecord m = MakeMark(7, -41.5, 173.25, c.given);
    m.GroupKey = 1;
    m.Height = -12;
    m.Colour = 0x8000;
    const int key = dm->InsertMarkLine(m);
    ASSERT_GT(key, 0) << dm->LastError();
    EXPECT_EQ(Rows("select mldesc, mltype, grpid, height, colour, locked, mldate from markline "
                   "where mlkey = " + std::to_string(key)),
              std::vector<std::string>{c.stored + "|7|1|-12|32768|0|2023-03-15 12:00:00"});
  }
  // An update rewrites every field of its own row only.
  const int a = dm->InsertMarkLine(MakeMark(1, 1.0, 2.0, "a"));
  // A bystander with the same type, position and date as the first row, so an update that picks
  // its row by anything but the key would show here.
  const int b = dm->InsertMarkLine(MakeMark(1, 1.0, 2.0, "b"));
  // The update has to cut the text to 80 characters as the insert does, and turn -5 degrees of
  // longitude into 355000000.
  TMarkRecord changed = MakeMark(6, -5.0, -5.0, Repeat("x", 90));
  changed.Key = a;
  changed.Colour = 0xFFFFFF;
  changed.Height = 3;
  changed.Locked = 1;
  changed.Date = 45001.25;
  EXPECT_EQ(dm->UpdateMarkLine(changed), a);
  EXPECT_EQ(Rows("select mltype, lat, lng, colour, height, locked, mldesc, mldate from markline "
                 "where mlkey = " + std::to_string(a)),
            std::vector<std::string>{"6|-5000000|355000000|16777215|3|1|" + Repeat("x", 80) +
                                     "|2023-03-16 06:00:00"});
  EXPECT_EQ(Rows("select mldesc from markline where mlkey = " + std::to_string(b)),
            std::vector<std::string>{"b"});
}

TEST_F(MarksLines, TextTheCharacterSetCannotHoldIsRefusedClearly) {
  // The first three are valid UTF-8 with characters WIN1251 lacks. The last ends in a lead byte
  // without its second byte, so it fails earlier, as text that is not UTF-8, and the error has to
  // name that instead.
  for (const std::string desc : {"Fish at Zürich", "魚", "reef \xF0\x9F\x90\x9F", "bad \xC3"}) {
    SCOPED_TRACE(desc);
    messages.clear();
    EXPECT_EQ(dm->InsertMarkLine(MakeMark(1, 1.0, 1.0, desc)), -1);
    EXPECT_NE(dm->LastError().find(desc.rfind("bad", 0) == 0 ? "UTF-8" : "WIN1251"), std::string::npos)
        << dm->LastError();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error saving mark or line. ", 0), 0u) << messages[0];
  }
  const int key = dm->InsertMarkLine(MakeMark(1, 1.0, 1.0, "fine"));
  TMarkRecord m = MakeMark(1, 1.0, 1.0, "Ø");
  m.Key = key;
  EXPECT_EQ(dm->UpdateMarkLine(m), -1);
  EXPECT_NE(dm->LastError().find("WIN1251"), std::string::npos);
  // Shows two things at once: the refused update left the old text, and none of the refused
  // inserts left a row.
  EXPECT_EQ(Rows("select mldesc from markline"), std::vector<std::string>{"fine"});
}

// Two marks of the same date and latitude each get their own key, so points never attach to
// the other one.
TEST_F(MarksLines, NewKeysAreTheNewRowsAndPointsFollowTheirLine) {
  const TMarkRecord line1 = MakeMark(100, -41.0, 174.0, "first");
  TMarkRecord line2 = line1;
  line2.Desc = "second";
  const int k1 = dm->InsertMarkLine(line1);
  const int k2 = dm->InsertMarkLine(line2);
  ASSERT_GT(k1, 0);
  ASSERT_NE(k1, k2);
  EXPECT_EQ(Rows("select mldesc from markline where mlkey = " + std::to_string(k2)),
            std::vector<std::string>{"second"});
  // The values run lat, lng, tmp, depth, while the query below lists tmp before depth under their
  // column names. Each point differs by i, so points swapped or stored twice would be noticed.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(dm->InsertLineNode({k2, 100, -41000000 - i, 359999000 + i, 14 + i, 7}));
  // A point on the other line, which the query for the second line must not return.
  ASSERT_TRUE(dm->InsertLineNode({k1, 100, 1, 2, 3, 4}));
  EXPECT_EQ(Rows("select lntype, lnlat, lnlng, tmp, depth from linenodes where lnfkey = " +
                 std::to_string(k2) + " order by lnkey"),
            (std::vector<std::string>{"100|-41000000|359999000|14|7", "100|-41000001|359999001|15|7",
                                      "100|-41000002|359999002|16|7"}));
  // A point of a line that does not exist is refused.
  messages.clear();
  // No line has this key, so the foreign key on LNFKEY rejects the point.
  EXPECT_FALSE(dm->InsertLineNode({999999, 100, 0, 0, 0, 0}));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MarksLines, DeleteRemovesLinesWithTheirPointsAndReportsFailure) {
  const int mark = dm->InsertMarkLine(MakeMark(1, 1.0, 1.0, "mark"));
  const int track = dm->InsertMarkLine(MakeMark(101, 2.0, 2.0, "track"));
  const int other = dm->InsertMarkLine(MakeMark(100, 3.0, 3.0, "other"));
  // Two points on the track and one on the other line, so deleting the track must remove several
  // rows and still spare the rest.
  for (int k : {track, track, other}) ASSERT_TRUE(dm->InsertLineNode({k, 101, 0, 0, 0, 0}));

  EXPECT_TRUE(dm->DeleteMark(track, 101));
  EXPECT_EQ(Rows("select count(*) from linenodes where lnfkey = " + std::to_string(track)),
            std::vector<std::string>{"0"});
  EXPECT_TRUE(dm->DeleteMark(mark, 1));
  EXPECT_EQ(Rows("select mldesc from markline"), std::vector<std::string>{"other"});

  // A marker text: if it is still there afterwards, the call did not touch the last error.
  dm->SetLastError("before");
  EXPECT_TRUE(dm->DeleteMark(424242, 100)) << "nothing to delete is no failure";
  EXPECT_EQ(dm->LastError(), "before");

  // A delete the database refuses is reported, and the line keeps its points.
  Exec("CREATE EXCEPTION KEEP_IT 'kept'");
  // Makes the database refuse to delete the line itself, while its points could still be deleted.
  // The single point counted below shows that the two deletes succeed or fail together.
  Exec("CREATE TRIGGER KEEP_ROWS FOR MARKLINE ACTIVE BEFORE DELETE POSITION 0 AS BEGIN EXCEPTION KEEP_IT; END");
  EXPECT_FALSE(dm->DeleteMark(other, 100));
  EXPECT_EQ(dm->LastError().rfind("Error in DataModule.DeleteMark. Error=", 0), 0u) << dm->LastError();
  EXPECT_EQ(Rows("select count(*) from linenodes where lnfkey = " + std::to_string(other)),
            std::vector<std::string>{"1"});
}

TEST_F(MarksLines, ListFiltersTypesAndSortsByGroupAndLatitude) {
  ASSERT_TRUE(dm->ExecuteSQL("insert into mlgroup (grpdesc) values (?P0)", {std::string("Reefs")}));
  // The group list is shared by the whole program and is not filled by the insert, so it has to be
  // loaded before names can be looked up.
  dm->LoadGroups();
  ASSERT_EQ(uORV_Classes::GroupList, (std::vector<std::string>{"1=Main", "2=Reefs"}));
  EXPECT_EQ(uORV_Functions::GroupNameOfKey(2), "Reefs");

  auto add = [&](int type, double lat, int group, const std::string& desc) {
    TMarkRecord m = MakeMark(type, lat, -0.5, desc);
    m.GroupKey = group;
    return dm->InsertMarkLine(m);
  };
  // Added out of order on purpose, so the sorted list below cannot come from the order of
  // insertion.
  add(3, 5.0, 2, "sphere");
  add(4, 1.0, 2, "old sphere");
  add(1, -3.0, 1, "fish");
  add(2, 7.0, 1, "danger");
  add(100, 0.0, 1, "line");
  add(102, 0.5, 1, "net");
  const int orphan = add(7, 9.0, 1, "cube");
  // A group made after the list was loaded.
  ASSERT_TRUE(dm->ExecuteSQL("insert into mlgroup (grpdesc) values (?P0)", {std::string("Late")}));
  // Group 3 exists in the database, as the foreign key demands, but not in the list loaded
  // earlier.
  Exec("update markline set grpid = 3 where mlkey = " + std::to_string(orphan));
  // Types 0 and below belong to neither marks nor lines; neither list below may show these two
  // rows.
  Exec("insert into markline (mltype, mldesc) values (0, 'type zero')");
  Exec("insert into markline (mltype, mldesc) values (-1, 'type below')");

  // Column 5 of an item is its description. A type of 0 means no filter by type.
  auto descs = [&](bool marks, int type) {
    std::vector<TListItem> items;
    dm->FillMarkLineList(items, marks, type);
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.SubItems.at(5));
    return out;
  };
  // Group comes first, then latitude: -3 and 7 in group 1, 1 and 5 in group 2, and then the cube
  // in group 3.
  EXPECT_EQ(descs(true, 0), (std::vector<std::string>{"fish", "danger", "old sphere", "sphere", "cube"}));
  EXPECT_EQ(descs(false, 0), (std::vector<std::string>{"line", "net"}));
  // Types 3 and 4 are treated as one kind by the filter, so asking for either finds both, although
  // MarkTypeName knows only 3 as "Sphere".
  EXPECT_EQ(descs(true, 4), (std::vector<std::string>{"old sphere", "sphere"}));
  EXPECT_EQ(descs(true, 3), (std::vector<std::string>{"old sphere", "sphere"}));
  EXPECT_EQ(descs(false, 102), std::vector<std::string>{"net"});

  std::vector<TListItem> items;
  dm->FillMarkLineList(items, true, 1);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Caption, "N");
  // The last column is compared with itself, so it only has to exist; its content is left open.
  EXPECT_EQ(items[0].SubItems,
            (std::vector<std::string>{"S 3 00.0000", "W 0 30.0000", "clRed", "Fish", "Main", "fish",
                                      "15/03/2023 12:00:00", "1", items[0].SubItems.at(8)}));
  dm->FillMarkLineList(items, true, 7);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].SubItems.at(4), "") << "a group the list lacks";
}

TEST_F(MarksLines, TypeAndColourNames) {
  const std::pair<int, const char*> types[] = {{1, "Fish"},   {2, "Danger Sign"}, {3, "Sphere"},
                                               {6, "Cone"},   {7, "Cube"},        {100, "Line"},
                                               {101, "Boat Track"}, {102, "Net Track"}, {4, "Unknown"},
                                               {0, "Unknown"}};
  for (auto [type, name] : types) {
    std::string got;
    TB3DDataModule::MarkTypeName(type, got);
    EXPECT_EQ(got, name) << type;
  }
  const std::pair<int, const char*> colours[] = {{0xFFFF00, "clAqua"}, {0x123456, "$00123456"},
                                                 {-1, "$FFFFFFFF"}};
  for (auto [colour, name] : colours) {
    // The expected colour name is stored as the description, so each listed row carries both the
    // result and what it should be.
    TMarkRecord m = MakeMark(1, 1.0, 1.0, name);
    m.Colour = colour;
    dm->InsertMarkLine(m);
  }
  std::vector<TListItem> items;
  dm->FillMarkLineList(items, true, 1);
  std::vector<std::string> got;
  for (const auto& i : items) got.push_back(i.SubItems.at(2) + "=" + i.SubItems.at(5));
  // The marks share group and latitude, which leaves their order open, so the pairs are sorted
  // before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"$00123456=$00123456", "$FFFFFFFF=$FFFFFFFF", "clAqua=clAqua"}));
}

TEST_F(MarksLines, LakesRoundTrip) {
  ASSERT_TRUE(dm->ExecuteSQL("insert into lakes (altitude, lat, lng, lakedesc) values (?P0, ?P1, ?P2, ?P3)",
                             {int64_t{-357}, -45.0, 168.5, std::string("Lake Wakatipu")}));
  ASSERT_TRUE(dm->ExecuteSQL("insert into lakes (altitude, lat, lng, lakedesc) values (?P0, ?P1, ?P2, ?P3)",
                             {int64_t{12}, 51.5, -0.25, Repeat("L", 80)}));
  messages.clear();
  EXPECT_FALSE(dm->ExecuteSQL("insert into lakes (lakedesc) values (?P0)", {std::string("Lac Léman")}));
  EXPECT_NE(dm->LastError().find("WIN1251"), std::string::npos);
  std::vector<TListItem> lakes;
  dm->LoadLakes(lakes);
  ASSERT_EQ(lakes.size(), 3u);
  // Sorts by the key as text, which matches the numeric order only while the keys have one digit.
  std::sort(lakes.begin(), lakes.end(), [](auto& a, auto& b) { return a.SubItems[3] < b.SubItems[3]; });
  EXPECT_EQ(lakes[0].Caption, "Lake Rotoiti");
  // The altitude is listed with its sign turned round: -625 in the table shows as 625, and 12
  // further down as -12. The minutes are the fraction times 60: 0.82484 * 60 = 49.490.
  EXPECT_EQ(lakes[0].SubItems, (std::vector<std::string>{"625", "41\u00BA 49.490'S", "172\u00BA 50.388'E",
                                                         "1", "-41.82484", "172.8398"}));
  EXPECT_EQ(lakes[1].Caption, "Lake Wakatipu");
  EXPECT_EQ(lakes[1].SubItems.at(0), "357");
  EXPECT_EQ(lakes[2].Caption, Repeat("L", 80));
  EXPECT_EQ(lakes[2].SubItems.at(0), "-12");
  EXPECT_EQ(lakes[2].SubItems.at(5), "-0.25");
  EXPECT_TRUE(dm->DeleteLake(std::stoi(lakes[1].SubItems[3])));
  // Filling the same vector again must replace its content: two lakes remain, not five.
  dm->LoadLakes(lakes);
  EXPECT_EQ(lakes.size(), 2u);
}

TEST_F(MarksLines, ExportPasswordIsKeptAsASaltedHash) {
  EXPECT_FALSE(dm->ExportPasswordSet());
  // While no password is set, even an empty one is turned down.
  EXPECT_FALSE(dm->CheckExportPassword(""));
  // The quote and the SQL text must arrive as plain data; spliced into a statement they would end
  // the string early.
  dm->SetExportPassword("o'Brien; drop table system --");
  EXPECT_TRUE(dm->ExportPasswordSet());
  const std::string stored = Rows("select pwd from system").at(0);
  EXPECT_EQ(stored.rfind("$argon2", 0), 0u) << stored;
  EXPECT_EQ(stored.find("Brien"), std::string::npos);
  EXPECT_TRUE(dm->CheckExportPassword("o'Brien; drop table system --"));
  EXPECT_FALSE(dm->CheckExportPassword("o'brien; drop table system --"));
  dm->SetExportPassword("o'Brien; drop table system --");
  EXPECT_NE(Rows("select pwd from system").at(0), stored) << "salted: a new hash each time";
  dm->SetExportPassword("");
  EXPECT_FALSE(dm->ExportPasswordSet());
}

TEST_F(MarksLines, ExportPasswordStates) {
  using State = TB3DDataModule::ExportPasswordState;
  // The steps run in order on one database, so each also tests the change from the state before
  // it.
  struct Step {
    const char* write;  // nullptr: never set
    State state;
    const char* accepted;  // a password the gate accepts, nullptr: none
  } steps[] = {
      {nullptr, State::NotSet, nullptr},
      {"", State::NoneRequired, "anything"},
      {"  lead6", State::Protected, "  lead6"},  // stored with its blanks
      {"", State::NoneRequired, ""},
  };
  for (const auto& s : steps) {
    // The two calls differ for an empty text: WriteExportPassword stores "none required",
    // SetExportPassword goes back to "not set".
    if (s.write) ASSERT_TRUE(dm->WriteExportPassword(s.write)); else dm->SetExportPassword("");
    EXPECT_EQ(dm->GetExportPasswordState(), s.state) << (s.write ? s.write : "null");
    if (s.accepted) EXPECT_TRUE(dm->CheckExportPassword(s.accepted));
  }
  ASSERT_TRUE(dm->WriteExportPassword("  lead6"));
  EXPECT_FALSE(dm->CheckExportPassword("lead6"));
  EXPECT_EQ(Rows("select pwd from system").at(0).find("lead6"), std::string::npos);

  // A store that changes no row fails aloud and leaves nothing half-done.
  Exec("delete from system");
  // The row that holds the password is gone, so an update succeeds without changing anything; that
  // must count as a failure.
  EXPECT_FALSE(dm->WriteExportPassword("another1"));
  EXPECT_NE(dm->LastError().find("SYSTEM"), std::string::npos);
  EXPECT_THROW(dm->SetExportPassword("another1"), std::runtime_error);
  EXPECT_EQ(dm->GetExportPasswordState(), State::NotSet);
}
