// Bearings, ranges, lake input and the plot and lake writes of the mark dialogs.
#include "Common/database/DbFixture.h"
#include "Common/settings/uORV_Classes.h"
#include "plotter/vessel/MarkTexts.h"

using namespace marks;

// Checks that CompassBearing stays within 0 up to but not including 360, and that the rounding in
// BearingText cannot print "360".
TEST(MarkTexts, BearingsAndRanges) {
  const struct {
    // x = -0.05 at z = 10 lies about 0.3 degrees east of north and x = 0.05 gives about 359.7.
    // Both must read "0", the second only because the rounded 360 wraps.
    TVector3f targetFromOrigin;  // north +z, east -x
    const char* text;
  } bearings[] = {{{0, 0, 10}, "0"},   {{-10, 0, 0}, "90"}, {{0, 0, -10}, "180"},
                  {{10, 0, 0}, "270"}, {{-0.05f, 0, 10}, "0"}, {{0.05f, 0, 10}, "0"}, {{-10, 0, 10}, "45"}};
  for (const auto& b : bearings) {
    // CompassBearing takes the vector from the target back to the origin, hence the minus. Passing
    // the position itself would turn each bearing by 180 degrees.
    const double v = CompassBearing(-b.targetFromOrigin);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 360);
    EXPECT_EQ(BearingText(v), b.text) << b.targetFromOrigin.x << " " << b.targetFromOrigin.z;
  }
  EXPECT_EQ(BearingText(359.6), "0");
  EXPECT_EQ(BearingText(359.4), "359");
  // Without the metric flag 199.9 m still prints in metres and 1852 m becomes 1.00 nm; 3704000 /
  // 1852 = 2000 shows the thousands separator. With the flag exactly 1000 m is still metres and
  // 1500 m is kilometres. Only the non-metric metre form has a space before its unit.
  const struct {
    double metres;
    bool metric;
    const char* text;
  } ranges[] = {{150, false, "150.0 m"},  {1852, false, "1.00 nm"}, {1500, true, "1.500km"},
                {150, true, "150.0m"},    {1000, true, "1000.0m"},  {199.9, false, "199.9 m"},
                {3704000, false, "2,000.00 nm"}};
  for (const auto& r : ranges) EXPECT_EQ(PointToPointText(r.metres, r.metric), r.text) << r.metres;
}

// Walks ReadLake through accepted and refused dialog texts, including both sides of the degree and
// minute limits.
TEST(MarkTexts, LakeInputIsCheckedAndConverted) {
  const struct {
    // The texts are name, altitude, latitude degrees and minutes, then longitude degrees and
    // minutes; the flags negate latitude and longitude. "0" and "30.00" with the flag set give -(0
    // + 30/60) = -0.5. Minutes that are no number, like "x", count as 0, while degrees that are no
    // number refuse the lake. Exactly 90 or 180 passes, 90 degrees with 0.5 minutes does not, and
    // 60 minutes is too many.
    TLakeInput in;
    bool ok;
    const char* messageOrNone;
    float lat, lon;
    // Apostrophes and outer spaces are dropped before the name is tested for being empty, so a
    // lone "'" is a missing name.
    const char* name;
  } cases[] = {
      {{"Lake O'Brien", "120", "0", "30.00", "10", "30", true, true}, true, "", -0.5f, -10.5f, "Lake OBrien"},
      {{" Loch ", "5", "56", "x", "4", "15.5", false, false}, true, "", 56.f, 4.2583333f, "Loch"},
      {{"", "5", "1", "0", "1", "0", false, false}, false, "Missing lake name", 0, 0, ""},
      {{"'", "5", "1", "0", "1", "0", false, false}, false, "Missing lake name", 0, 0, ""},
      {{"L", "5.5", "1", "0", "1", "0", false, false}, false, "Invalid altitude.", 0, 0, ""},
      {{"L", "5", "n", "0", "1", "0", false, false}, false, "Invalid latitude.", 0, 0, ""},
      {{"L", "5", "1", "0", "east", "0", false, false}, false, "Invalid longtitude.", 0, 0, ""},
      {{"L", "5", "91", "0", "1", "0", false, false}, false, "Invalid latitude.", 0, 0, ""},
      {{"L", "5", "90", "0.5", "1", "0", false, false}, false, "Invalid latitude.", 0, 0, ""},
      {{"L", "5", "1", "60", "1", "0", false, false}, false, "Invalid latitude.", 0, 0, ""},
      {{"L", "5", "1", "0", "181", "0", false, false}, false, "Invalid longtitude.", 0, 0, ""},
      {{"L", "5", "1", "0", "1", "60.0", false, false}, false, "Invalid longtitude.", 0, 0, ""},
      {{"L", "5", "90", "0", "180", "0", true, true}, true, "", -90.f, -180.f, "L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.Name + "|" + c.in.LatDegrees + "|" + c.in.LatMinutes + "|" + c.in.LongDegrees);
    TLake lake;
    std::string message, field;
    EXPECT_EQ(ReadLake(c.in, true, lake, message, field), c.ok);
    if (!c.ok) {
      EXPECT_EQ(message, c.messageOrNone);
      // A refused lake is not looked at further, so the zeros and empty names in those rows are
      // only fillers.
      continue;
    }
    EXPECT_EQ(lake.Name, c.name);
    EXPECT_FLOAT_EQ(lake.Lat, c.lat);
    EXPECT_FLOAT_EQ(lake.Lon, c.lon);
  }
  // An update reads only name and altitude.
  TLake lake;
  std::string message, field;
  // With the third-to-last inputs "bad" and empty, a new lake would be refused; the false argument
  // is what makes ReadLake skip the position.
  EXPECT_TRUE(ReadLake({"Loch", "7", "bad", "", "bad", "", false, false}, false, lake, message, field));
  EXPECT_EQ(lake.Altitude, 7);
}

using PlotsAndLakes = DbFixture;

// Follows one plot through adding, renaming and deleting, with names that would break SQL built by
// pasting text together.
TEST_F(PlotsAndLakes, PlotsAreRefusedOrWrittenWithTheirTextIntact) {
  dm->LoadGroups();
  std::string message;
  // Holds quotes, a semicolon and a comment sign. It has to come back unchanged from the select
  // below, with the table still there.
  const std::string quoted = "Bob's 'reef'; drop table mlgroup --";
  EXPECT_TRUE(AddPlot(*dm, quoted, message)) << message;
  EXPECT_FALSE(AddPlot(*dm, quoted, message));
  EXPECT_EQ(message, "Plot already exists.");
  EXPECT_FALSE(AddPlot(*dm, "   ", message));
  EXPECT_EQ(message, "Missing plot name.");
  // 40 characters is the longest name taken, 41 is refused and the message names the limit.
  EXPECT_FALSE(AddPlot(*dm, std::string(41, 'p'), message));
  EXPECT_NE(message.find("40"), std::string::npos);
  EXPECT_TRUE(AddPlot(*dm, std::string(40, 'p'), message));
  EXPECT_FALSE(AddPlot(*dm, "Reef \xe2\x9c\x93", message)) << "a tick WIN1251 cannot hold";
  // Only the accepted names may have left rows, so a refusal that had already written something
  // would show here.
  EXPECT_EQ(Rows("select grpdesc from mlgroup order by grpkey"),
            (std::vector<std::string>{"Main", quoted, std::string(40, 'p')}));
  EXPECT_FALSE(RenamePlot(*dm, quoted, "Main", message));
  EXPECT_EQ(message, "Plot name already exists.");
  EXPECT_TRUE(RenamePlot(*dm, quoted, "It's new", message)) << message;
  // Each GroupList entry tested here is "key=name". The part after '=' is the name, and std::stoi
  // further down reads the key because it stops at '='.
  EXPECT_EQ(uORV_Classes::GroupList.at(1).substr(uORV_Classes::GroupList.at(1).find('=') + 1), "It's new");

  // A plot in use stays; its name is in the message.
  const int key = std::stoi(uORV_Classes::GroupList.at(1));
  TMarkRecord m;
  m.MLType = 1, m.GroupKey = key;
  const int mark = dm->InsertMarkLine(m);
  EXPECT_FALSE(DeletePlot(*dm, "It's new", message));
  EXPECT_EQ(message, "Can not delete plot It's new as it is in use.");
  dm->DeleteMark(mark, 1);
  // A check that can not run refuses the delete too.
  TB3DDataModule unreachable;
  // The handler swallows the connection error, which is expected here.
  unreachable.OnMessage = [](const std::string&) {};
  unreachable.SetDatabaseName(tmp.File("missing.fdb"));
  EXPECT_FALSE(DeletePlot(unreachable, "It's new", message));
  // rfind with position 0 tests for a prefix. What follows the colon is the database's own error
  // text, which the test leaves open.
  EXPECT_EQ(message.rfind("Can not delete plot It's new:", 0), 0u) << message;
  EXPECT_TRUE(DeletePlot(*dm, "It's new", message)) << message;
  // "Main" and the plot of forty p's remain.
  EXPECT_EQ(uORV_Classes::GroupList.size(), 2u);
}

TEST_F(PlotsAndLakes, RecordUpdatesAndLakes) {
  std::vector<int> keys;
  for (int i = 0; i < 3; ++i) {
    TMarkRecord m;
    // Distinct descriptions show afterwards which rows had their text changed.
    m.MLType = 1, m.GroupKey = 1, m.Desc = "d" + std::to_string(i);
    keys.push_back(dm->InsertMarkLine(m));
  }
  dm->LoadGroups();
  std::string message;
  ASSERT_TRUE(AddPlot(*dm, "Reef", message));
  const int reef = std::stoi(uORV_Classes::GroupList.at(1));
  const std::string desc = "Can't miss";
  // With two keys only the plot is changed and the description is ignored: the rows keep "d0" and
  // "d1". With a single key the description is written too, cut here from 100 to 80 characters.
  EXPECT_TRUE(UpdateRecords(*dm, {keys[0], keys[1]}, reef, &desc, message));
  const std::string long100(100, 'x');
  EXPECT_TRUE(UpdateRecords(*dm, {keys[2]}, reef, &long100, message));
  EXPECT_EQ(Rows("select mldesc, grpid from markline order by mlkey"),
            (std::vector<std::string>{"d0|" + std::to_string(reef), "d1|" + std::to_string(reef),
                                      std::string(80, 'x') + "|" + std::to_string(reef)}));

  TLake lake;
  std::string field;
  ASSERT_TRUE(ReadLake({"Lake O'Brien", "120", "0", "30.00", "10", "30", true, true}, true, lake, message, field));
  ASSERT_TRUE(AddLake(*dm, lake));
  std::vector<TListItem> lakes;
  dm->LoadLakes(lakes);
  ASSERT_FALSE(lakes.empty());
  const TListItem added = lakes.back();  // the database's own lakes come first
  EXPECT_EQ(added.Caption, "Lake OBrien");
  EXPECT_EQ(added.SubItems.at(0), "120");
  // The list shows the altitude as typed, but the column holds it negated, so 120 is stored as
  // -120.
  EXPECT_EQ(Rows("select altitude from lakes where lakeid = " + added.SubItems.at(3)).at(0), "-120");
  EXPECT_NEAR(std::stod(added.SubItems.at(4)), -0.5, 1e-6);
  EXPECT_NEAR(std::stod(added.SubItems.at(5)), -10.5, 1e-6);
  // The position may stay empty because this lake is only used for an update, which is found by
  // the id in SubItems 3.
  ASSERT_TRUE(ReadLake({"Loch 'Ness'", "16", "", "", "", "", false, false}, false, lake, message, field));
  ASSERT_TRUE(UpdateLake(*dm, std::stoi(added.SubItems.at(3)), lake));
  dm->LoadLakes(lakes);
  EXPECT_EQ(lakes.back().Caption, "Loch Ness");
  EXPECT_EQ(lakes.back().SubItems.at(0), "16");
}
