/*
 * Checks the simulated data sources at three levels: the spiral track and the sentences made from
 * it, the choice of output for a line, and the playback of recorded files. The spiral keeps its
 * state between calls, so the tests that walk it set the start first. Play returns when the
 * playback has ended or paused; the playback tests therefore steer it from inside, through the
 * wait hook, by changing the player's flags. The other hooks record what the player hands out, and
 * the tests compare those records with the file's lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "instrumenthub/sim/SimPlayer.h"
#include "instrumenthub/sim/SimUtil.h"

using namespace SimPlayer;

// ---- the controlled simulation ----

TEST(Spiral, FirstLegsAndQuadrants) {
  // The five steps that follow each go 0.0001 degree north, which takes the latitude from -41.31
  // to -41.3095 and leaves the longitude alone. The turn is already set when the fifth step
  // returns.
  SimUtil::SetSimStart(-41.31, 174.31);
  std::vector<int> quadrants;
  double lat = 0, lon = 0;
  int q = 0;
  for (int i = 0; i < 5; ++i) {
    SimUtil::NextSimulatedPosition(lat, lon, q);
    quadrants.push_back(q);
  }
  EXPECT_EQ(quadrants, (std::vector<int>{4, 1, 1, 1, 1}));
  EXPECT_NEAR(lat, -41.3095, 1e-9);
  EXPECT_NEAR(lon, 174.31, 1e-9);
  EXPECT_EQ(SimUtil::Spiral().direction, 2);  // turns west
  // Legs of 5, 5, 10, 10, 15 ... steps.
  std::vector<int> legs;
  int direction = SimUtil::Spiral().direction, length = 0;
  // A step that changes the direction is counted in the leg it ends. The 40 steps are exactly the
  // sum of the four legs, so the last leg of 15 is recorded on the last pass; one step fewer would
  // lose it.
  for (int i = 0; i < 5 + 10 + 10 + 15; ++i) {
    SimUtil::NextSimulatedPosition(lat, lon, q);
    ++length;
    if (SimUtil::Spiral().direction != direction) {
      legs.push_back(length);
      length = 0;
      direction = SimUtil::Spiral().direction;
    }
  }
  EXPECT_EQ(legs, (std::vector<int>{5, 10, 10, 15}));
}

// The number is degrees times 100 plus minutes: 41.31 has 0.31 * 60 = 18.6 minutes, hence
// 4118.6000. Degrees are not padded with zeros, as 505.5000 shows. A longitude of 190 wraps to 360
// - 190 = 170 west, while a latitude of 91 or a longitude of -181 gives an empty text.
TEST(Spiral, GgaCoordinates) {
  EXPECT_EQ(SimUtil::GgaCoordinate(-41.31, true), "4118.6000,S");
  EXPECT_EQ(SimUtil::GgaCoordinate(174.31, false), "17418.6000,E");
  EXPECT_EQ(SimUtil::GgaCoordinate(5.0 + 5.5 / 60, true), "505.5000,N");
  EXPECT_EQ(SimUtil::GgaCoordinate(190.0, false), "17000.0000,W");
  EXPECT_EQ(SimUtil::GgaCoordinate(41.9999999999, true), "4200.0000,N");  // never "4160.0000"
  EXPECT_EQ(SimUtil::GgaCoordinate(91, true), "");
  EXPECT_EQ(SimUtil::GgaCoordinate(-181, false), "");
}

TEST(Spiral, TickFeedsDepthDateRoughnessThenPosition) {
  SimUtil::SetSimStart(-41.31, 174.31);
  // Entry 0 belongs to quadrant 1. The first step from the start reports quadrant 4, so the tick
  // takes the last entry: depth 110, roughness 0.1, hardness 2.
  const SimUtil::TQuadrant q[4] = {{"100", 2, 2}, {"110", 2, 0.1}, {"115", 0.1, 0.1}, {"110", 0.1, 2}};
  auto t = SimUtil::ControlledSimTick(q, "101112");
  EXPECT_EQ(t.quadrant, 4);
  EXPECT_EQ(t.sentences, (std::vector<std::string>{"$SDDBT,,,110,M,,F", "$GPZDA,101112,23,07,2006,-12,0"}));
  EXPECT_EQ(t.roughness, 0.1);
  EXPECT_EQ(t.hardness, 2);
  EXPECT_EQ(t.position, "$GPGGA,011944,4118.5940,S,17418.6000,E,1,7,1.7,0,M,19,M,,");
}

// ---- routing ----

TEST(Routing, TableOfOutputChoices) {
  const char* lines[] = {"$GPGGA,1", "$SDDBT,2", "$PSRH,3", "$IIMTW,4"};
  // One row for each output choice, one column for each line above. Positive values are the number
  // that SendString receives: under choice 1 a GGA line goes out with 1 and a DBT line with 2, as
  // the playback tests also see.
  const int expected[7][4] = {{0, 0, 0, 0},  {1, 2, 0, 1},  {2, 1, 0, 1},   {0, 0, -1, 1},
                              {0, 0, -1, 1}, {2, 2, 1, 1}, {-1, -1, 0, 1}};
  for (int choice = 0; choice < 7; ++choice)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(RouteSelector(choice, lines[k], "PSRH"), expected[choice][k])
          << "choice " << choice << " line " << lines[k];
  EXPECT_EQ(RouteSelector(1, "$PSRH,3", ""), 1);  // no roughness talker: an other line
}

// ---- file playback ----

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("hubsim-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "run.txt").string();
    // Binary mode leaves the CR LF as written, which the checks on line endings depend on.
    std::ofstream out(file_, std::ios::binary);
    for (int i = 1; i <= 5; ++i) out << "$GPGGA,line" << i << "\r\n";
    hooks_.ProcessSentence = [this](const std::string& l) { processed.push_back(l); };
    hooks_.SendString = [this](int s, const std::string& l) { sent.push_back(std::to_string(s) + l); };
    hooks_.Broadcast = [this](const std::string& l) { broadcast.push_back(l); };
    hooks_.SetBroadcast = [this](bool on) { broadcastSwitches.push_back(on); };
    hooks_.ClearVesselRecord = [this] { ++clears; };
    hooks_.ShowMessage = [this](const std::string& m) { messages.push_back(m); };
    hooks_.Progress = [this](const std::string& t, int, int) { progress = t; };
    // Returns at once, so no delay costs real time. It is called after each played line, and
    // onWait lets a test pause or stop the player at that point.
    hooks_.Wait = [this](int ms) {
      waits.push_back(ms);
      if (onWait) onWait();
    };
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Gives a player in the state of a start button just pressed. The records belong to the fixture
  // and not to the player, so a test that plays again has to clear them or count on from the old
  // total.
  std::unique_ptr<TSimPlayer> Player() {
    auto p = std::make_unique<TSimPlayer>(hooks_);
    p->SimFile = file_;
    p->StartDown = true;
    p->StopDown = false;
    return p;
  }
  std::string Line(int i) { return "$GPGGA,line" + std::to_string(i) + "\r\n"; }

  std::filesystem::path dir_;
  std::string file_;
  TSimHooks hooks_;
  std::vector<std::string> processed, sent, broadcast, messages;
  std::vector<bool> broadcastSwitches;
  std::vector<int> waits;
  std::function<void()> onWait;
  std::string progress;
  int clears = 0;
};

// Two rounds of five lines make ten sentences and ten waits. No delay was set, so the waits show
// the player's default of 300.
TEST_F(Playback, PlayTwiceEndsWithStopDown) {
  auto p = Player();
  p->PlayTimes = PlayTwice;
  p->Play();
  ASSERT_EQ(processed.size(), 10u);
  EXPECT_EQ(processed[0], Line(1));  // CR LF file: one CR LF, not two
  EXPECT_EQ(processed[9], Line(5));
  EXPECT_EQ(progress, "Loop: 2 Rec#: 5 of 5");
  EXPECT_TRUE(p->StopDown);
  EXPECT_FALSE(p->StartDown);
  EXPECT_EQ(waits, std::vector<int>(10, 300));
  EXPECT_EQ(clears, 2);
}

TEST_F(Playback, FromLineSkipsAndBeyondTheEndPlaysNothing) {
  auto p = Player();
  p->StartMode = FromLine;
  p->SimLine = "4";
  p->Play();
  EXPECT_EQ(processed, (std::vector<std::string>{Line(4), Line(5)}));
  processed.clear();
  // A finished Play leaves StartDown off and StopDown on, so the next run begins with a new
  // player.
  p = Player();
  p->StartMode = FromLine;
  p->SimLine = "10";
  p->Play();
  EXPECT_TRUE(processed.empty());
  p = Player();
  p->StartMode = FromLine;
  p->SimLine = "x";  // a bad number skips nothing
  p->SimDelay = "fast";  // and a bad delay waits nothing
  p->Play();
  EXPECT_EQ(processed.size(), 5u);
  EXPECT_EQ(waits.back(), 0);
}

TEST_F(Playback, PauseThenContinueKeepsLineAndLoop) {
  auto p = Player();
  p->PlayTimes = RepeatForever;
  int n = 0;
  onWait = [&] {
    if (++n == 7) {  // during the second loop, after its second line
      p->StartDown = false;
      p->PauseDown = true;
    }
  };
  p->Play();
  EXPECT_EQ(processed.size(), 7u);
  EXPECT_TRUE(p->Paused());
  EXPECT_TRUE(p->FileOpen());
  EXPECT_EQ(p->Loop(), 1);
  // The counter goes on from 7, so the stop comes after three more lines, at the end of the second
  // round and before a third can begin.
  onWait = [&] {
    if (++n == 10) {
      p->StartDown = false;
      p->StopDown = true;
    }
  };
  p->StartMode = Continue;
  p->StartDown = true;
  p->PauseDown = false;
  p->Play();
  EXPECT_EQ(processed.size(), 10u);
  EXPECT_EQ(processed[7], Line(3));  // resumes at the next line
  EXPECT_EQ(progress, "Loop: 2 Rec#: 5 of 5");
  EXPECT_FALSE(p->FileOpen());  // stopped: closed
  EXPECT_FALSE(p->Paused());
}

// The pause comes at the first wait, and Play returns with the file still open. StopPaused then
// has to close the file and clear the vessel record itself.
TEST_F(Playback, StopEndsAPausedPlayback) {
  auto p = Player();
  onWait = [&] { p->PauseDown = true; };
  p->Play();
  ASSERT_TRUE(p->Paused());
  const int before = clears;
  p->StopPaused();
  EXPECT_FALSE(p->Paused());
  EXPECT_FALSE(p->FileOpen());
  EXPECT_EQ(clears, before + 1);
}

TEST_F(Playback, SendOnlyProcessesNothingAndInsertsReplaceOnce) {
  auto p = Player();
  p->Control = SendOnly;
  p->OutputChoice = 1;
  p->Insert2Pending = true;
  p->Play();
  EXPECT_TRUE(processed.empty());  // the live-data block is not touched
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "2$SDDBT,,,,,042.1,F\r\n");
  EXPECT_EQ(sent[1], "1" + Line(2));
}

TEST_F(Playback, InsertedLineIsSentAndHandledInPlaceOfTheNextLine) {
  auto p = Player();
  p->Control = ProcessAndSend;
  p->Insert1Pending = true;
  p->Play();
  ASSERT_EQ(processed.size(), 5u);
  // The stored text has no line ending; the player adds the CR LF.
  EXPECT_EQ(processed[0], p->InsertLine1 + "\r\n");
  EXPECT_EQ(processed[1], Line(2));
  EXPECT_FALSE(p->Insert1Pending);
}

TEST_F(Playback, BroadcastOptionSwitchesBroadcastOnAndOff) {
  auto p = Player();
  p->Control = ProcessAndBroadcast;
  p->Play();
  EXPECT_EQ(broadcast.size(), 5u);
  EXPECT_EQ(processed.size(), 5u);
  // Broadcasting is switched on once and off once for the whole playback, not around each line.
  EXPECT_EQ(broadcastSwitches, (std::vector<bool>{true, false}));
}

TEST_F(Playback, MissingFile) {
  auto p = Player();
  p->SimFile = (dir_ / "none.txt").string();
  p->Play();
  EXPECT_EQ(messages, (std::vector<std::string>{"Sim file does not exist"}));
  p->PlayPreset((dir_ / "SIM1.txt").string());
  // Each way of starting reports the missing file once, so the count rises to two.
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_FALSE(p->PresetPlaying);
}

TEST_F(Playback, PresetRepeatsUntilStoppedWithoutWaitingWhenNoDelay) {
  // The plotter's recording: pairs of lines with "+" where a checksum would stand.
  const std::string rec = (dir_ / "BenthoraSim.txt").string();
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the player opens it.
  std::ofstream(rec, std::ios::binary) << "$GPRMC,133000,A,4118.6000,S,17418.6000,E,1.0,45.0,240406,1.0,W+68\r\n"
                                          "$SDDPT,42.1,0.0+64\r\n";
  auto p = Player();
  p->PresetDelay = "";
  // The preset would repeat without end; this stop, after two rounds of two lines and one line of
  // the third, is what lets PlayPreset return. The wait hook is called even when the delay is
  // empty, with 0.
  onWait = [&] {
    if (processed.size() == 5) p->StopPreset();
  };
  p->PlayPreset(rec);
  ASSERT_EQ(processed.size(), 5u);
  EXPECT_EQ(processed[2], processed[0]);
  EXPECT_EQ(processed[1], "$SDDPT,42.1,0.0+64\r\n");
  EXPECT_EQ(waits, std::vector<int>(5, 0));
  EXPECT_EQ(progress, "Loop: 3 Rec#: 1 of 2");
  EXPECT_FALSE(p->FileOpen());
  EXPECT_FALSE(p->PresetPlaying);
}
