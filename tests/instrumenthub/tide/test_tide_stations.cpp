#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TideFixture.h"
#include "instrumenthub/tide/NewStation.h"
#include "instrumenthub/tide/TideStations.h"
#include "instrumenthub/tide/uTide.h"

using namespace NewStation;
using namespace TideStations;

namespace {
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
TSubordinateStation Sample() {
  TSubordinateStation s;
  s.name = "Kaiwharawhara";
  s.latitude = "-41.26";
  s.longitude = "174.79";
  s.reference = "Harbour A";
  return s;
}
}  // namespace

TEST(StationFile, LaidOutLineByLine) {
  TSubordinateStation s = Sample();
  s.maxTimeAdd = " +0.15 ";
  const std::string expected =
      "<?xml version=\"1.0\" encoding='ISO-8859-1'?>\r\n"
      "<!--\r\n"
      "ORV Tide Station Offset\r\n"
      "********* NOT FOR NAVIGATION ********\r\n"
      "********* NOT FOR NAVIGATION ********\r\n"
      "********* NOT FOR NAVIGATION ********\r\n"
      "-->\r\n"
      "<document>\r\n"
      " \r\n"
      "<subordinatestation name=\"Kaiwharawhara\"\r\n"
      "\tlatitude=\"-41.26\"\r\n"
      "    longitude=\"174.79\"\r\n"
      "reference=\"Harbour A\">\r\n"
      "<offsets>\r\n"
      " <max>\r\n"
      "  <timeadd value=\"+0.15\" />\r\n"
      "  <levelmultiply value=\"1.0\" />\r\n"
      "  <leveladd value=\"+0.00\" />\r\n"
      " </max>\r\n"
      " <min>\r\n"
      "  <timeadd value=\"+0.00\" />\r\n"
      "  <levelmultiply value=\"1.0\" />\r\n"
      "  <leveladd value=\"+0.00\" />\r\n"
      " </min>\r\n"
      "</offsets>\r\n"
      "</subordinatestation>\r\n"
      "</document>\r\n";
  EXPECT_EQ(StationFileText(s), expected);
  s.timezone = "NZST";
  EXPECT_NE(StationFileText(s).find("    longitude=\"174.79\"\r\n    timezone=\"NZST\"\r\nreference="),
            std::string::npos);
}

TEST(StationFile, ValuesAreEscapedAndLatin1) {
  TSubordinateStation s = Sample();
  s.name = "Baie d'Along \"Nord\"";
  s.reference = "A&B <Caf\xC3\xA9>";  // UTF-8 e acute
  s.latitude = "1\n<x>";
  const std::string text = StationFileText(s);
  EXPECT_NE(text.find("name=\"Baie d&apos;Along &quot;Nord&quot;\""), std::string::npos);
  EXPECT_NE(text.find("reference=\"A&amp;B &lt;Caf\xE9&gt;\">"), std::string::npos);
  EXPECT_NE(text.find("latitude=\"1&#10;&lt;x&gt;\""), std::string::npos);
}

TEST(StationFile, NamesAreOneFileNameComponent) {
  for (const char* bad : {"", "../evil", "a/b", "a\\b", ".hidden", "..", "tab\there"})
    EXPECT_FALSE(IsValidStationName(bad)) << bad;
  for (const char* good : {"NELSON", "Baie d'Along", "Port 2"}) EXPECT_TRUE(IsValidStationName(good));
}

TEST_F(TideFiles, CreateStationWritesReplacesAndReadsBack) {
  const std::string folder = (dir_ / "install" / "ORVKeelby" / "data").string();
  TSubordinateStation s = Sample();
  const std::string path = CreateStation(folder, s);
  EXPECT_EQ(path, folder + "/Kaiwharawhara.xml");
  EXPECT_EQ(ReadAll(path), StationFileText(s));
  s.maxLevelAdd = "+0.30";
  s.reference = "Caf\xC3\xA9 & Bar";
  CreateStation(folder, s);  // replaces
  auto back = ReadStationFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, s.name);
  EXPECT_EQ(back->reference, s.reference);
  EXPECT_EQ(back->maxLevelAdd, "+0.30");
  EXPECT_EQ(back->minTimeAdd, "+0.00");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);  // no temporary left behind

  TSubordinateStation unnamed = Sample();
  unnamed.name = "  ";
  try {
    CreateStation(folder, unnamed);
    FAIL();
  } catch (const StationFileError& e) {
    EXPECT_STREQ(e.what(), "Enter new station name");
  }
  unnamed.name = "../escape";
  EXPECT_THROW(CreateStation(folder, unnamed), StationFileError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "install" / "ORVKeelby" / "escape.xml"));
  // A folder that cannot be made.
  std::ofstream(dir_ / "plainfile") << "x";
  try {
    CreateStation((dir_ / "plainfile" / "data").string(), Sample());
    FAIL();
  } catch (const StationFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to create directory ", 0), 0u);
  }
}

TEST_F(TideFiles, EngineUsesUsersSubordinateStations) {
  TSubordinateStation s = Sample();
  s.maxTimeAdd = "+1:00";
  s.minTimeAdd = "+1.00";
  s.maxLevelMultiply = s.minLevelMultiply = "0.5";
  s.maxLevelAdd = "+0.30";
  s.minLevelAdd = "+0.10";
  CreateStation(sources_.stationFolder, s);
  TSubordinateStation orphan = Sample();
  orphan.name = "Orphan";
  orphan.reference = "No Such Harbour";
  CreateStation(sources_.stationFolder, orphan);

  hubtide::TTideCatalogue catalogue(sources_);
  EXPECT_EQ(catalogue.errors().size(), 1u);  // the orphan
  const auto* sub = catalogue.Find("kaiwharawhara");
  const auto* ref = catalogue.Find("Harbour A");
  ASSERT_TRUE(sub && ref);
  const auto t = std::chrono::sys_days{std::chrono::year{2025} / 3 / 3} + std::chrono::hours{3};
  EXPECT_NEAR(catalogue.Predict(*sub, t).value,
              catalogue.Predict(*ref, t - std::chrono::hours{1}).value * 0.5 + 0.2, 1e-9);

  uTide::TORV_Tide tide(sources_);
  tide.SetTimeText(DateTimeFunctions::FromUtcTime(t));
  ASSERT_TRUE(tide.GetTideAt(-41.26, 174.79, 500, ""));
  EXPECT_EQ(tide.StationName, "Kaiwharawhara");
}

TEST(StationOffsets, TimeAddTexts) {
  struct Case {
    const char* text;
    std::optional<double> minutes;
  } cases[] = {{"+0.00", 0},   {"+1:30", 90},  {"-0.45", -45},        {"1.3", 90},
               {"+2", 120},    {"0.75", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseTimeAddMinutes(c.text), c.minutes) << c.text;
}

TEST(Lookup, InputChecks) {
  auto ok = CheckLookup("-42 30", "175", "40000");
  ASSERT_TRUE(ok.ok);
  EXPECT_DOUBLE_EQ(ok.latitude, -42.5);
  EXPECT_DOUBLE_EQ(ok.longitude, 175);
  EXPECT_EQ(ok.latText, "-42.50000000");
  EXPECT_EQ(ok.lonText, "175");
  EXPECT_EQ(ok.range, 40000);
  EXPECT_EQ(CheckLookup("0", "175", "40000").message, "Please eneter valid lat long");
  EXPECT_EQ(CheckLookup("-41", "x", "40000").message, "Please eneter valid lat long");
  auto badRange = CheckLookup("-41", "175", "40 km");
  EXPECT_FALSE(badRange.ok);
  EXPECT_EQ(badRange.message, "invalid station range.");
  EXPECT_TRUE(badRange.focusRange);
}

TEST(Lookup, StationLineCuts) {
  EXPECT_EQ(DefaultStationFromLine("NELSON       -41.26 173.28 1500"), "NELSON ");
  EXPECT_EQ(DefaultStationFromLine("Port Chalmers       -45.8 170.6"), "Port Chalmers ");
  EXPECT_EQ(DefaultStationFromLine("NOSPACES"), "NOSPACES");
  EXPECT_EQ(GraphStationFromLine("a b c d e f g h i j k l"), "a b c d e f g h i j");
  EXPECT_EQ(GraphStationFromLine(" short line "), "short line");
  // The engine's lines have fewer than ten blanks: whole lines, which the engine resolves.
  EXPECT_EQ(GraphStations({"A       1", "B       2", ""}),
            (std::vector<std::string>{"A       1", "B       2"}));
  EXPECT_TRUE(GraphStations({"A       1", ""}).empty());
}

TEST(Graph, MonthsAndDays) {
  EXPECT_EQ(DaysInMonth(2025, 10), 31);
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2025, 9), 30);
  EXPECT_STREQ(kMonthNames[0], "Janurary");
}

TEST(Graph, SteppingThroughDaysAndTheEnds) {
  TGraphCalendar cal(2026, 12, 31);
  EXPECT_EQ(cal.firstYear(), 2025);
  EXPECT_EQ(cal.yearIndex(), 1);
  EXPECT_EQ(cal.Next(), "");
  EXPECT_EQ(cal.DateText(), "1/01/2027");
  EXPECT_EQ(cal.Previous(), "");
  EXPECT_EQ(cal.DateText(), "31/12/2026");
  cal.Today(2024, 3, 1);  // before the list: the first year
  EXPECT_EQ(cal.year(), 2025);
  cal.Today(2025, 1, 1);
  EXPECT_EQ(cal.Previous(), "End of search criteria");
  EXPECT_EQ(cal.DateText(), "1/01/2025");
  cal.SelectYear(TGraphCalendar::kYears - 1);
  cal.SelectMonth(12);
  cal.SelectDay(31);
  EXPECT_EQ(cal.year(), 2076);
  EXPECT_EQ(cal.Next(), "End of data search");
  EXPECT_EQ(cal.DateText(), "31/12/2076");
  cal.SelectYear(0);
  cal.SelectMonth(3);
  EXPECT_EQ(cal.Previous(), "");
  EXPECT_EQ(cal.DateText(), "28/02/2025");
}

TEST(Graph, Series) {
  auto g = BuildGraph({"1.0", "2.5", "0.5"});
  EXPECT_EQ(g.label, "Tide Station");
  ASSERT_EQ(g.points.size(), 3u);
  EXPECT_EQ(g.points[2], (std::pair<double, double>{200, 0.5}));
  EXPECT_DOUBLE_EQ(g.leftMaximum, 3.5);
  EXPECT_EQ(BuildGraph({}).label, "Tide station could not be found");
}
