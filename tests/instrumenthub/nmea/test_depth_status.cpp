/*
 * Checks how depth sentences become metres in the block, how values go missing when their
 * sentences stop, and how status bits become texts. Most tests choose a source in cfg_, send
 * sentences and read the record by offset: depth at 30, heading at 34, course at 38, speed at 42.
 * In the first status word bit 1 stands for date and time, 2 for position, and 4 and 8 for depth.
 * The rest cover reading the selectors from the settings file and running before the block exists.
 */
#include <gtest/gtest.h>

#include "NmeaFixture.h"
#include "instrumenthub/core/HubSettings.h"
#include "support/TempDir.h"

using namespace nmeatest;

using Depth = NmeaFixture;

TEST_F(Depth, SentencesAndUnitsToMetres) {
  struct Case {
    std::string talker, sentence, body;
    float metres;
  } cases[] = {
      {"SD", "DBT", "SDDBT,32.8,f,10.0,M,5.4,F", 10.0f},
      {"SD", "DBT", "SDDBT,100,f,,M,5.4,F", 30.48f},
      {"SD", "DBT", "SDDBT,,f,,M,10,F", 18.288f},
      {"SD", "DPT", "SDDPT,12.3,0.5", 12.8f},
      {"SD", "DPT", "SDDPT,12.3,0.5,100", 12.3f},  // an offset followed by a field is not used
      {"II", "DBS", "IIDBS,,f,7.5,M,,F", 7.5f},
      {"II", "DBK", "IIDBK,,f,20,f,,F", 6.096f},
      {"IJ", "DBK", "IJDBK,,f,2,F,,F", 3.6576f},
      {"GP", "DBT", "GPDBT,,f,44.4,M,,F", 44.4f},
      {"Seascan", "PSAP", "PSAP,x,01,x,55.5,M", 55.5f},
  };
  for (const Case& c : cases) {
    // Without this a sentence that was ignored could pass on the depth left by the case before.
    std::memset(bytes_, 0, 512);
    cfg_.sndTalker = c.talker;
    cfg_.sndSentence = c.sentence;
    Configure();
    Send(c.body);
    EXPECT_FLOAT_EQ(F(30), c.metres) << c.body;
    EXPECT_EQ(F1() & 12u, 0u) << c.body;
  }
  // A sentence of another sounder or type changes nothing.
  std::memset(bytes_, 0, 512);
  cfg_.sndTalker = "SD";
  cfg_.sndSentence = "DBT";
  Configure();
  // First the right talker with the wrong sentence, then the wrong talker with the right sentence.
  Send("SDDPT,12.3,0.5");
  Send("IIDBT,,f,9,M,,F");
  EXPECT_EQ(F(30), 0.0f);
}

TEST_F(Depth, OffsetLimitsAndOverride) {
  cfg_.depthOffset = 1.25;
  cfg_.depthOver = 2;
  cfg_.depthUnder = 100;
  Configure();
  Send("SDDBT,,f,10.0,M,,F");
  // The configured offset is added to the depth sent: 10.0 + 1.25.
  EXPECT_FLOAT_EQ(F(30), 11.25f);
  EXPECT_EQ(d_->Display().lastDepth, "11.25");
  // The limits apply to the depth as sent, before the offset: 2 + 1.25 = 3.25 would lie between
  // them, yet it is refused. The block keeps the last good depth and only the status bit tells of
  // the refusal.
  for (const char* edge : {"SDDBT,,f,2,M,,F", "SDDBT,,f,100,M,,F"}) {
    Send(edge);  // exactly a limit: refused
    EXPECT_FLOAT_EQ(F(30), 11.25f) << edge;
    EXPECT_EQ(F1() & 8u, 8u) << edge;
  }
  // The forced text replaces the depth sent and the offset still comes on top, 42 + 1.25. An
  // accepted depth also clears the bit set by the refusals.
  cfg_.forceDepth = true;
  cfg_.forcedDepthText = "42";
  Configure();
  Send("SDDBT,,f,10.0,M,,F");
  EXPECT_FLOAT_EQ(F(30), 43.25f);
  EXPECT_EQ(F1() & 8u, 0u);
}

TEST_F(Depth, EmptyUnreadableAndNonFiniteDepthsPublishNothing) {
  cfg_.sndSentence = "DPT";
  Configure();
  Send("SDDPT,10.0,0.0");
  const std::string before = Values();
  const auto malformed = d_->Counters().malformed;
  // An empty field raises both depth bits but is not counted as malformed, as the count below
  // grows by only the five unreadable sentences.
  Send("SDDPT,,0.5");      // empty: no depth, outside window
  EXPECT_EQ(F1() & 12u, 12u);
  EXPECT_EQ(d_->Display().depth, "No depth");
  // 1e39 is finite as a double but too large for the float in the block. An unreadable offset, as
  // in the last one, rejects the whole sentence even though its depth is good.
  for (const char* bad : {"SDDPT,abc,0.5", "SDDPT,nan,0", "SDDPT,inf,0", "SDDPT,1e39,0", "SDDPT,12.0,x"}) {
    Send(bad);
    EXPECT_EQ(Values(), before) << bad;
  }
  EXPECT_EQ(d_->Counters().malformed, malformed + 5);
}

TEST_F(Depth, SwitchDepthChoosesTheSounder) {
  cfg_.sndTalker2 = "II";
  cfg_.sndSentence2 = "DBT";
  cfg_.switchDepth = true;
  // Raised so that depths around 3200 are not refused by the upper limit.
  cfg_.depthUnder = 30000;
  Configure();
  // Exactly 3200 stays with the primary; only a greater depth switches. The depth that causes the
  // switch is still written, and a shallow one from the secondary switches back.
  Send("SDDBT,,f,3200,M,,F");
  EXPECT_FALSE(d_->SecondaryActive());
  Send("SDDBT,,f,3200.5,M,,F");
  EXPECT_TRUE(d_->SecondaryActive());
  Send("SDDBT,,f,50,M,,F");  // the primary is not listened to now
  EXPECT_FLOAT_EQ(F(30), 3200.5f);
  Send("IIDBT,,f,50,M,,F");
  EXPECT_FLOAT_EQ(F(30), 50.0f);
  EXPECT_FALSE(d_->SecondaryActive());
}

TEST_F(Depth, OldJrcNeedsTheLeadingU) {
  cfg_.oldJrc = true;
  // The raw lines below carry no checksum, so the check is turned off.
  cfg_.checksum = false;
  Configure();
  Raw("$SDDBT,,f,10.0,M,,F\r\n");
  EXPECT_EQ(F(30), 0.0f);
  Raw("U$SDDBT,,f,10.0,M,,F\r\n");
  EXPECT_FLOAT_EQ(F(30), 10.0f);
}

TEST_F(Depth, SeascanInvalidRecord) {
  cfg_.sndTalker = "Seascan";
  cfg_.sndSentence = "PSAP";
  Configure();
  // Same layout as the PSAP case in the table, but with 03 in place of 01: the depth is not
  // written and the status bit is set.
  Send("PSAP,x,03,x,55.5,M");
  EXPECT_EQ(F(30), 0.0f);
  EXPECT_EQ(F1() & 8u, 8u);
  EXPECT_EQ(d_->Display().lastDepth, "Invalid rec");
}

using StatusTick = NmeaFixture;

TEST_F(StatusTick, StaleValuesAgeOutOnTheMonotonicClock) {
  cfg_.sndTalker2 = "II";
  cfg_.sndSentence2 = "DBT";
  Configure();
  Send("SDDBT,,f,10.0,M,,F");
  Send("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  Send("GPZDA,101010,01,02,2025,,");
  // True only at the tick that first sees a good position; later ticks return false.
  EXPECT_TRUE(d_->StatusTick());   // the first good position, once
  EXPECT_EQ(d_->Display().availableTalkers, "$GPRMC, $GPZDA, $SDDBT, ");
  EXPECT_EQ(F1(), 0u);
  EXPECT_FLOAT_EQ(F(30), 10.0f);
  utc_ += 3600;  // the wall clock jumping changes nothing
  // At 15 seconds the values still stand; one second more makes them stale.
  Advance(15);
  EXPECT_FALSE(d_->StatusTick());
  EXPECT_EQ(F1(), 0u);
  EXPECT_FALSE(d_->SecondaryActive());
  Advance(1);
  d_->StatusTick();
  // 1 + 2 + 4. The depth itself is also set to 0, so a reader does not take the old one for
  // current.
  EXPECT_EQ(F1(), 7u);  // date-time, position, depth
  EXPECT_EQ(F(30), 0.0f);
  EXPECT_TRUE(d_->SecondaryActive());
  EXPECT_TRUE(d_->GpsTimeMissing());
  EXPECT_EQ(d_->Display().lastStatus, "waiting...");
  d_->StatusTick();
  EXPECT_FALSE(d_->SecondaryActive());  // flips at every tick until a depth comes
  // With the GPS time missing, a position stamps the PC clock.
  Send("GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  // The hour is 13 because utc_ was moved on by 3600 seconds above.
  EXPECT_EQ(d_->Display().lastDateTime, "PC-13/06/26 13:00:00");
  EXPECT_EQ(W(8), 13u);
}

// A heading, course or speed whose sentence stops, or is no longer the one selected, goes missing
// (0) in the block after the no-data time, as the depth does; one whose sentence goes on stays.
TEST_F(StatusTick, AHeadingCourseOrSpeedWhoseSentenceStopsGoesMissing) {
  cfg_.headingSource = cfg_.courseSource = "HEHDT";
  Configure();
  // Its course of 000.0 must not show up: the course is selected from HEHDT, so only the speed is
  // taken from here.
  const std::string rmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,000.0,230394,003.1,W";
  Send("HEHDT,90.0,T");
  Send(rmc);
  EXPECT_FLOAT_EQ(F(34), 90.0f);
  EXPECT_FLOAT_EQ(F(38), 90.0f);
  EXPECT_FLOAT_EQ(F(42), 22.4f);
  // These values last 30 seconds, longer than the 15 of the depth. RMC is sent again before each
  // tick so that only the heading sentence falls silent.
  Advance(30);
  Send(rmc);
  d_->StatusTick();
  EXPECT_FLOAT_EQ(F(34), 90.0f) << "within the no-data time";
  Advance(1);
  Send(rmc);
  d_->StatusTick();
  EXPECT_EQ(F(34), 0.0f);
  EXPECT_EQ(F(38), 0.0f);
  EXPECT_FLOAT_EQ(F(42), 22.4f) << "RMC's speed goes on";
  EXPECT_TRUE(d_->Display().heading.empty());
  Send("HEHDT,91.5,T");
  EXPECT_FLOAT_EQ(F(34), 91.5f) << "taken again when it comes back";
  // Speed from VTG while the GPS sends RMC alone: RMC's speed is no longer taken.
  cfg_.speedSource = hubnmea::TSpeedSource::VTG;
  Configure();
  // RMC keeps arriving but no longer renews the speed, so 31 seconds later the old value is
  // cleared.
  Advance(31);
  Send(rmc);
  d_->StatusTick();
  EXPECT_EQ(F(42), 0.0f);
}

// Setup mode keeps the position bit down both for a warning fix and after the time-out, while the
// depth bit is still raised.
TEST_F(StatusTick, SetupModeClearsPositionWarnings) {
  cfg_.setupMode = true;
  Configure();
  Send("GPRMC,,V,,,,,,,,,");
  EXPECT_EQ(F1() & 2u, 0u);
  Advance(16);
  d_->StatusTick();
  EXPECT_EQ(F1() & 2u, 0u);
  EXPECT_EQ(F1() & 4u, 4u);
}

TEST(NmeaConfig, SelectorsComeFromTheSettingsFile) {
  testsupport::TempDir dir;
  const std::string ini = dir.file("ORVKeelby.ini");
  {
    std::FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[NMEA]\nVDPosTalker=1\nPosSource=0\nVDHeading=4\nVDCOG=0\nVDSOG=0\nVDSndTalker=1\n"
               "VDSndTalker2=6\nVDDepth=3\nVDDepth2=5\nTargetNMEA=$ARTTM\nGPSOffset=2.5\n"
               "[Filtering]\nDepthAcceptUnder=3000\nDepthOffset2=0.75\n", f);
    // Closing flushes the text to disk before the settings object reads it.
    std::fclose(f);
  }
  hub::THubSettings s(ini);
  s.Load();
  const hubnmea::TNmeaConfig c = hubnmea::NmeaConfigFromSettings(s);
  // The file holds list positions that are turned into names: position 1 of the talkers is IN, 4
  // of the headings is HCHDT. Sounder positions 6 and 5 both give None here.
  EXPECT_EQ(c.posTalker, "IN");
  EXPECT_EQ(c.posSource, hubnmea::TPosSource::GLL);
  EXPECT_EQ(c.headingSource, "HCHDT");
  EXPECT_EQ(c.courseSource, "VTG");
  EXPECT_EQ(c.speedSource, hubnmea::TSpeedSource::VTG);
  EXPECT_EQ(c.sndTalker, "Seascan");
  EXPECT_EQ(c.sndTalker2, "None");
  EXPECT_EQ(c.sndSentence, "PSAP");
  EXPECT_EQ(c.sndSentence2, "None");
  EXPECT_EQ(c.arpaHead, "$ARTTM");
  EXPECT_DOUBLE_EQ(c.gpsOffset, 2.5);
  EXPECT_EQ(c.depthUnder, 3000);
  EXPECT_DOUBLE_EQ(c.depthOffset, 0.75);
}

TEST_F(StatusTick, DatabaseLoggingWord) {
  d_->SetDatabaseLogging(false);
  // The word is inverted: 1 while database logging is disabled, 0 while it is on.
  EXPECT_EQ(W(50), 1u);
  EXPECT_EQ(d_->Display().dbLogging, "Disabled");
  d_->SetDatabaseLogging(true);
  EXPECT_EQ(W(50), 0u);
}

TEST(StatusTexts, MemoLinesAndStatusDialog) {
  EXPECT_EQ(hubnmea::StatusErrorLines(0, 0).size(), 0u);
  // 0x42 is 64 + 2 and 0x28 is 32 + 8. The lines come lowest bit first, those of the first word
  // before those of the second.
  const auto lines = hubnmea::StatusErrorLines(0x42, 0x28);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Position problem - usually no new position from GPS");
  EXPECT_EQ(lines[1], "Invalid net height");
  EXPECT_EQ(lines[2], "Bad target");
  EXPECT_EQ(lines[3], "No net depth");
  // F1 = 0 says "No errors" even when F2 has bits set; the F2 lines follow.
  EXPECT_EQ(hubnmea::StatusDialogText(0, 9),
            "Data Status Value1: 0\r\nData Status Value2: 9\r\nNo errors\r\nBad net depth\r\nBad target record");
  EXPECT_EQ(hubnmea::StatusDialogText(6, 0),
            "Data Status Value1: 6\r\nData Status Value2: 0\r\n\r\nPosition problem - usually no new position "
            "from GPS.\r\nNo depth received since last log entry.");
}

// Before the logging service creates the block the hub runs on and writes nothing; the first
// write after the block appears lands.
TEST(BlockAbsent, HubRunsAndTheNextWriteLandsOnceTheBlockExists) {
  testsupport::ShmNamespace();
  TShipData link;
  hubnmea::TShipDataBlockWriter writer(link);
  hubnmea::TNmeaDispatcher d(writer);
  d.ProcessSentence(Nmea("SDDBT,,f,10.0,M,,F"), 1, false, true);
  // The sentence is counted although its depth had nowhere to go.
  EXPECT_EQ(d.Counters().sentences, 1u);
  TShipData service;
  ASSERT_TRUE(service.CreateVesselData());
  TTideStatus r;
  ASSERT_TRUE(service.ReadTideStatus(r));
  // The earlier depth was not kept for later, so a new block starts at 0.
  EXPECT_EQ(r.Depth, 0.0);
  d.ProcessSentence(Nmea("SDDBT,,f,11.5,M,,F"), 1, false, true);
  ASSERT_TRUE(service.ReadTideStatus(r));
  EXPECT_DOUBLE_EQ(r.Depth, 11.5);
}
