// The raw NMEA log and the missed-data log, checked on disk.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "instrumenthub/forward/RawLog.h"
#include "support/TempDir.h"

namespace {

using hubforward::TRawLog;

// 13/06/2026 12:00:00 local time.
double Noon() {
  // tm counts years from 1900 and months from 0, so 126 and 5 are June 2026. With tm_isdst at -1,
  // mktime works out summer time itself. Noon keeps the few seconds the tests add within one day's
  // file.
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 5;
  tm.tm_mday = 13;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

// The clock function reads now at each call, so a test moves time by changing the member. The log
// is declared after the folder and is therefore destroyed, and its file closed, before the folder
// object.
struct RawLogTest : ::testing::Test {
  testsupport::TempDir dir;
  double now = Noon();
  std::unique_ptr<TRawLog> log = std::make_unique<TRawLog>(dir.path().string());
  std::string file = dir.file("Keelby/13062026.txt");
  void SetUp() override { log->SetClock([this] { return now; }); }
  // Interval 0 logs every line, 2 opens windows by distance and 6 by time.
  void Settings(int interval) {
    hubforward::TRawLogSettings s;
    s.enabled = true;
    s.interval = interval;
    log->SetSettings(s);
  }
  std::string Text() const { return testsupport::readText(file); }
  int Lines() const {
    const std::string t = Text();
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
  }
};

TEST_F(RawLogTest, EveryLineBuffersTenAndWritesElevenAndCloseLosesNothing) {
  Settings(0);
  for (int i = 1; i <= 10; ++i) log->WriteRawLog("$GPGLL," + std::to_string(i) + "\r\n");
  // The file already exists after ten lines, but they are still in the buffer; the eleventh sends
  // all of them to disk.
  EXPECT_TRUE(log->Open());
  EXPECT_EQ(Text(), "");
  log->WriteRawLog("$GPGLL,11\r\n");
  EXPECT_EQ(Lines(), 11);
  // Ten characters of the first line and the start of the second: the line end was not doubled.
  EXPECT_EQ(Text().substr(0, 11), "$GPGLL,1\r\n$");
  log->WriteRawLog("$GPGLL,12\r\n");
  log->WriteRawLog("\r\n");  // nothing left after the line ends: not logged
  log.reset();               // closing writes the buffered line
  EXPECT_EQ(Lines(), 12);
  EXPECT_NE(Text().find("$GPGLL,12\r\n"), std::string::npos);
}

TEST_F(RawLogTest, DistanceWindowsOpenOnlyWhenTheVesselMoves) {
  Settings(2);  // every 10 metres
  log->WriteRawLog("$A,before any position");
  log->NewPosition(55.0, 4.0);  // far from 0, 0: a 3 s window opens
  EXPECT_TRUE(log->Logging());
  log->WriteRawLog("$A,1");
  now += 3;
  log->WriteRawLog("$A,2");
  now += 1;  // past the window, within the grace
  log->WriteRawLog("$A,3");
  // Seven seconds after the window opened, four past its end. Neither $A,3 nor $A,4 reaches the
  // file.
  now += 3;  // more than 3 s past: the flag clears
  log->WriteRawLog("$A,4");
  EXPECT_FALSE(log->Logging());
  log->NewPosition(55.00005, 4.0);  // 5.6 m: standing still
  now += 1;
  log->WriteRawLog("$A,5");
  // Measured from 55.0, not from the refused 55.00005, so slow movement adds up until it passes 10
  // metres.
  log->NewPosition(55.0001, 4.0);  // 11 m from the last logged position
  log->WriteRawLog("$A,6");
  log->Close();
  EXPECT_EQ(Text(), "$A,1\r\n$A,2\r\n$A,6\r\n");
}

TEST_F(RawLogTest, TimeWindowsOfFiveSecondsWithPauses) {
  Settings(6);
  std::string want;
  // One line per second. A window reopens at the first line more than 3 s past its end: 5 to 9, 14
  // to 18.
  for (int t = 0; t <= 20; ++t) {
    log->WriteRawLog("$T," + std::to_string(t));
    now += 1;
  }
  log->Close();
  // 0 opens a window to 5 (not logged), 1..5 logged, 6..8 paused, 9 opens to 14, 10..14, 15..17, 18 opens.
  EXPECT_EQ(Text(), "$T,1\r\n$T,2\r\n$T,3\r\n$T,4\r\n$T,5\r\n$T,10\r\n$T,11\r\n$T,12\r\n$T,13\r\n$T,14\r\n"
                    "$T,19\r\n$T,20\r\n");
}

TEST_F(RawLogTest, StopDateClosesTheLogAndLogsNothing) {
  Settings(0);
  log->WriteRawLog("$A,1");
  hubforward::TRawLogSettings s = log->Settings();
  s.stopOnDate = true;
  s.stopYear = 2026;
  s.stopMonth = 6;
  s.stopDay = 14;
  log->SetSettings(s);
  log->WriteRawLog("$A,2");  // tomorrow's stop: still logging
  EXPECT_TRUE(log->Open());
  // The stop day itself is already closed to logging. Closing writes out the two buffered lines.
  s.stopDay = 13;
  log->SetSettings(s);
  log->WriteRawLog("$A,3");
  EXPECT_FALSE(log->Open());
  EXPECT_EQ(Text(), "$A,1\r\n$A,2\r\n");
}

TEST_F(RawLogTest, OffAndFolderFailure) {
  log->WriteRawLog("$A,1");
  EXPECT_FALSE(log->Open());
  // While logging is off not even the folder is made. Once it is on, the write that needs the
  // folder throws.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Keelby")));
  testsupport::writeText(dir.file("Keelby"), "a file in the way");
  Settings(0);
  EXPECT_THROW(log->WriteRawLog("$A,1"), std::runtime_error);
}

TEST_F(RawLogTest, MissedDataLogKeepsTheLineAndAnEmptyLine) {
  hubforward::MissedDataLog(dir.path().string(), "$XXABC,1*00\r\n");
  hubforward::MissedDataLog(dir.path().string(), "  \r\n");
  hubforward::MissedDataLog(dir.path().string(), "$XXABC,2*00\r\n");
  // The text keeps its own line end and gets another, hence the empty line; a blank text adds
  // nothing.
  EXPECT_EQ(testsupport::readText(dir.file("Keelby/MissedDataLog.txt")),
            "$XXABC,1*00\r\n\r\n$XXABC,2*00\r\n\r\n");
  hubforward::MissedDataLog("/nonexistent/folder", "$A");  // swallowed
}

}  // namespace
