/*
 * Builds trip logs byte by byte and reads them back through ImportTripFiles, raw, packed or from a
 * folder. Log joins a header, a text block and one record; Put writes the bytes to the fixture's
 * folder, and Import returns the cells, messages and counters. The tests fix the byte layout
 * first, then the depth scales, the company check and the refusals. For a refused file they also
 * check that the sink received no cell.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/AreaImport.h"
#include "Common/exchange/TripFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "ExchangeFakes.h"

using namespace tripfile;

namespace {

constexpr double kLat = -41.2, kLon = 174.8;

// Goes the way a stored code is made: position to equal-area coordinates, then to a cell at this
// level, then to the full code.
std::uint64_t CodeAt(int level) {
  TPeanoDataBase coder(level);
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(kLon, kLat, x, y);
  std::string table;
  const std::int32_t cell = coder.GetBathCell(table, x, y);
  return coder.FullCode(cell);
}

std::string Log(int depthScale, int company, std::int16_t depth, const std::string& name = "Aurora") {
  std::tm t{};
  // Years count from 1900 and the month stays 0, so the date is 1 January 2026.
  t.tm_year = 126;
  t.tm_mday = 1;
  // The result is 112 bytes: a 16-byte header, 80 bytes of text and one 16-byte record. The tests
  // below cut and patch at these offsets. Scale 10 goes with level 15, and other scales with level
  // 9.
  return EncodeHeader(depthScale, company) + EncodeText(name, t) +
         EncodeRecord(7, 9, depth, CodeAt(depthScale == 10 ? 15 : 9));
}

struct TripFixture : ::testing::Test {
  // The process number keeps test programs that run at the same time out of each other's folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("trip-test-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Put(const std::string& name, const std::string& bytes) {
    const auto p = (dir / name).string();
    // The stream is a temporary that closes here, so the file is complete before its path is
    // returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  struct Outcome {
    bool read;
    RecordingSink sink;
    RecordingHost host;
    exchange::ImportCounters counters;
  };
  Outcome Import(const std::string& file, TripRules rules, const std::string& folder = "") {
    Outcome o;
    // The coder must have the run's level, which may differ from the level of the log being read.
    TPeanoDataBase coder(rules.runLevel);
    o.read = ImportTripFiles(file, folder, rules, coder, o.sink, o.host, o.counters);
    return o;
  }
};

}  // namespace

TEST(TripFile, BytesArePinned) {
  const std::string h = EncodeHeader(10, 4242);
  // Numbers are stored low byte first. The code 1 fills eight bytes, then come the scale 10, the
  // text length 80, a 1 and the company: 4242 is 0x1092, stored as 92 10.
  const unsigned char want[16] = {1, 0, 0, 0, 0, 0, 0, 0, 10, 0, 80, 0, 1, 0, 0x92, 0x10};
  EXPECT_EQ(h, std::string(reinterpret_cast<const char*>(want), 16));
  const std::string r = EncodeRecord(-2, 3, 1234, 0x0102030405060708ull);
  // After the eight bytes of the code come the depth 1234 (D2 04), the hardness -2 in two's
  // complement (FE FF) and the roughness 3.
  const unsigned char rw[16] = {8, 7, 6, 5, 4, 3, 2, 1, 0xD2, 0x04, 0xFE, 0xFF, 3, 0, 1, 0};
  EXPECT_EQ(r, std::string(reinterpret_cast<const char*>(rw), 16));
  const auto d = DecodeRecord(reinterpret_cast<const std::uint8_t*>(r.data()));
  EXPECT_EQ(d.code, 0x0102030405060708ll);
  EXPECT_EQ(d.depth, 1234);
  EXPECT_EQ(d.hardness, -2);
  EXPECT_EQ(d.roughness, 3);
}

// Depth field 1234 stored at the run's scale: each log read at its own depth scale.
TEST_F(TripFixture, ScalesAndTwoLogsInOneFile) {
  const std::string inshore = Log(10, 7, 1234);
  const std::string deep = Log(1, 7, 1234);
  // The second log's header is a record with code 1 followed by its text block.
  const std::string twoLogs = inshore + deep;
  // The field 1234 means 123.4 m at scale 10 and 1234 m at scale 1. A level 15 run stores tenths,
  // so the deep log becomes 12340; a level 9 run stores whole metres, so the inshore log becomes
  // 123.
  struct Case {
    std::string bytes;
    int runLevel;
    std::vector<int> stored;
  } cases[] = {
      {inshore, 15, {1234}}, {deep, 9, {1234}}, {inshore, 9, {123}}, {deep, 15, {12340}}, {twoLogs, 15, {1234, 12340}},
  };
  for (const auto& c : cases) {  // the fake host accepts the other precision
    TripRules rules;
    rules.runLevel = c.runLevel;
    rules.ownCompany = 7;
    const auto o = Import(Put("day.log", c.bytes), rules);
    ASSERT_TRUE(o.read);
    std::vector<int> stored;
    // The sink receives metres, so they are converted at the run's scale before they are compared.
    for (const auto& cell : o.sink.cells) stored.push_back(*exchange::StoredDepth(cell.depth, c.runLevel == 15 ? 10 : 1));
    EXPECT_EQ(stored, c.stored) << c.runLevel;
    EXPECT_EQ(o.counters.recordsRead, static_cast<int>(c.stored.size()));
    // The position is worked out from the cell's code and so only comes near the one that was
    // encoded.
    EXPECT_NEAR(o.counters.first->lat, kLat, 0.001);
    EXPECT_NEAR(o.counters.first->lon, kLon, 0.001);
  }
}

TEST_F(TripFixture, CompanyAndRefusals) {
  TripRules rules;
  rules.ownCompany = 7;
  const std::string foreign = Put("foreign.log", Log(10, 8, 100));
  auto refused = Import(foreign, rules);
  // No partner check is set yet, so a log of company 8 is refused by company 7.
  EXPECT_FALSE(refused.read);
  EXPECT_EQ(refused.host.shown, std::vector<std::string>{kForeignCompany});
  EXPECT_TRUE(refused.sink.cells.empty());

  // The run's own company is the first argument and the log's the second. Once the pair is
  // accepted, the same file is read.
  rules.isPartner = [](int own, int other) { return own == 7 && other == 8; };
  EXPECT_EQ(Import(foreign, rules).sink.cells.size(), 1u);

  std::string shortText = Log(10, 7, 100);
  // Byte 10 is the low byte of the text length, so the header now announces 40 bytes instead of
  // 80.
  shortText[10] = 40;
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {std::string(16, '\0') + std::string(80, ' '), kOldFormat},
      {shortText, "Error importing Gridwright file. Error=The log header announces a text block of 40 bytes, not 80"},
      {Log(10, 7, 100).substr(0, 50), "Error importing Gridwright file. Error=The file ends inside a log header"},
      {"garbage", "Error importing Gridwright file. Error=The file is not a trip log"},
  };
  // The patched and the shortened log both carry company 7, so it is their layout and not their
  // company that refuses them.
  for (const auto& c : cases) {
    const auto o = Import(Put("bad.log", c.bytes), rules);
    EXPECT_FALSE(o.read);
    EXPECT_EQ(o.host.shown, std::vector<std::string>{c.message});
    EXPECT_TRUE(o.sink.cells.empty());
  }
  // A torn last record is found before the first write: nothing of the file is written.
  const auto torn = Import(Put("torn.log", Log(10, 7, 100) + "12345"), rules);
  EXPECT_FALSE(torn.read);
  // The good record stands before the five stray bytes, so an empty sink shows that the file's
  // length is checked before anything is handed on.
  EXPECT_TRUE(torn.sink.cells.empty());
  EXPECT_EQ(torn.host.shown, std::vector<std::string>{"Error importing Gridwright file. Error=The file ends inside a record"});
}

TEST_F(TripFixture, TripFilesAndFolders) {
  TripRules rules;
  rules.ownCompany = 7;
  const std::string content = Log(10, 7, 100) + Log(10, 7, 200);
  // A trip file is the same log bytes, compressed as one stream. Two logs joined end to end give
  // two cells.
  const auto packed = areafile::Compress(std::vector<std::uint8_t>(content.begin(), content.end()));
  const std::string gw = Put("GWExport.gw", std::string(packed.begin(), packed.end()));
  EXPECT_EQ(Import(gw, rules).sink.cells.size(), 2u);

  // Cut short: nothing half-inflated is read.
  const std::string cut = Put("cut.gw", std::string(packed.begin(), packed.end() - 6));
  const auto o = Import(cut, rules);
  EXPECT_FALSE(o.read);
  EXPECT_TRUE(o.sink.cells.empty());
  ASSERT_EQ(o.host.shown.size(), 1u);
  EXPECT_NE(o.host.shown[0].find("does not inflate to its end"), std::string::npos);

  // Raw logs of a folder, in name order; no logs at all is said.
  const auto logs = dir / "logs";
  std::filesystem::create_directories(logs);
  const auto none = Import("", rules, logs.string());
  EXPECT_EQ(none.host.shown, std::vector<std::string>{"No log files found to process"});
  // The later name is written first and has its extension in capitals. Depth 40.0 in the first
  // cell comes from 260101, so the order follows the names and either case of the extension is
  // accepted.
  std::ofstream((logs / "260102.LOG").string(), std::ios::binary) << Log(10, 7, 300);
  std::ofstream((logs / "260101.log").string(), std::ios::binary) << Log(10, 7, 400);
  const auto both = Import("", rules, logs.string());
  ASSERT_EQ(both.sink.cells.size(), 2u);
  EXPECT_FLOAT_EQ(both.sink.cells[0].depth, 40.0f);
}

// Records whose code stands for no place on the chart (code 0 lies below the equal-area band):
// the file is refused with nothing written, whichever of its logs holds them; only the first
// log's company is checked.
TEST_F(TripFixture, RecordsAtNoPlaceRefuseTheWholeFile) {
  TripRules rules;
  rules.ownCompany = 7;
  const std::string good = Log(10, 7, 100, "Good");
  std::tm t{};
  std::string offChart = EncodeHeader(10, 99) + EncodeText("Forged", t);
  // Code 0 also differs from a header's code 1, so these bytes are taken as records and not as the
  // start of another log.
  for (int i = 0; i < 3; ++i) offChart += EncodeRecord(0, 0, 50, 0);
  struct Case {
    std::string content;
    std::string log;
  } cases[] = {
      {offChart.substr(0, 96) + std::string(4000 * 16, '\0'), "Aurora"},  // every record refused
      {good + offChart, "Forged"},                                        // a later log refused
      {good + offChart.substr(0, 96) + EncodeRecord(0, 0, 50, CodeAt(15)) + EncodeRecord(0, 0, 50, 0), "Forged"},
  };
  // Offsets 16 to 95 hold the text block. Replacing it gives the first case a log name of its own
  // to look for in the message.
  cases[0].content.replace(16, 80, EncodeText("Aurora", t));
  // Bytes 14 and 15 hold the company. With 99 left there, this first log would be refused as
  // foreign before its records were looked at. The length is given because the second byte is
  // zero.
  cases[0].content.replace(14, 2, std::string("\x07\x00", 2));
  for (const auto& c : cases) {
    const auto packed = areafile::Compress(std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
    const auto o = Import(Put("forged.gw", std::string(packed.begin(), packed.end())), rules);
    EXPECT_FALSE(o.read) << c.log;
    // The third case has a good record ahead of the bad one, and two cases begin with a whole good
    // log, so an empty sink means that every record is checked before the first is written.
    EXPECT_TRUE(o.sink.cells.empty()) << c.log;
    ASSERT_EQ(o.host.shown.size(), 1u) << c.log;
    // The message must name the log that holds the bad records, not simply the first log of the
    // file.
    EXPECT_NE(o.host.shown[0].find("The log \"" + c.log + "\" holds"), std::string::npos) << o.host.shown[0];
    EXPECT_NE(o.host.shown[0].find("at no place on the chart"), std::string::npos) << o.host.shown[0];
  }
  // A later log of another company is read: only the first log's company is checked.
  std::string partner = good + Log(10, 99, 200, "Partner");
  const auto packed = areafile::Compress(std::vector<std::uint8_t>(partner.begin(), partner.end()));
  // Company 99 is neither the run's own nor accepted as a partner, yet its cell arrives beside the
  // first log's.
  EXPECT_EQ(Import(Put("two.gw", std::string(packed.begin(), packed.end())), rules).sink.cells.size(), 2u);
}

// A trip file is bounded as area files are: content beyond the cap is refused, nothing left.
TEST_F(TripFixture, InflatedContentIsBoundedLikeAreaFiles) {
  // The two defaults must stay equal; the next line fixes them at 2 to the power 30, or 1073741824
  // bytes.
  EXPECT_EQ(TripRules{}.contentCap, exchange::AreaRules{}.contentCap);
  EXPECT_EQ(TripRules{}.contentCap, 1ull << 30);
  TripRules rules;
  rules.ownCompany = 7;
  rules.contentCap = 4096;
  std::string content = Log(10, 7, 100);
  // The content grows to 112 + 300 * 16 = 4912 bytes, which is over the cap of 4096.
  for (int i = 0; i < 300; ++i) content += EncodeRecord(0, 0, 100, CodeAt(15));
  const auto packed = areafile::Compress(std::vector<std::uint8_t>(content.begin(), content.end()));
  const auto o = Import(Put("big.gw", std::string(packed.begin(), packed.end())), rules);
  EXPECT_FALSE(o.read);
  EXPECT_TRUE(o.sink.cells.empty());
  ASSERT_EQ(o.host.shown.size(), 1u);
  EXPECT_NE(o.host.shown[0].find("inflates beyond 4096 bytes"), std::string::npos) << o.host.shown[0];
  // The cap is inclusive: content of exactly this size is read. All 301 records name the same
  // place, and each still reaches the sink as a cell of its own.
  rules.contentCap = content.size();
  EXPECT_EQ(Import(Put("big.gw", std::string(packed.begin(), packed.end())), rules).sink.cells.size(), 301u);
}
