// The recording cycle of the boat and net tracks, driven with readings of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plotter/vessel/TrackCore.h"

using namespace tracks;

namespace {

// 1 micro-degree of longitude = 1 metre, so distances in the tables are exact.
double microMetres(double, double lon1, double, double lon2) { return double(std::llabs(std::llround((lon2 - lon1) * 1e6))); }

// Times are counted in days, the fraction being the time of day: .25 is 06:00 and .5 is 12:00.
constexpr double kStartTime = 45678.25;  // 21-Jan-25 06:00:00
constexpr double kEnd = 45678.5;     // 21-Jan-25 12:00:00

// What one call of the save outlet was handed, copied so that a test can look at it after the
// cycle. The header carries point 0 and the nodes the points after it.
struct Saved {
  TMarkRecord header;
  std::vector<TLineNodeRecord> nodes;
};

// Drives a core by hand, one Step per cycle, with outlets that only write down what the core asks
// for. Clock, save key and number of failed points are plain members, so a test can change them
// between cycles.
class TrackCoreTest : public ::testing::Test {
protected:
  // The lambdas use members declared after core, which are built later than it. They may therefore
  // run only once the whole fixture exists, as they do when a test calls Step.
  TrackCoreTest()
      : core(TTrackOutlets{[this](int c) { codes.push_back(c); },
                           [this](int c) {
                             // A sent code goes into both lists: codes keeps the order across sent
                             // and posted ones, sent alone shows which were sent.
                             sent.push_back(c);
                             codes.push_back(c);
                           },
                           [this](const TMarkRecord& h, const std::vector<TLineNodeRecord>& n, int& failed,
                                  std::string& error) {
                             saves.push_back({h, n});
                             // The failure count and the returned key are set independently, so a
                             // test can fail single points while the header still gets a valid
                             // key.
                             failed = failPoints;
                             if (failPoints) error = "refused";
                             return saveKey;
                           },
                           [this](const std::string& e) { errors.push_back(e); },
                           [this] { return now; }, microMetres, nullptr}) {}

  // One cycle with a boat reading and an empty net sample. Latitude stays at 56 because
  // microMetres looks at longitude only. The default depth and temperature have fractions, so that
  // rounding shows in the saved values.
  void boat(double lon, bool good = true, double depth = 12.4, double temp = 9.96) {
    core.Step({good, 56.0, lon, temp, depth}, {});
  }
  // One cycle with a net sample beside a boat reading that stays good and in place. The 7.0
  // degrees of that boat reading are what a net point stores as its temperature.
  void net(double lat, double lon, bool good = true, double depth = 80.6) {
    core.Step({true, 56.0, 1.0, 7.0, 10}, {good, lat, lon, depth});
  }
  int count(int code) const { return int(std::count(codes.begin(), codes.end(), code)); }
  std::vector<double> boatLons() {
    std::vector<double> out;
    for (const auto& p : core.Boat.Points.Copy()) out.push_back(p.Lon);
    return out;
  }

  TTrackCore core;
  std::vector<int> codes, sent;
  std::vector<Saved> saves;
  std::vector<std::string> errors;
  double now = kStartTime;
  int saveKey = 77;
  int failPoints = 0;
};

}  // namespace

// Distance and jump rules: each row starts a track at longitude 1.0 (first point) and feeds the
// further readings (in metres east of 1.0); expected: the recorded points and 1001 codes.
TEST_F(TrackCoreTest, DistanceAndJumpRules) {
  struct Row {
    const char* what;
    std::vector<double> metres;
    std::vector<double> recorded;  // metres of the points after the first
    int jumpCodes;
  };
  // In the second row 50 is refused and 51 recorded; 100 then lies only 49 m beyond 51 and is
  // refused, while 102 lies 51 m beyond it and is recorded. Measured from the previous reading
  // instead, 102 would be just 2 m away and be lost.
  const Row rows[] = {
      {"first point recorded at rest", {0, 0}, {}, 0},
      {"TrackMetres is a strict minimum, measured from the last recorded point", {50, 51, 100, 102}, {51, 102}, 0},
      {"five jumps ignored, the sixth recorded after 1001", {200000, 200000, 200000, 200000, 200000, 200000}, {200000}, 1},
      {"a jump, then a near point: recorded, 1001 posted", {200000, 60}, {60}, 1},
      {"exactly 100000 m: neither counted nor recorded", {100000, 100000, 100000, 100000, 100000, 100000, 100000}, {}, 0},
      {"five jumps and one of exactly 100000 m is the sixth reading, not the sixth jump",
       {200000, 200000, 200000, 200000, 200000, 100000}, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    codes.clear();
    // The same core serves every row, so the start step must also empty the list the row before
    // left behind; the check for no points below depends on that.
    core.Boat.State = kStart;
    boat(1.0);  // start step: no point yet
    EXPECT_EQ(core.Boat.State.load(), kRecording);
    EXPECT_TRUE(core.Boat.Points.Copy().empty());
    boat(1.0);  // the first point, whatever the distance
    // A metre is a millionth of a degree here: 51 becomes longitude 1.000051, which microMetres
    // rounds back to exactly 51.
    for (double m : r.metres) boat(1.0 + m / 1e6);
    std::vector<double> expect{1.0};
    for (double m : r.recorded) expect.push_back(1.0 + m / 1e6);
    const auto got = boatLons();
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expect[i], 1e-9);
    EXPECT_EQ(count(kAfterJumps), r.jumpCodes);
    EXPECT_EQ(count(kBoatPoint), int(expect.size()));
    // 1001 always precedes its point's code.
    for (size_t i = 0; i + 1 < codes.size(); ++i)
      if (codes[i] == kAfterJumps) {
        EXPECT_EQ(codes[i + 1], kBoatPoint);
      }
    core.Boat.State = kIdle;
  }
}

TEST_F(TrackCoreTest, ReadingsThatAreNotGoodChangeNothingAndTheNetNeedsAPosition) {
  core.Boat.State = kStart;
  boat(1.0, false);
  EXPECT_EQ(core.Boat.State.load(), kStart);  // start waits for a good reading
  boat(1.0);
  boat(1.0);
  boat(1.5, false);
  EXPECT_EQ(core.Boat.Points.Count(), 1u);
  // The last position must stay too, since the next distance is measured from it.
  EXPECT_NEAR(core.Boat.Record().LastLon, 1.0, 1e-9);
  // Net: a reading at 0/0 is not good while starting or recording.
  core.Net.State = kStart;
  // The sample is flagged good, so it is the core itself that turns down the position 0/0.
  net(0, 0);
  EXPECT_EQ(core.Net.State.load(), kStart);
  // The first call is used up by the start step; the second records the point.
  net(56.1, 1.1);
  net(56.1, 1.1);
  const auto p = core.Net.Points.Copy();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].Depth, 81);         // net depth rounded
  EXPECT_EQ(p[0].Temperature, 70);   // this cycle's water temperature x 10
  EXPECT_EQ(p[0].Type, kNetType);
  EXPECT_EQ(count(kNetPoint), 1);
}

TEST_F(TrackCoreTest, TheListIsCappedAt2001AndTheFirstDropSetsTheLimitState) {
  // With a minimum of 0 a step of one metre is enough to record.
  core.TrackMetres = 0;
  core.Boat.State = kStart;
  boat(1.0);
  // Readings 0 to 2002 make 2003 points, two more than the list holds, so the oldest one left is
  // reading 2.
  for (int i = 0; i < 2003; ++i) boat(1.0 + i / 1e6);
  const auto p = core.Boat.Points.Copy();
  ASSERT_EQ(p.size(), size_t(kMaxPoints));
  EXPECT_NEAR(p.front().Lon, 1.0 + 2 / 1e6, 1e-9);  // the two oldest were dropped
  EXPECT_EQ(count(kBoatDropped), 2);
  EXPECT_EQ(core.Boat.Record().LimitState, 1);
  core.Boat.Update([](TMarkRecord& r) { r.LimitState = 2; });  // the user was asked
  // About 8 km from the last point: far enough to record and below the jump limit, so one more
  // point is dropped. That later drop must not put the state back to 1.
  boat(1.01);
  EXPECT_EQ(core.Boat.Record().LimitState, 2);
  EXPECT_EQ(core.Boat.Points.Count(), size_t(kMaxPoints));
}

TEST_F(TrackCoreTest, ASavedBoatTrackGoesInWholeWithItsDescriptionPlotAndNodes) {
  core.SelectedPlot = 4;  // the boat's plot is taken at save time
  core.Boat.State = kStart;
  boat(1.0, true, 12.4, 9.96);
  boat(1.0, true, 12.4, 9.96);
  boat(1.0001, true, 20.6, 10.04);
  boat(1.0002, true, 30.5, -1.26);
  core.SelectedPlot = 6;
  now = kEnd;
  ASSERT_TRUE(core.Boat.Move(kRecording, kSave));
  boat(1.0003, false);  // the save needs no reading
  ASSERT_EQ(saves.size(), 1u);
  const Saved& s = saves[0];
  EXPECT_EQ(s.header.Desc, "Boat track 21-Jan-25 06:00:00 - 21-Jan-25 12:00:00");
  // The prefix takes 11 characters, each time 18 and the separator 3, together 50.
  EXPECT_EQ(s.header.Desc.size(), 50u);
  EXPECT_EQ(s.header.MLType, kBoatType);
  EXPECT_EQ(s.header.GroupKey, 6);
  EXPECT_EQ(s.header.Colour, 255);
  EXPECT_EQ(s.header.Locked, 1);
  EXPECT_NEAR(s.header.Lon, 1.0, 1e-9);  // point 0 is the header's position
  EXPECT_EQ(s.header.Height, 12);
  // Three points were recorded; the first went into the header, which leaves two nodes.
  ASSERT_EQ(s.nodes.size(), 2u);
  // Nodes hold whole numbers: positions in millionths of a degree, temperatures in tenths. So
  // 1.0001 becomes 1000100, 10.04 becomes 100 and -1.26 becomes -13.
  EXPECT_EQ(s.nodes[0].Lon, 1000100);
  EXPECT_EQ(s.nodes[0].Lat, 56000000);
  EXPECT_EQ(s.nodes[0].Depth, 21);
  EXPECT_EQ(s.nodes[0].Tmp, 100);
  EXPECT_EQ(s.nodes[1].Tmp, -13);
  EXPECT_EQ(s.nodes[1].LNType, kBoatType);
  EXPECT_EQ(sent, std::vector<int>{kBoatSaveBegins});
  EXPECT_EQ(count(kBoatSaved), 1);
  EXPECT_EQ(core.SavedBoat().Key, 77);
  // The save only asks for the clear. The list is emptied and the cleared code posted in the next
  // cycle.
  EXPECT_EQ(core.Boat.State.load(), kClear);
  boat(1.0);
  EXPECT_EQ(core.Boat.State.load(), kCleared);
  EXPECT_EQ(core.Boat.Points.Count(), 0u);
  EXPECT_EQ(codes.back(), kBoatCleared);
}

TEST_F(TrackCoreTest, ANetTrackKeepsThePlotOfItsStart) {
  core.SelectedPlot = 3;
  core.Net.State = kStart;
  net(56.1, 1.1);
  net(56.1, 1.1);
  // 0.05 degrees is 50000 m, under the jump limit, so this gives the second point without which
  // nothing would be saved.
  net(56.1, 1.15);
  // Changed before the save on purpose: the header must still show plot 3.
  core.SelectedPlot = -2;
  core.Net.Move(kRecording, kSave);
  net(0, 0, false);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].header.GroupKey, 3);
  EXPECT_EQ(saves[0].header.Desc.rfind("Net track ", 0), 0u);
  EXPECT_EQ(saves[0].header.Colour, 0xFF0000);
  EXPECT_EQ(saves[0].header.Height, 81);
  EXPECT_EQ(count(kNetSaved), 1);
}

// Stops with 0 or 1 point write nothing; the net still announces its save (code 3), the boat not.
TEST_F(TrackCoreTest, StopsWithFewPointsWriteNothingAndAlwaysEndCleared) {
  struct Row {
    bool boatTrack;
    int points;
    std::vector<int> sentCodes;
  };
  for (const Row& r : {Row{true, 0, {}}, Row{true, 1, {}}, Row{false, 0, {kNetSaveBegins}},
                       Row{false, 1, {kNetSaveBegins}}}) {
    SCOPED_TRACE(std::string(r.boatTrack ? "boat " : "net ") + std::to_string(r.points));
    codes.clear(), sent.clear(), saves.clear();
    TLiveTrack& t = r.boatTrack ? core.Boat : core.Net;
    t.State = kStart;
    auto cycle = [&] { r.boatTrack ? boat(1.0) : net(56.1, 1.1); };
    // The start step records nothing, so the loop after it runs once for each point wanted.
    cycle();
    for (int i = 0; i < r.points; ++i) cycle();
    ASSERT_TRUE(t.Move(kRecording, kSave));
    // Two cycles leave room for the save step and then the clear.
    cycle();
    cycle();
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(sent, r.sentCodes);
    EXPECT_EQ(count(r.boatTrack ? kBoatSaved : kNetSaved), 0);
    EXPECT_EQ(t.State.load(), kCleared);
    EXPECT_EQ(codes.back(), r.boatTrack ? kBoatCleared : kNetCleared);
    t.State = kIdle;
  }
}

TEST_F(TrackCoreTest, AStopDuringTheStartStepIsHonoured) {
  // The window's stop lands while the thread is inside the start step.
  bool stopped = false;
  // The lambda refers to racing inside its own initialiser, which works because the clock is read
  // only later, in Step. The save and error outlets can be null as this track never reaches a
  // save.
  TTrackCore racing(TTrackOutlets{[this](int c) { codes.push_back(c); }, [](int) {}, nullptr, nullptr,
                                  [&] {
                                    if (!stopped) stopped = racing.Boat.Move(kStart, kClear);
                                    return kStartTime;
                                  },
                                  nullptr, nullptr});
  racing.Boat.State = kStart;
  racing.Step({true, 56, 1, 0, 0}, {});
  EXPECT_TRUE(stopped);
  // The start step must not overwrite the stop with the recording state when it finishes.
  EXPECT_EQ(racing.Boat.State.load(), kClear);
  // Clearing needs no good reading.
  racing.Step({false}, {});
  EXPECT_EQ(racing.Boat.State.load(), kCleared);
  EXPECT_EQ(codes.back(), kBoatCleared);
}

TEST_F(TrackCoreTest, ASaveWaitsWhileTheOtherTrackIsBeingCleared) {
  core.Boat.State = kStart;
  boat(1.0);
  boat(1.0);
  // The second point, 10000 m on, makes the track worth saving; with one point the empty list of
  // saves would prove nothing.
  boat(1.01);
  core.Boat.State = kSave;
  core.Net.State = kClear;
  // One cycle: the boat waits (the net's clear runs after it in the same cycle).
  core.Step({true, 56, 1.02, 0, 0}, {});
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(core.Boat.State.load(), kSave);
  EXPECT_EQ(core.Net.State.load(), kCleared);
  core.Step({true, 56, 1.02, 0, 0}, {});
  EXPECT_EQ(saves.size(), 1u);
}

TEST_F(TrackCoreTest, WhileClosingNothingIsSentOrAnnouncedAndFailuresAreReportedOnce) {
  core.Closing = true;
  core.Boat.State = kStart;
  boat(1.0), boat(1.0), boat(1.01);
  core.Boat.State = kSave;
  boat(1.0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(saves.size(), 1u);
  EXPECT_EQ(count(kBoatSaved), 0);
  // A failed header: no saved code, the key -1 and one message; failed points: one message.
  core.Closing = false;
  // Key -1 stands for the failed header. With key 80 and three failed points the track still
  // counts as saved: the key is kept and the code posted, along with the message.
  for (auto [key, failed] : {std::pair{-1, 0}, std::pair{80, 3}}) {
    errors.clear(), codes.clear();
    saveKey = key, failPoints = failed;
    core.Boat.State = kStart;
    boat(1.0), boat(1.0), boat(1.01);
    core.Boat.State = kSave;
    boat(1.0);
    EXPECT_EQ(core.SavedBoat().Key, key);
    EXPECT_EQ(count(kBoatSaved), key == -1 ? 0 : 1);
    ASSERT_EQ(errors.size(), 1u);
    if (failed) {
      EXPECT_NE(errors[0].find("3 point"), std::string::npos);
    }
    boat(1.0);
  }
}

TEST(TrackNetSource, LiveDataOnlyForSystems356WithTheDisplayOffElseTheNetFix) {
  TNetFix fix;
  // Live readings and the fix have different latitudes, 56.2 and 56.3, so the result shows which
  // source was chosen.
  const TNetDataReading live{true, false, 56.2, 1.2, 90};
  const TNetDataReading invalid{true, true, 56.2, 1.2, 90};
  struct Row {
    int system;
    bool display;
    bool liveInvalid;
    bool good;
    double lat;
  };
  // The fix is not good here, so a good sample can only have come from the live reading.
  fix.Set(false, 56.3, 1.3, 70);
  for (const Row& r : {Row{1, false, false, false, 0}, Row{2, false, false, false, 0}, Row{4, false, false, false, 0},
                       Row{7, false, false, false, 0}, Row{3, false, false, true, 56.2}, Row{5, false, false, true, 56.2},
                       Row{6, false, false, true, 56.2}, Row{3, false, true, false, 0}}) {
    SCOPED_TRACE(r.system);
    const TNetSample s = ChooseNetSample(r.system, r.display, r.liveInvalid ? invalid : live, fix);
    EXPECT_EQ(s.Good, r.good);
    if (r.good) {
      EXPECT_EQ(s.Lat, r.lat);
    }
  }
  // With the display on, even systems 3 and 6 must take the fix, although the live reading is
  // valid.
  fix.Set(true, 56.3, 1.3, 70);
  for (int system : {1, 2, 3, 6, 7}) {
    const TNetSample s = ChooseNetSample(system, true, live, fix);
    EXPECT_TRUE(s.Good);
    EXPECT_EQ(s.Lat, 56.3);
    EXPECT_EQ(s.Depth, 70);
  }
}

TEST(TrackLoadedArea, BoundsAreExclusiveAndAWindowAcrossLongitudeZeroWraps) {
  struct Row {
    double lat, lon, south, north, west, east;
    bool inside;
  };
  // West greater than east means the window wraps: 179.9 to -179.9 holds 179.95. The window -0.1
  // to 0.1 holds 0.05 and -0.05 but not 180. South above north holds nothing.
  for (const Row& r : {Row{56.0, 1.0, 55.9, 56.1, 0.9, 1.1, true}, Row{55.9, 1.0, 55.9, 56.1, 0.9, 1.1, false},
                       Row{56.0, 1.1, 55.9, 56.1, 0.9, 1.1, false}, Row{56.0, 1.0, 56.1, 55.9, 1.1, 0.9, false},
                       Row{56.0, 0.05, 55.9, 56.1, -0.1, 0.1, true}, Row{56.0, -0.05, 55.9, 56.1, -0.1, 0.1, true},
                       Row{56.0, 0.2, 55.9, 56.1, -0.1, 0.1, false}, Row{56.0, 180.0, 55.9, 56.1, -0.1, 0.1, false},
                       Row{56.0, 179.95, 55.9, 56.1, 179.9, -179.9, true}}) {
    SCOPED_TRACE(testing::Message() << r.lat << " " << r.lon << " in " << r.west << ".." << r.east);
    EXPECT_EQ(IsInsideLoadedArea(r.lat, r.lon, r.south, r.north, r.west, r.east), r.inside);
  }
}
