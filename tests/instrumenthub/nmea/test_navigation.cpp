/*
 * Feeds NMEA sentences to the dispatcher and checks what lands in the live-data block, read back
 * by byte offset: date and time words from 2, position at 14 and 22, depth at 30, heading at 34,
 * course at 38, speed at 42. A test edits cfg_, calls Configure() to hand it over, sends
 * sentences, then reads the block, the status words F1 and F2 or the display texts. Repeats, jumps
 * and stale headings are judged against earlier sentences, so the order of the sends matters. The
 * last test reads the block from a second thread during the writes.
 */
#include <gtest/gtest.h>

#include <thread>
#include <atomic>

#include "NmeaFixture.h"

using namespace nmeatest;
using hubnmea::TDateTimeSource;
using hubnmea::TPosSource;
using hubnmea::TSpeedSource;

namespace {
// Position fields run degrees and minutes together: 4807.038 is 48 + 7.038 / 60 = 48.1173 and
// 01131.000 is 11 + 31 / 60 = 11.516667, the numbers expected below. Status A marks the fix as
// valid.
constexpr const char* kRmc = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
}

using Navigation = NmeaFixture;

TEST_F(Navigation, EachSentenceKindReachesItsFields) {
  struct Case {
    std::function<void(hubnmea::TNmeaConfig&)> setup;
    std::string body;
    size_t offset;
    double expected;
    bool isDouble;
  };
  // S and W turn the sign: 0030.000,S is 30 minutes, so -0.5. 17959.400 is 179 + 59.4 / 60 =
  // 179.99, close to the date line. A VTG with an empty true course falls back to the magnetic
  // 34.4, and with the default settings the 84.4 of RMC serves as both heading and course.
  const std::vector<Case> cases = {
      {[](auto&) {}, kRmc, 14, 48.1173, true},
      {[](auto&) {}, kRmc, 22, 11.516666667, true},
      {[](auto&) {}, kRmc, 42, 22.4, false},
      {[](auto&) {}, kRmc, 38, 84.4, false},
      {[](auto&) {}, kRmc, 34, 84.4, false},
      {[](auto& c) { c.posSource = TPosSource::GGA; },
       "GPGGA,123519,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,", 14, -48.1173, true},
      {[](auto& c) { c.posSource = TPosSource::GGA; },
       "GPGGA,123519,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,", 22, -11.516666667, true},
      {[](auto& c) { c.posSource = TPosSource::GLL; }, "GPGLL,0030.000,S,17959.400,E,123519,A", 14, -0.5, true},
      {[](auto& c) { c.posSource = TPosSource::GLL; }, "GPGLL,0030.000,S,17959.400,E,123519,A", 22, 179.99, true},
      {[](auto& c) { c.posTalker = "IN"; c.posSource = TPosSource::GLL; }, "INGLL,1000.000,N,00100.000,W,1,A", 14, 10, true},
      {[](auto& c) { c.headingSource = "VTG"; }, "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K", 34, 54.7, false},
      {[](auto& c) { c.headingSource = "VTG"; }, "GPVTG,,T,034.4,M,005.5,N,010.2,K", 34, 34.4, false},
      {[](auto& c) { c.courseSource = "VTG"; }, "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K", 38, 54.7, false},
      {[](auto& c) { c.speedSource = TSpeedSource::VTG; }, "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K", 42, 5.5, false},
      {[](auto& c) { c.headingSource = "HCHDT"; }, "HCHDT,271.5,T", 34, 271.5, false},
      {[](auto& c) { c.courseSource = "APHDG"; }, "APHDG,12.25,,,,", 38, 12.25, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Block and config start afresh for each case. Otherwise a value left by the case before could
    // satisfy the check of a sentence that wrote nothing.
    std::memset(bytes_, 0, 512);
    cfg_ = hubnmea::TNmeaConfig{};
    // With this on, a far position is refused at first, as the jump test below shows. The cases
    // here leap from 48 N to 48 S, so it has to be off.
    cfg_.distanceTravelled = false;
    cases[i].setup(cfg_);
    Configure();
    Send(cases[i].body);
    const double got = cases[i].isDouble ? D(cases[i].offset) : F(cases[i].offset);
    // The looser limit is for the 4-byte fields: a float near 84.4 can be off by about 4e-6 from
    // rounding alone.
    EXPECT_NEAR(got, cases[i].expected, cases[i].isDouble ? 1e-8 : 1e-5) << "case " << i << ": " << cases[i].body;
  }
  // A heading sentence not selected changes nothing.
  std::memset(bytes_, 0, 512);
  cfg_.headingSource = "RMC";
  Configure();
  Send("HEHDT,100.0,T");
  EXPECT_EQ(F(34), 0.0f);
}

TEST_F(Navigation, DateAndTimeFromZdaAndRmcWithTwoDigitYears) {
  // ZDA sends day, month, year, but the block holds year, month, day: 04,07 must come out as 7 at
  // offset 4 and 4 at offset 6.
  Send("GPZDA,201530.00,04,07,2002,00,00");
  EXPECT_EQ(W(2), 2002u);
  EXPECT_EQ(W(4), 7u);
  EXPECT_EQ(W(6), 4u);
  EXPECT_EQ(W(8), 20u);
  EXPECT_EQ(W(10), 15u);
  EXPECT_EQ(W(12), 30u);
  double fix = 0;
  ASSERT_TRUE(TShipData::EncodeDateTime(2002, 7, 4, 20, 15, 30, fix));
  EXPECT_DOUBLE_EQ(D(198), fix);
  EXPECT_EQ(d_->Display().lastDateTime, "GP-04/07/02 20:15:30");

  cfg_.dateTimeSource = TDateTimeSource::RMC;
  Configure();
  Send("GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130924,011.3,E");
  EXPECT_EQ(W(2), 2024u);  // not 24
  EXPECT_EQ(W(6), 13u);
  EXPECT_EQ(W(8), 8u);
  // Year 80 could be 2080, 54 years ahead of the test's clock, or 1980, 46 years back; the nearer
  // one wins.
  Send("GPRMC,081837,A,3751.65,S,14507.36,E,000.0,360.0,130980,011.3,E");
  EXPECT_EQ(W(2), 1980u);  // within 50 years of 2026
  EXPECT_FALSE(d_->GpsTimeMissing());

  // An impossible date falls back to the PC clock (UTC).
  Send("GPRMC,081838,A,3751.65,S,14507.36,E,000.0,360.0,310224,011.3,E");
  // 31 February cannot be encoded, so date and time are both replaced: the hour is the clock's 12,
  // not the sentence's 08, and the display prefix turns from GP to PC.
  EXPECT_EQ(W(2), 2026u);
  EXPECT_EQ(W(4), 6u);
  EXPECT_EQ(W(8), 12u);
  EXPECT_EQ(d_->Display().lastDateTime, "PC-13/06/26 12:00:00");
}

TEST_F(Navigation, SeventhIdenticalTimeIsADateTimeProblem) {
  // Bit 0 of F1 is the date-time problem. Six equal times are tolerated, the seventh raises it,
  // and a time one second later clears it at once.
  for (int i = 0; i < 6; ++i) Send("GPZDA,101010,01,02,2025,,");
  EXPECT_EQ(F1() & 1u, 0u);
  Send("GPZDA,101010,01,02,2025,,");
  EXPECT_EQ(F1() & 1u, 1u);
  Send("GPZDA,101011,01,02,2025,,");
  EXPECT_EQ(F1() & 1u, 0u);
}

TEST_F(Navigation, RmcWarningTakesNothing) {
  cfg_.ignoreRmcWarning = false;
  cfg_.dateTimeSource = TDateTimeSource::RMC;
  Configure();
  // Status V voids the whole sentence. RMC is the source of date and position here, yet even the
  // date stays 0, and bit 1 of F1, the position problem, rises. The next sentence with status A
  // clears both the bit and the display text.
  Send("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  EXPECT_EQ(D(14), 0.0);
  EXPECT_EQ(F(42), 0.0f);
  EXPECT_EQ(F(38), 0.0f);
  EXPECT_EQ(F(34), 0.0f);
  EXPECT_EQ(W(2), 0u);
  EXPECT_EQ(F1() & 2u, 2u);
  EXPECT_EQ(d_->Display().rmcWarning, "RMC NMEA warning detected. V");
  Send(kRmc);
  EXPECT_EQ(F1() & 2u, 0u);
  EXPECT_EQ(d_->Display().rmcWarning, "");
}

TEST_F(Navigation, GgaWithGllSourceFeedsOnlyCarModeAltitude) {
  cfg_.posSource = TPosSource::GLL;
  cfg_.carMode = true;
  cfg_.forceNegative = true;
  Configure();
  // The position is refused because GLL is the source, but car mode still takes the altitude 12.0
  // as depth. forceNegative turns the sign in the block only; the display keeps 12.00.
  Send("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,12.0,M,46.9,M,,");
  EXPECT_EQ(D(14), 0.0);
  EXPECT_FLOAT_EQ(F(30), -12.0f);
  EXPECT_EQ(d_->Display().lastDepth, "12.00");
}

TEST_F(Navigation, RepeatedPositionIsStaleFromTheSeventh) {
  for (int i = 0; i < 6; ++i) Send(kRmc);
  EXPECT_EQ(F1() & 2u, 0u);
  Send(kRmc);
  EXPECT_EQ(F1() & 2u, 2u);
  EXPECT_NEAR(D(14), 48.1173, 1e-9);  // still published
  // A change of 0.001 minute, about 2 m, is enough to count as a new position.
  Send("GPRMC,123520,A,4807.039,N,01131.000,E,022.4,084.4,230394,003.1,W");
  EXPECT_EQ(F1() & 2u, 0u);
}

TEST_F(Navigation, JumpIsRefusedFiveTimesAndTakenAtTheSixth) {
  cfg_.distanceTravelled = true;
  Configure();
  Send("GPGLL,4807.000,N,01131.000,E,1,A");  // RMC is the source: nothing
  Send(kRmc);
  // 1.5 km north, five times refused (also spread over a long time), the sixth taken.
  const std::string far = "GPRMC,123530,A,4807.848,N,01131.000,E,022.4,084.4,230394,003.1,W";
  // 7.848 - 7.038 = 0.81 minute of latitude, about 1500 m. An hour passes before each send, in
  // which a boat could easily cover that, so the refusals go by count and not by elapsed time.
  for (int i = 0; i < 5; ++i) {
    Advance(3600);
    Send(far);
    EXPECT_NEAR(D(14), 48.1173, 1e-9) << i;
    EXPECT_EQ(F1() & 2u, 2u);
  }
  Send(far);
  EXPECT_NEAR(D(14), 48.1308, 1e-9);
  EXPECT_EQ(F1() & 2u, 0u);
}

TEST_F(Navigation, PortFilterRefusesUdpWhenAComPortIsNamed) {
  cfg_.fromPort = 2;
  Configure();
  // The second argument of Send is the port the sentence came in on, with 0 for UDP. Only a match
  // with fromPort is taken.
  Send(kRmc, 0);
  EXPECT_EQ(D(14), 0.0);
  Send(kRmc, 3);
  EXPECT_EQ(D(14), 0.0);
  Send(kRmc, 2);
  EXPECT_NEAR(D(14), 48.1173, 1e-9);
}

TEST_F(Navigation, GpsOffsetMovesAlongTheFreshHeading) {
  cfg_.gpsOffset = 100;
  cfg_.headingSource = "HEHDT";
  Configure();
  Send(kRmc);  // no heading yet: not moved
  EXPECT_NEAR(D(14), 48.1173, 1e-9);
  Send("HEHDT,0.4,T");
  Send("GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  // 100 m is about 0.0009 degrees of latitude. A heading of 0.4 degrees used as it stands would
  // also move the fix 0.7 m east, some 9e-6 degrees of longitude, which the next check would
  // refuse; so the offset must work with a heading of 0.
  EXPECT_NEAR(D(14), 48.1173 + 100 / 111200.0, 2e-6);  // due north
  EXPECT_NEAR(D(22), 11.516667, 1e-6);
  // After 31 s the tick drops the heading, and the fix is published unmoved rather than shifted
  // along an old direction.
  Advance(31);
  d_->StatusTick();  // heading no longer fresh
  Send("GPRMC,123521,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
  EXPECT_NEAR(D(14), 48.1173, 1e-9);
}

TEST_F(Navigation, TargetsFillFiveSlotsAndTheSixthIsLost) {
  for (int n = 1; n <= 6; ++n)
    Send("RATTM," + std::to_string(n) + ",1.5,045.0,T,12.0,270.0,T,0.3,4.5,N,TGT,T,,");
  for (int s = 0; s < 5; ++s) {
    // Slots are 30 bytes apart from 262, so slot 4 starts at 382. The sentence gives range,
    // bearing, speed, course, closest approach and time to it, while the slot holds them in
    // another order; hence the distinct values.
    const size_t b = 262 + 30 * static_cast<size_t>(s);
    EXPECT_EQ(W(b), 1u);
    EXPECT_EQ(At<std::int16_t>(b + 2), s + 1);
    EXPECT_EQ(At<std::int16_t>(b + 4), 1);
    EXPECT_FLOAT_EQ(F(b + 6), 1.5f);   // range
    EXPECT_FLOAT_EQ(F(b + 10), 4.5f);  // time to closest approach
    EXPECT_FLOAT_EQ(F(b + 14), 0.3f);  // closest approach
    EXPECT_FLOAT_EQ(F(b + 18), 12.0f); // speed
    EXPECT_FLOAT_EQ(F(b + 22), 270.0f);// course
    EXPECT_FLOAT_EQ(F(b + 26), 45.0f); // bearing
  }
  // A target is only placed in a free slot. Emptying slot 0 lets target 7 in, its number landing
  // at 262 + 2 = 264.
  ClearSlot(0);
  Send("RATTM,7,2.0,010.0,T,1.0,180.0,T,0.1,1.0,N,TGT,T,,");
  EXPECT_EQ(At<std::int16_t>(264), 7);
  EXPECT_EQ(d_->Display().arpaData, "ID:7 R:2.0 B:010.0 H:180.0 S:1.0 CPA:0.1 CPAT:1.0");
  EXPECT_EQ(F2() & 8u, 0u);
  // Slot 1 is freed first so that the nan range, and not a lack of room, is what keeps target 8
  // out. Bit 3 of F2 reports it, and the used word at 262 + 30 = 292 stays 0.
  ClearSlot(1);
  Send("RATTM,8,nan,010.0,T,1.0,180.0,T,0.1,1.0,N,TGT,T,,");
  EXPECT_EQ(F2() & 8u, 8u);
  EXPECT_EQ(W(292), 0u);  // nothing written
}

TEST_F(Navigation, MalformedSentencesChangeNoValueAndAreCounted) {
  cfg_.headingSource = "HEHDT";
  Configure();
  Send(kRmc);
  Send("HEHDT,10.0,T");
  // Taken after a good fix and heading, so that a bad sentence which zeroed or overwrote a field
  // would show up as a difference.
  const std::string before = Values();
  const auto counted = d_->Counters();
  // The readable but impossible positions are 91 degrees north, 60 minutes, and 180 degrees 31
  // minutes. 1e999 overflows a double, while 1e39 fits a double but not the float that holds the
  // heading. The last line breaks off without a checksum and counts as malformed.
  struct Case {
    std::string line;
    bool checksum;  // counted as a bad checksum, else as malformed
  } cases[] = {
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00\r\n", true},
      {Nmea(kRmc).substr(0, 30) + "*1F", true},
      {Nmea("GPRMC,123519,A,48x7.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
      {Nmea("GPRMC,123519,A,9107.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
      {Nmea("GPRMC,123519,A,4860.000,N,01131.000,E,022.4,084.4,230394,003.1,W"), false},
      {Nmea("GPRMC,123519,A,4807.038,N,18031.000,E,022.4,084.4,230394,003.1,W"), false},
      {Nmea("GPRMC,123519,A,4807.038,N,nan,E,022.4,084.4,230394,003.1,W"), false},
      {Nmea("HEHDT,nan,T"), false},
      {Nmea("HEHDT,inf,T"), false},
      {Nmea("HEHDT,1e999,T"), false},
      {Nmea("HEHDT,1e39,T"), false},
      {"$GPRMC,123519,A,4807.038,N,01131", false},
  };
  // Running totals: each line must raise exactly one of the two counters by one and leave the
  // other alone.
  std::uint64_t bad = counted.badChecksum, malformed = counted.malformed;
  for (const Case& c : cases) {
    Raw(c.line);
    (c.checksum ? bad : malformed) += 1;
    EXPECT_EQ(Values(), before) << c.line;
    EXPECT_EQ(d_->Counters().badChecksum, bad) << c.line;
    EXPECT_EQ(d_->Counters().malformed, malformed) << c.line;
  }
  // The next good sentence is taken as usual.
  Send("HEHDT,20.0,T");
  EXPECT_FLOAT_EQ(F(34), 20.0f);
}

// Date and time go into the block under one lock: a reader never sees a new date with the old
// time (or the reverse) when the fix passes midnight.
TEST_F(Navigation, ReaderNeverSeesAMixedDateAndTimeAtMidnight) {
  cfg_.dateTimeSource = TDateTimeSource::RMC;
  Configure();
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0}, reads{0};
  std::thread reader([&] {
    TShipData mine;
    while (!stop) {
      ++reads;
      TTideStatus t;
      // A FixDateTime of 0 means that no fix has been written yet, so it is not counted as mixed.
      if (mine.ReadTideStatus(t) && t.FixDateTime != 0) {
        double a = 0, b = 0;
        TShipData::EncodeDateTime(2026, 6, 13, 23, 59, 59, a);
        TShipData::EncodeDateTime(2026, 6, 14, 0, 0, 0, b);
        // Just two moments are ever sent. A torn write would give 13 June 00:00:00 or 14 June
        // 23:59:59, a day off either way, and match neither.
        if (t.FixDateTime != a && t.FixDateTime != b) ++mixed;
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    Send(i % 2 ? "GPRMC,000000,A,4807.038,N,01131.000,E,0,0,140626,,"
               : "GPRMC,235959,A,4807.038,N,01131.000,E,0,0,130626,,");
  }
  // The reader uses locals of this test by reference, so it must be stopped and joined before they
  // go and before mixed is judged.
  stop = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
}
