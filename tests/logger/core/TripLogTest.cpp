/*
 * Checks the trip log's file format and its behaviour over day changes, damaged files and missing
 * folders, by writing real files in a temporary folder and reading them back. A test sets the
 * log's clock, writes records and calls Close before it reads the file. The records up to a Close
 * form one batch, and the clock picks the file when a batch opens it. Day supplies fixed times,
 * while Slurp and Hex turn the file into comparable text. Pruning of old logs and the bit helper
 * are tested apart from the log object.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logger/core/SvcThreads.h"
#include "support/TempDir.h"

using namespace SvcThreads;

namespace {
std::tm Day(int y, int m, int d, int hh, int mm) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = hh;
    t.tm_min = mm;
    return t;
}
// A file that cannot be opened gives an empty string, so the size checks fail rather than this
// helper.
std::string Slurp(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
std::string Hex(const std::string& b) {
    std::string s;
    char buf[4];
    // Through a signed char, 0xff would be sign-extended and print as more than two digits.
    for (unsigned char c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}
}  // namespace

TEST(TripLog, RecordsAreByteForByte) {
    testsupport::TempDir dir;
    TTripLog log(dir.path().string(), 10, 1234);
    std::tm now = Day(2026, 3, 7, 23, 58);
    // Captured by reference, so assigning to now later moves the log's time.
    log.Clock = [&] { return now; };
    log.VesselName = [] { return std::string("Morning Star"); };
    // code 0x0123456789ABCDEF, depth 123.5 -> 124 (half to even), hardness 300, roughness -2.
    EXPECT_TRUE(log.WriteRecord(300, -2, 123.5f, 0x0123456789ABCDEFull));
    EXPECT_TRUE(log.WriteRecord(0, 0, 122.5f, 0x10ull));  // 122.5 -> 122
    EXPECT_FALSE(log.WriteRecord(0, 0, 32699.5f, 0x11ull));  // rounds to 32700: no record
    EXPECT_FALSE(log.WriteRecord(0, 0, -32700.0f, 0x11ull));
    EXPECT_TRUE(log.WriteRecord(0, 0, 32699.4f, 0x12ull));
    EXPECT_TRUE(log.Close());
    const std::string file = dir.path().string() + "/260307.log";
    const std::string bytes = Slurp(file);
    // Only the three accepted records take space. Stopping here on a wrong size also keeps the
    // substr calls below from starting past the end.
    ASSERT_EQ(bytes.size(), 16u + 80u + 3 * 16u);
    // Little-endian fields: 0a00 is the 10 and d204 the 1234 given to the constructor, and 5000 is
    // 80, the length of the text block.
    EXPECT_EQ(Hex(bytes.substr(0, 16)), "01000000" "00000000" "0a00" "5000" "0100" "d204");
    std::string text = "Morning Star";
    text.resize(40, ' ');
    text += "07-03-2026 23:58";
    text.resize(80, ' ');
    EXPECT_EQ(bytes.substr(16, 80), text);
    // Code, depth, hardness, roughness: 7c00 is 124, 2c01 is 300 and feff is -2.
    EXPECT_EQ(Hex(bytes.substr(96, 16)), "efcdab89" "67452301" "7c00" "2c01" "feff" "0100");
    EXPECT_EQ(Hex(bytes.substr(112, 16)), "10000000" "00000000" "7a00" "0000" "0000" "0100");
    EXPECT_EQ(Hex(bytes.substr(128, 16)), "12000000" "00000000" "bb7f" "0000" "0000" "0100");

    // The same day appends records only; a new day opens its own file with a header.
    now = Day(2026, 3, 7, 23, 59);
    EXPECT_TRUE(log.WriteRecord(1, 2, 3, 4));
    now = Day(2026, 3, 8, 0, 1);  // still the open file: a batch stays in its day's file
    EXPECT_TRUE(log.WriteRecord(1, 2, 3, 5));
    log.Close();
    // Three records plus these two, with no second header.
    EXPECT_EQ(Slurp(file).size(), 96u + 5 * 16u);
    EXPECT_TRUE(log.WriteRecord(1, 2, 3, 6));
    log.Close();
    EXPECT_EQ(Slurp(dir.path().string() + "/260308.log").size(), 96u + 16u);
    EXPECT_EQ(Slurp(dir.path().string() + "/260308.log").substr(40 + 16, 16), "08-03-2026 00:01");
}

TEST(TripLog, ATornRecordIsCutOffAndAFailedOpenIsRetriedNextBatch) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    TTripLog log(folder, 1, 7);
    log.Clock = [] { return Day(2027, 1, 2, 3, 4); };
    ASSERT_TRUE(log.WriteRecord(0, 0, 10, 1));
    log.Close();
    const std::string file = folder + "/270102.log";
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write("\x01\x02\x03\x04\x05", 5);  // a crash in the middle of a record
    }
    ASSERT_TRUE(log.WriteRecord(0, 0, 11, 2));
    log.Close();
    const std::string bytes = Slurp(file);
    // The file was 96 + 16 + 5 bytes; the five torn bytes must go, so that the new record starts
    // at 112.
    ASSERT_EQ(bytes.size(), 96u + 32u);
    EXPECT_EQ(Hex(bytes.substr(112, 10)), "02000000" "00000000" "0b00");

    // A file cut inside its header is written again (it held no records).
    ::truncate(file.c_str(), 50);
    ASSERT_TRUE(log.WriteRecord(0, 0, 12, 3));
    log.Close();
    EXPECT_EQ(Slurp(file).size(), 96u + 16u);

    // The folder is missing: no record, no retry within the batch; after the batch the next
    // batch tries again and logs.
    TTripLog lost(folder + "/gone", 1, 7);
    lost.Clock = log.Clock;
    EXPECT_FALSE(lost.WriteRecord(0, 0, 10, 1));
    EXPECT_FALSE(lost.WriteRecord(0, 0, 10, 1));
    lost.Close();
    std::filesystem::create_directory(folder + "/gone");
    EXPECT_TRUE(lost.WriteRecord(0, 0, 10, 1));
    lost.Close();
}

TEST(TripLog, OldLogsArePrunedByTheirLastWriteDate) {
    testsupport::TempDir dir;
    const std::string f = dir.path().string();
    for (const char* n : {"old.log", "new.log", "old.txt", "OLD2.LOG"}) std::ofstream(f + "/" + n) << "x";
    std::filesystem::create_directory(f + "/olddir.log");
    const std::time_t now = std::time(nullptr);
    // One day beyond the 730-day limit used below.
    const std::time_t old = now - 731L * 86400;
    for (const char* n : {"old.log", "old.txt", "OLD2.LOG", "olddir.log"}) {
        struct timespec ts[2] = {{old, 0}, {old, 0}};
        ::utimensat(AT_FDCWD, (f + "/" + n).c_str(), ts, 0);
    }
    ::chmod((f + "/OLD2.LOG").c_str(), 0444);
    DeleteOldFiles(f, "*.log", now - 730L * 86400);
    EXPECT_FALSE(std::filesystem::exists(f + "/old.log"));
    // The pattern matches regardless of case, and a read-only file is removed too.
    EXPECT_FALSE(std::filesystem::exists(f + "/OLD2.LOG"));
    EXPECT_TRUE(std::filesystem::exists(f + "/new.log"));
    EXPECT_TRUE(std::filesystem::exists(f + "/old.txt"));
    // Old and matching by name, but a directory stays.
    EXPECT_TRUE(std::filesystem::exists(f + "/olddir.log"));
    DeleteOldFiles(f + "/missing", "*.log", now);  // errors are ignored
}

// Bits count from 0, so 0x04 has only bit 2 set; bit 8 lies outside a byte and reads as false.
TEST(TripLog, TestBitOfAByte) {
    EXPECT_TRUE(TestBit(0x04, 2));
    EXPECT_FALSE(TestBit(0x04, 3));
    EXPECT_FALSE(TestBit(0xFF, 8));
}
