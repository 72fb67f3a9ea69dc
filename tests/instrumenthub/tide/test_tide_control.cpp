/*
 * Checks the tide control against a fake link that stands for the live data and the profile. An
 * update takes a position and a time, asks the chosen engine for a height, and either publishes
 * height and station or withdraws what was there; the labels tell the user which. The clocks are
 * replaced by fixed functions, so the moment asked for is known, and expected heights are read
 * from the same tide database directly. Lookups go through the same GetTide call but may change
 * nothing in the link. The timer tests call the tick methods themselves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/TideFixture.h"
#include "instrumenthub/tide/TideControl.h"

using namespace TideControl;
using DateTimeFunctions::EncodeDateTime;

namespace {

// The live-data block and profile as the tide sees them; records every write.
struct FakeLink : ITideLink {
  double lat = -41.29, lon = 174.78;
  // Range in metres, and the profile's switch, which the control both reads and writes.
  int stationRange = 5000, useTide = 1;
  std::vector<std::string> writes;
  // Empty means that no tide stands in the live data, which is different from a height of 0.
  std::optional<double> height;
  // Starts with a text of its own, so a station that was never published can be told from one that
  // was cleared to "".
  std::string station = "(never written)";
  bool ReadPosition(double& la, double& lo) override {
    la = lat;
    lo = lon;
    // A zero in either coordinate counts as no position, though both values are still handed over.
    return lat != 0 && lon != 0;
  }
  int ReadStationRange() override { return stationRange; }
  int ReadUseTide() override { return useTide; }
  // Not entered in the list of writes; tests look at useTide itself for this.
  void WriteUseTide(int v) override { useTide = v; }
  void PublishTideInUse(bool v) override { writes.push_back(v ? "in use 1" : "in use 0"); }
  void PublishStationRange(int m) override { writes.push_back("range " + std::to_string(m)); }
  void PublishTide(double m, const std::string& s) override {
    writes.push_back("tide " + s);
    height = m;
    station = s;
  }
  // Takes away height and station together, so a test that sets old values first can see that they
  // were withdrawn.
  void PublishNoTide() override {
    writes.push_back("no tide");
    height.reset();
    station.clear();
  }
  void PublishEngineValues(float, float, float, float) override { writes.push_back("engine values"); }
};

// The fixed clocks agree on a zone 12 hours ahead: 00:30 on 1 July local is 12:30 on 30 June in
// UTC. GPS time is set half an hour earlier, at 12:00, so a result shows which of the two clocks
// was used.
class Control : public TideFiles {
 protected:
  void SetUp() override {
    TideFiles::SetUp();
    tide = std::make_unique<TTideControl>(link, sources_);
    tide->NowLocal = [] { return EncodeDateTime(2025, 7, 1, 0, 30); };
    tide->PcUtc = [] { return EncodeDateTime(2025, 6, 30, 12, 30); };
    // The bias is a fraction of a day that is added to local time to get UTC, so a zone ahead of
    // UTC has a negative one.
    tide->UtcBiasAt = [](double) { return -12.0 / 24; };
    tide->TideActive = true;
    tide->GpsUtc = EncodeDateTime(2025, 6, 30, 12, 0);
  }
  // Asks the database without going through the control. The station must exist in it, as the
  // result of the search is dereferenced unchecked.
  double Predicted(const std::string& station, double utc) {
    auto db = platform::tide::TideDatabase::Open(tcd_);
    return db->Predict(*db->FindStation(station), DateTimeFunctions::ToUtcTime(utc)).value;
  }
  FakeLink link;
  std::unique_ptr<TTideControl> tide;
};

}  // namespace

// Minutes extend the degrees away from zero: "-42 30" is -42.5, not -41.5. In "-0 30" the sign has
// to come from the text, because a whole number of -0 would lose it. A decimal comma and outer
// spaces are accepted; 75 minutes, words and an empty text give no value.
TEST(TideCoordinates, DecimalOrDegreesAndMinutes) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"-41 30.5", -41.50833333}, {"-42 30", -42.5},    {"174.5", 174.5},
               {"174,5", 174.5},           {" 41 15 ", 41.25},   {"-0 30", -0.5},
               {"41 75", std::nullopt},    {"abc", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) {
    auto v = TTideControl::ReadCoordinate(c.text);
    // Must stop the test on a mismatch, because the expected value is dereferenced below.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_NEAR(*v, *c.value, 1e-9) << c.text;
    }
  }
}

TEST_F(Control, EngineZeroPublishesHeightStationAndRange) {
  tide->Settings.TideDatum = "0.25";
  ASSERT_TRUE(tide->GetTide(false, false));
  // The datum is added to the predicted height, so 0.25 raises the result by that much.
  const double expected = Predicted("Harbour A", EncodeDateTime(2025, 6, 30, 12, 0)) + 0.25;
  ASSERT_TRUE(link.height);
  EXPECT_NEAR(*link.height, expected, 1e-3);
  EXPECT_EQ(link.station, "Harbour A");
  EXPECT_EQ(link.writes, (std::vector<std::string>{"range 5000", "tide Harbour A"}));
  EXPECT_TRUE(tide->TideEverSucceeded);
  // 5000 / 1852 is about 2.7 nautical miles, shown rounded as 3.
  EXPECT_EQ(tide->Labels.lblStationRange, "5000m or 3nm");
  EXPECT_EQ(tide->Labels.lblTimeUsed, "UTC: 30 06 2025 12:00:00");
  // The position is shown in degrees and minutes: 0.29 * 60 = 17.4 and 0.78 * 60 = 46.8.
  EXPECT_EQ(tide->Labels.lblBoatLat, "S 41 17.4000");
  EXPECT_EQ(tide->Labels.lblBoatLong, "E 174 46.8000");
  EXPECT_EQ(tide->Labels.grpStatus, kStatusActive);
  EXPECT_FALSE(tide->TideBusy);
}

TEST_F(Control, TideOffsetShiftsTheTimeAskedFor) {
  tide->Settings.TideOffsetMinutes = 30;
  for (int engine : {EngineBenthora, EngineTotalTide, EngineProudman}) {
    tide->Settings.TideEngine = engine;
    tide->Settings.TideDataFile = tcd_;
    ASSERT_TRUE(tide->GetTide(false, false)) << engine;
    // GPS time 12:00 plus 30 minutes gives 12:30 for all three engines. Times are counted in days,
    // so the tolerance is under a millisecond.
    EXPECT_NEAR(tide->TideTime(), EncodeDateTime(2025, 6, 30, 12, 30), 1e-9) << engine;
    EXPECT_NEAR(*link.height, Predicted("Harbour A", EncodeDateTime(2025, 6, 30, 12, 30)), 6e-3)
        << engine;
  }
}

TEST_F(Control, GpsTimeFarFromTheClockFallsBackToPcUtc) {
  tide->NowLocal = [] { return EncodeDateTime(2015, 3, 1, 10, 0); };
  tide->PcUtc = [] { return EncodeDateTime(2025, 6, 30, 21, 0); };
  tide->GpsUtc = EncodeDateTime(2000, 1, 1);
  ASSERT_TRUE(tide->GetTide(false, false));
  EXPECT_EQ(tide->Labels.lblWarning, "Warning! Invalid GPS time. Using PC-UTC time instead.");
  EXPECT_EQ(tide->Labels.lblTimeUsed, "PC-UTC: 30 06 2025 21:00:00");
  // Comparisons with NaN are false, so a NaN can slip through a check on distance alone. It has a
  // warning of its own, of which the fixed beginning is compared.
  tide->GpsUtc = std::nan("");
  ASSERT_TRUE(tide->GetTide(false, false));
  EXPECT_EQ(tide->Labels.lblWarning.rfind("Warning! Invalid GPS time using PC-UTC time. GPS Value=", 0),
            0u);
}

TEST_F(Control, NoPositionNoUpdate) {
  // Zero for both coordinates is how the link says that it has no position.
  link.lat = link.lon = 0;
  EXPECT_FALSE(tide->GetTide(false, false));
  EXPECT_EQ(tide->Labels.lblTideStation, "No lat/Long provided by Keelby.");
  EXPECT_FALSE(tide->BoatPosition);
  EXPECT_FALSE(link.height);  // whatever was published before no longer stands
}

TEST_F(Control, NotActiveEngineZero) {
  tide->TideActive = false;
  EXPECT_FALSE(tide->GetTide(false, false));
  EXPECT_EQ(tide->Labels.grpStatusColor, kRed);
  EXPECT_EQ(tide->Labels.grpStatus, kStatusNotActive);
  EXPECT_EQ(tide->Labels.lblTideStation, "Tide adjustment not active.");
  EXPECT_EQ(tide->Labels.LblLastTide, "Disabled");
  // An inactive tide leaves the link alone: it neither publishes a height nor withdraws one.
  EXPECT_TRUE(link.writes.empty());
}

TEST_F(Control, FailedUpdatesPublishAStatusNeverAHeight) {
  struct Case {
    const char* what;
    int engine;
    double lat, lon;
    const char* warning;
  } cases[] = {
      {"engine 0, nothing in range", EngineBenthora, -30, 160, ""},
      {"Total Tide, nothing in the box", EngineTotalTide, -30, 160, ""},
      {"harmonic library, code 8", EngineProudman, -30, 160,
       "Location outside range or land. Result = 8"},
      {"harmonic library, code 9", EngineProudman, -45.0, 170.01,
       "Harmonic constants not available for location, try different compute value"},
  };
  for (const auto& c : cases) {
    link.writes.clear();
    // Old values are put in place for each case, so an empty height afterwards proves that the
    // failed update withdrew it and did not merely keep quiet.
    link.height = 1.0;
    link.station = "before";
    link.lat = c.lat;
    link.lon = c.lon;
    tide->Settings.TideEngine = c.engine;
    tide->Settings.TideDatum = "0.5";  // a datum never turns a failure into a tide
    tide->Settings.TideDataFile = tcd_;
    EXPECT_FALSE(tide->GetTide(false, false)) << c.what;
    EXPECT_FALSE(link.height) << c.what;
    EXPECT_EQ(link.station, "") << c.what;
    EXPECT_EQ(tide->Labels.lblTideStation, "No station found within range") << c.what;
    EXPECT_EQ(tide->Labels.lblWarning, c.warning) << c.what;
    // The labels show a plain "0" and not the datum of 0.5, which would look like a real tide.
    EXPECT_EQ(tide->Labels.LblLastTide, "0") << c.what;
    EXPECT_EQ(tide->Labels.DialogTide, "0") << c.what;
  }
}

TEST_F(Control, EngineZeroNotInstalled) {
  // An empty set of sources stands for an installation without the engine. The link is the
  // fixture's own, so a height published by mistake would show.
  TTideControl bare(link, hubtide::TideEngineSources{});
  bare.TideActive = true;
  EXPECT_FALSE(bare.GetTide(false, false));
  EXPECT_EQ(bare.Labels.lblWarning.rfind("Tide engine not installed. ", 0), 0u);
  EXPECT_FALSE(link.height);
}

TEST_F(Control, HarmonicFileThatCannotBeSet) {
  tide->Settings.TideEngine = EngineProudman;
  // The folder does not exist, so the engine cannot take the file.
  tide->Settings.TideDataFile = (dir_ / "nowhere" / "h.tcd").string();
  EXPECT_FALSE(tide->GetTide(false, false));
  EXPECT_EQ(tide->Labels.lblWarning, "Unable to set harmonics file");
  EXPECT_FALSE(link.height);
}

TEST_F(Control, LookupsNeverWriteTheLiveRecord) {
  // Midnight local on 1 July plus the bias of -12 hours is noon UTC on 30 June.
  tide->SetLookupTime(false, EncodeDateTime(2025, 7, 1, 0, 0));  // local, bias -12 h
  EXPECT_NEAR(tide->LookupTime, EncodeDateTime(2025, 6, 30, 12, 0), 1e-9);
  tide->LookupRange = 5000;
  for (int engine : {EngineBenthora, EngineTotalTide, EngineProudman}) {
    tide->Settings.TideEngine = engine;
    tide->Settings.TideDataFile = tcd_;
    // This is -41.29, where the boat lies, written in degrees and minutes. Lookups read these
    // texts and not the link's position.
    tide->LookupLat = "-41 17.4";
    tide->LookupLong = "174.78";
    EXPECT_TRUE(tide->GetTide(true, true)) << engine;
    ASSERT_GE(tide->Results.size(), 3u);
    EXPECT_EQ(tide->Results[0].rfind("Harbour A", 0), 0u) << engine;
    tide->LookupLat = "-30";
    tide->LookupLong = "160";
    EXPECT_FALSE(tide->GetTide(true, true)) << engine;
    EXPECT_EQ(tide->Results[0], "No station found within range") << engine;
  }
  // Checked after found and failed lookups with all three engines; a failed lookup must not
  // withdraw the live tide either.
  EXPECT_TRUE(link.writes.empty());
  // Text that is no coordinate ends the lookup with a message and a beep.
  tide->LookupLat = "north";
  EXPECT_FALSE(tide->GetTide(true, true));
  EXPECT_EQ(tide->Labels.Message,
            "Invalid latitude format. Use decimal degrees(dd.dddd or decimal minutes dd mm.ssss)");
  EXPECT_TRUE(tide->Labels.Beep);
}

TEST_F(Control, EngineZeroLookupListsStations) {
  tide->LookupTime = EncodeDateTime(2025, 6, 30, 12, 0);
  tide->LookupRange = 5000;
  tide->LookupLat = "-41.29";
  tide->LookupLong = "174.78";
  ASSERT_TRUE(tide->GetTide(true, true));
  // Result lines are found by position, so their order is part of what is tested.
  EXPECT_EQ(tide->Results[1], "Range: 5000m or 3nm");
  EXPECT_EQ(tide->Results[3], "GMT DateTime: 30/06/2025 12:00:00");
  ASSERT_EQ(tide->Stations.size(), 3u);
  ASSERT_NE(tide->CurrentEngine0(), nullptr);
}

TEST_F(Control, AlwaysUseStation) {
  tide->Settings.AutoStation = false;
  // The space at the end is deliberate: the station must still be found, and is published without
  // it.
  tide->Settings.StationToUse = "Harbour C ";
  ASSERT_TRUE(tide->GetTide(false, false));
  EXPECT_EQ(link.station, "Harbour C");
}

TEST_F(Control, StartStopAndTheMinuteTimer) {
  link.useTide = 0;
  // Starting updates at once, without waiting for a timer: the height is there as soon as the call
  // returns.
  tide->StartTide();
  EXPECT_EQ(link.useTide, 1);
  EXPECT_TRUE(tide->TideRunning);
  EXPECT_TRUE(link.height);
  tide->StopTide();
  // Stopping also clears the profile's switch. Otherwise the next tick would find it on and start
  // the tide again, as the steps below show.
  EXPECT_EQ(link.useTide, 0);
  EXPECT_FALSE(link.height);
  EXPECT_EQ(link.writes.back(), "in use 0");
  EXPECT_EQ(tide->Labels.LblLastTide, "Disabled");
  // The profile switched the tide on elsewhere: the next tick starts it and updates.
  link.useTide = 1;
  // Emptied so that the last entry can come from the tick alone.
  link.writes.clear();
  tide->TideTimerTick();
  EXPECT_TRUE(tide->TideRunning);
  EXPECT_EQ(link.writes.back(), "tide Harbour A");
  link.writes.clear();
  tide->TideTimerTick();
  // A tick while the tide is running publishes all three again, in this order.
  EXPECT_EQ(link.writes, (std::vector<std::string>{"in use 1", "range 5000", "tide Harbour A"}));
}

// The status timer keeps trying until one update has succeeded and then does nothing. A started
// simulation resets that mark, because the position may now be somewhere else, and the next tick
// updates again.
TEST_F(Control, StatusTimerUntilSuccessAndAfterASimulationStarts) {
  link.lat = link.lon = 0;
  tide->StatusTimerTick();  // no position yet: no tide
  EXPECT_FALSE(tide->TideEverSucceeded);
  link.lat = -41.29;
  link.lon = 174.78;
  tide->StatusTimerTick();
  EXPECT_TRUE(tide->TideEverSucceeded);
  link.writes.clear();
  tide->StatusTimerTick();  // found once: the minute timer takes over
  EXPECT_TRUE(link.writes.empty());
  tide->SimulationStarted();
  EXPECT_FALSE(tide->TideEverSucceeded);
  link.useTide = 0;  // switched off meanwhile: the update shows it
  tide->StatusTimerTick();
  EXPECT_EQ(tide->Labels.LblLastTide, "Disabled");
  // Shutdown withdraws the height and lets go of the engine; an update asked for afterwards is
  // refused.
  tide->Shutdown();
  EXPECT_FALSE(link.height);
  EXPECT_FALSE(tide->GetTide(false, false));
  EXPECT_EQ(tide->CurrentEngine0(), nullptr);
}

// Decides which groups of settings go with an engine: station options with 0, harmonic files with
// 2, and neither with 1.
TEST(TideEngineChoice, CaptionsAndGroups) {
  EXPECT_EQ(TTideControl::EngineCaption(0), "Benthora");
  EXPECT_EQ(TTideControl::EngineCaption(1), "Total Tide");
  EXPECT_EQ(TTideControl::EngineCaption(2), "Proudman");
  EXPECT_TRUE(TTideControl::EngineGroups(0).stationOptions);
  EXPECT_FALSE(TTideControl::EngineGroups(1).stationOptions || TTideControl::EngineGroups(1).harmonicFiles);
  EXPECT_TRUE(TTideControl::EngineGroups(2).harmonicFiles);
}
