#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "support/TideFixture.h"
#include "Common/geo/Mapstuff.h"
#include "instrumenthub/tide/Hydro32.h"
#include "instrumenthub/tide/TotalTide.h"
#include "instrumenthub/tide/uTide.h"

using namespace std::chrono;

namespace {
hubtide::UtcTime At(int y, unsigned m, unsigned d, int h, int n = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{n};
}
double Reference(const std::string& tcd, const std::string& station, hubtide::UtcTime t) {
  auto db = platform::tide::TideDatabase::Open(tcd);
  return db->Predict(*db->FindStation(station), t).value;
}
}  // namespace

// ---- the harmonic library (engine 2) ----

using Hydro32::THydro32Library;

struct PredictionCase {
  const char* what;
  double lat, lon;
  int day, month, year, hour;
  int mode;
  int expected;
};

TEST_F(TideFiles, HarmonicLibraryResultCodes) {
  THydro32Library unset;
  double lat = -41.29, lon = 174.78, h, a, b, s, d;
  EXPECT_EQ(unset.DoPrediction(3, 0, &lat, &lon, 1, 6, 2025, 12, 0, 0, 0.0, 0.0, &h, &a, &b, &s, &d),
            13);
  EXPECT_EQ(unset.SetHarmonicsFile((dir_ / "missing.tcd").c_str(), ""), 1);
  EXPECT_EQ(unset.SetHarmonicsFile("", ""), 1);
  EXPECT_EQ(unset.SetHarmonicsFile(tcd_.c_str(), (dir_ / "missing.tcd").c_str()), 2);

  THydro32Library lib(40000);
  ASSERT_EQ(lib.SetHarmonicsFile(tcd_.c_str(), ""), 0);
  const PredictionCase cases[] = {
      {"in range", -41.29, 174.78, 1, 6, 2025, 12, 3, 0},
      {"latitude beyond the pole", 91, 174.78, 1, 6, 2025, 12, 3, 4},
      {"longitude beyond 180", -41.29, 181, 1, 6, 2025, 12, 3, 3},
      {"other prediction mode", -41.29, 174.78, 1, 6, 2025, 12, 2, 5},
      {"no station in range", -30.0, 160.0, 1, 6, 2025, 12, 3, 8},
      {"station without constants", -45.0, 170.01, 1, 6, 2025, 12, 3, 9},
      {"30 February", -41.29, 174.78, 30, 2, 2025, 12, 3, 15},
      {"hour 24", -41.29, 174.78, 1, 6, 2025, 24, 3, 15},
      {"year before the tables", -41.29, 174.78, 31, 12, 2023, 12, 3, 15},
      {"year after the tables", -41.29, 174.78, 1, 1, 2028, 0, 3, 15},
  };
  for (const auto& c : cases) {
    double clat = c.lat, clon = c.lon;
    EXPECT_EQ(lib.DoPrediction(c.mode, 0, &clat, &clon, c.day, c.month, c.year, c.hour, 0, 0, 0.0,
                               0.0, &h, &a, &b, &s, &d),
              c.expected)
        << c.what;
  }
  EXPECT_EQ(lib.DoPrediction(3, 0, &lat, &lon, 1, 6, 2025, 12, 0, 0, 0.0, 0.0, nullptr, &a, &b, &s,
                             &d),
            6);
}

TEST_F(TideFiles, HarmonicLibraryPredictsNearestStation) {
  THydro32Library lib(40000);
  ASSERT_EQ(lib.SetHarmonicsFile(tcd_.c_str(), nullptr), 0);
  double lat = -41.281, lon = 174.78, h, dist, rate, speed, dir;
  EXPECT_EQ(lib.GetHarmonicConstants(0, &lat, &lon), 0);
  ASSERT_EQ(lib.DoPrediction(3, 0, &lat, &lon, 14, 3, 2026, 7, 30, 15, 0.0, 0.0, &h, &dist, &rate,
                             &speed, &dir),
            0);
  EXPECT_EQ(lib.stationName(), "Harbour A");
  EXPECT_NEAR(h, Reference(tcd_, "Harbour A", At(2026, 3, 14, 7, 30) + seconds(15)), 1e-9);
  EXPECT_NEAR(dist, 111, 2);
  const double slope = (Reference(tcd_, "Harbour A", At(2026, 3, 14, 7, 35) + seconds(15)) -
                        Reference(tcd_, "Harbour A", At(2026, 3, 14, 7, 25) + seconds(15))) * 6;
  EXPECT_NEAR(rate, slope, 1e-9);
  EXPECT_EQ(speed, 0);  // no current station on file
  EXPECT_EQ(dir, 0);
}

// ---- Total Tide (engine 1) ----

TEST_F(TideFiles, TotalTideFirstListedStationWinsATie) {
  TotalTide::TTotalTide tt(sources_);
  ASSERT_TRUE(tt.Connect(true));
  tt.SetRange(5000);
  std::string name;
  // A and C lie 0.01 degree north and south of the vessel: the same distance.
  auto r = tt.FindNearestStation(name, -41.29, 174.78, At(2025, 5, 5, 5));
  ASSERT_TRUE(r.found);
  EXPECT_EQ(name, "Harbour A (TotalTide)");
  EXPECT_FLOAT_EQ(r.height, Mapstuff::RoundDecimals(2, Reference(tcd_, "Harbour A", At(2025, 5, 5, 5))));
  ASSERT_EQ(tt.GetStationList().size(), 2u);
  EXPECT_EQ(tt.GetStationList()[0].rfind("Harbour A  ", 0), 0u);
}

TEST_F(TideFiles, TotalTideFailuresAreStatusesNotHeights) {
  TotalTide::TTotalTide tt(sources_);
  tt.SetRange(5000);
  std::string name = "unchanged";
  // Nothing in the box.
  auto none = tt.FindNearestStation(name, -30.0, 160.0, At(2025, 5, 5, 5));
  EXPECT_FALSE(none.found);
  EXPECT_EQ(name, "unchanged");
  // A station in the box but without tide data.
  auto dry = tt.FindNearestStation(name, -45.0, 170.0, At(2025, 5, 5, 5));
  EXPECT_FALSE(dry.found);
  EXPECT_EQ(name, "No tide station within range  (TotalTide)");
  // A station with data but a time the tables do not cover: its error is skipped.
  auto late = tt.FindNearestStation(name, -41.29, 174.78, At(2030, 1, 1, 0));
  EXPECT_FALSE(late.found);

  TotalTide::TTotalTide nothing(hubtide::TideEngineSources{});
  EXPECT_FALSE(nothing.Connect(true));
  EXPECT_FALSE(nothing.Connected());
  EXPECT_FALSE(nothing.LastError().empty());
  EXPECT_FALSE(nothing.FindNearestStation(name, -41.29, 174.78, At(2025, 1, 1, 0)).found);
}

// ---- the tide engine of choice 0 and its wrapper ----

TEST(TORV_Tide, ParseHeightReadsTheTextAfterTheSecondBlank) {
  struct Case {
    const char* text;
    std::optional<double> height;
  } cases[] = {{"2026-01-01 12:00:00 1.2346", 1.235},
               {"2026-01-01 12:00:00 -0.5", -0.5},
               {"2026-01-01 12:00:00   2.25  ", 2.25},
               {"2026-01-01 12:00:00 high", std::nullopt},
               {"2026-01-01 12:00:00", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(uTide::TORV_Tide::ParseHeight(c.text), c.height) << c.text;
}

TEST_F(TideFiles, EngineNotInstalledWithoutHarmonics) {
  EXPECT_THROW(uTide::TORV_Tide(hubtide::TideEngineSources{}), hubtide::TideEngineError);
  hubtide::TideEngineSources bad;
  bad.harmonicsFiles = {(dir_ / "missing.tcd").string()};
  EXPECT_THROW(uTide::TORV_Tide{bad}, hubtide::TideEngineError);
}

TEST_F(TideFiles, EngineNearestOrNamedStation) {
  uTide::TORV_Tide tide(sources_);
  tide.SetTimeText(DateTimeFunctions::FromUtcTime(At(2025, 8, 1, 6)));
  ASSERT_TRUE(tide.GetTideAt(-41.299, 174.78, 5000, ""));
  EXPECT_EQ(tide.StationName, "Harbour C");
  EXPECT_NEAR(tide.Height, Reference(tcd_, "Harbour C", At(2025, 8, 1, 6)), 6e-4);
  // A named station (as the "Set as default" cut leaves it: a trailing blank) wins.
  ASSERT_TRUE(tide.GetTideAt(-41.299, 174.78, 5000, "harbour a "));
  EXPECT_EQ(tide.StationName, "Harbour A");
  // An unknown name falls back to the nearest.
  ASSERT_TRUE(tide.GetTideAt(-41.299, 174.78, 5000, "Nowhere"));
  EXPECT_EQ(tide.StationName, "Harbour C");
  // Nothing within range.
  EXPECT_FALSE(tide.GetTideAt(-30, 160, 5000, ""));
  // The listing of the last search: two heading lines, then the stations, then an empty line.
  tide.GetTideAt(-41.29, 174.78, 5000, "");
  auto lines = tide.GetStationLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Harbour A       ", 0), 0u);
  EXPECT_EQ(lines[2], "");
  EXPECT_NE(tide.GetOutputText().find("Harbour C"), std::string::npos);
}

TEST_F(TideFiles, DayHeightsGivesTwentyFiveHoursOrEndsEarly) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  uTide::TORV_Tide tide(sources_);
  auto day = tide.DayHeights("15/06/2025", "Harbour A");
  ASSERT_EQ(day.size(), 25u);
  for (const auto& h : day) EXPECT_NO_THROW(std::stod(h));
  // The last day the tables cover: the heights end where the tables do.
  auto last = tide.DayHeights("31/12/2027", "Harbour A");
  EXPECT_EQ(last.size(), 24u);  // hour 24 is in 2028
  EXPECT_TRUE(tide.DayHeights("01/01/2031", "Harbour A").empty());
  // The graph's station box holds whole station lines.
  ASSERT_TRUE(tide.GetTideAt(-41.29, 174.78, 5000, ""));
  EXPECT_EQ(tide.DayHeights("15/06/2025", tide.GetStationLines().at(1)).size(), 25u);
  EXPECT_TRUE(tide.DayHeights("15/06/2025", "Nowhere").empty());
  EXPECT_TRUE(tide.DayHeights("not a date", "Harbour A").empty());
}

TEST_F(TideFiles, HarmonicLibraryStreamFromTheNearestCurrentStation) {
  const std::string file = (dir_ / "currents.tcd").string();
  tcdtest::Reference tide{"Harbour A", -41.28, 174.78, 0, 1.0, {0.6}, {0.0}};
  tcdtest::Reference stream{"Channel Current", -41.285, 174.78, 0, 0.0, {2.0}, {0.0}, "knots", 20, 200};
  tcdtest::Write(file, 2024, {{"M2", 28.9841042, {0, 0, 0, 0}, {1, 1, 1, 1}}}, {tide, stream});
  THydro32Library lib(5000);
  ASSERT_EQ(lib.SetHarmonicsFile(file.c_str(), ""), 0);
  auto db = platform::tide::TideDatabase::Open(file);
  const auto* current = db->FindStation("Channel Current");
  ASSERT_EQ(current->kind, platform::tide::StationKind::Current);
  for (int hour : {0, 6, 9}) {
    double lat = -41.281, lon = 174.78, h, dist, rate, speed, dir;
    ASSERT_EQ(lib.DoPrediction(3, 0, &lat, &lon, 2, 1, 2025, hour, 0, 0, 0.0, 0.0, &h, &dist, &rate,
                               &speed, &dir),
              0);
    EXPECT_EQ(lib.stationName(), "Harbour A");  // a current station never gives the height
    const double flow = db->Predict(*current, At(2025, 1, 2, hour)).value;
    EXPECT_NEAR(speed, std::fabs(flow), 1e-9) << hour;
    EXPECT_EQ(dir, flow >= 0 ? 20 : 200) << hour;
  }
}
