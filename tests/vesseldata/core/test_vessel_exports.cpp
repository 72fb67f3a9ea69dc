// Gridwright's exports without a database: the trip file and its records, the area checks, the
// XYZ lines, the names of the files written.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/TripFile.h"
#include "Common/exchange/WholeFile.h"
#include "support/TempDir.h"
#include "vesseldata/core/TripExport.h"
#include "vesseldata/core/VesselExport.h"

using namespace gridwright;
namespace fs = std::filesystem;

namespace {

// Logs and headers built with this number count as the exporting company's own; kCompany + 1
// stands for a stranger's log further down.
constexpr int kCompany = 42;

// Stands in for the database: cells maps (block, cell) to (depth, count). The scale argument is
// ignored, and on a miss depth and count stay as the caller left them, so the return value has to
// be looked at first.
struct FakeValidator : ITripValidator {
  std::map<std::pair<std::uint32_t, std::int32_t>, std::pair<std::int16_t, std::int16_t>> cells;
  bool Lookup(int, std::uint32_t block, std::int32_t cell, std::int16_t& depth, std::int16_t& count) override {
    auto it = cells.find({block, cell});
    if (it == cells.end()) return false;
    depth = it->second.first;
    count = it->second.second;
    return true;
  }
};

struct RecordingHost : IExportHost {
  std::vector<std::string> shown, info;
  void Show(const std::string& t, const std::string&) override { shown.push_back(t); }
  void SetInfo(const std::string& t) override { info.push_back(t); }
};

// Encodes one record into its 16 bytes and returns them as a string, so tests can build a log, or
// the export expected from it, by joining strings with +.
std::string Record(std::uint64_t code, std::int16_t depth, std::int16_t hard, std::int16_t rough, std::int16_t count) {
  unsigned char b[16];
  EncodeTripRecord({code, depth, hard, rough, count}, b);
  return std::string(reinterpret_cast<char*>(b), 16);
}

// Header plus text block of a log. The date is fixed at 1 January 2026 (tm_year counts from 1900,
// tm_mon stays 0), so two calls with the same arguments give the same bytes and exports can be
// compared byte for byte.
std::string LogHead(int company, int scale = 10) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 1;
  return tripfile::EncodeHeader(scale, company) + tripfile::EncodeText("FV Test", t);
}

// Unpacks the compressed trip file, so that expectations can be written as the plain bytes of its
// parts.
std::string Inflated(const std::string& path) {
  const std::string z = exchange::ReadWholeFile(path);
  const auto v = areafile::Inflate(reinterpret_cast<const std::uint8_t*>(z.data()), z.size());
  return std::string(v.begin(), v.end());
}

// A log folder with its backup folder and a trip file target.
struct Logs {
  // The order of the members matters: they are initialised as declared, root needs dir, and the
  // paths on the next line need root. Being first, dir is also destroyed last.
  testsupport::TempDir dir;
  std::string root = dir.path().string();
  std::string main = root + "/logs", backup = root + "/logs/backup", target = root + "/export/GW.gw";
  Logs() {
    fs::create_directories(backup);
    fs::create_directories(root + "/export");
  }
  // An empty folder means the main log folder. The stream is a temporary, closed at the end of the
  // statement, so the bytes are on disk before an export reads them.
  void Write(const std::string& name, const std::string& bytes, const std::string& folder = {}) {
    std::ofstream(fs::path(folder.empty() ? main : folder) / name, std::ios::binary) << bytes;
  }
  // A request from the main folder without validation, which is why the tests can pass a null
  // validator to ExportQM. Tests change single fields afterwards for the other situations.
  TripExportRequest Request(std::vector<TripLogEntry> logs) {
    TripExportRequest r;
    r.folder = main;
    r.logs = std::move(logs);
    r.backupFolder = backup;
    r.target = target;
    r.company = kCompany;
    r.validate = false;
    return r;
  }
  bool InMain(const std::string& n) const { return fs::exists(fs::path(main) / n); }
  bool InBackup(const std::string& n) const { return fs::exists(fs::path(backup) / n); }
};

}  // namespace

TEST(TripExport, RecordChecks) {
  // The block number starts at bit 49 and the 32-bit cell number fills bits 17 to 48. Block 5 and
  // cell 0x12345678 therefore have to come apart again unchanged.
  const std::uint64_t code = (std::uint64_t{5} << 49) | (std::uint64_t{0x12345678} << 17);
  EXPECT_EQ(SplitTripCode(code, 15).block, 5u);
  EXPECT_EQ(SplitTripCode(code, 15).cell, 0x12345678);
  // The scale picks the table family, 10 for BATHI and 1 for BATHY, and the block number is
  // appended to it.
  EXPECT_EQ(TripTable(10, 5), "BATHI5");
  EXPECT_EQ(TripTable(1, 5), "BATHY5");

  FakeValidator db;
  // Depth 321 and count 7 differ from the 100 and 1 in the records below, so a record that took
  // the database's values can be told from one left alone.
  db.cells[{5, 0x12345678}] = {321, 7};
  struct Case {
    TripRecord in;
    bool validate, kept;
    TripRecord out;
  };
  // A classification outside the range becomes 0, not the nearest limit: 12000 and -5 both end as
  // 0, while 10000 is still kept. In the last case adding 1 << 17 raises the cell number by one,
  // to 0x12345679, which the map does not hold.
  const Case cases[] = {
      {{code, 100, 500, 600, 1}, false, true, {code, 100, 500, 600, 1}},
      {{0, 100, 500, 600, 1}, false, false, {}},                         // code 0
      {{code, 100, 12000, -5, 1}, false, true, {code, 100, 0, 0, 1}},    // classification clamped
      {{code, 100, 10000, 0, 1}, false, true, {code, 100, 10000, 0, 1}},
      {{code, 100, 500, 600, 1}, true, true, {code, 321, 500, 600, 7}},  // the database's depth and count
      {{code + (1ull << 17), 100, 5, 6, 1}, true, false, {}},            // not kept by the database
  };
  for (const Case& c : cases) {
    // CheckTripRecord corrects the record in place, so it gets a copy of the constant case.
    TripRecord r = c.in;
    EXPECT_EQ(CheckTripRecord(r, 10, c.validate ? &db : nullptr), c.kept) << r.code;
    // A refused record has no defined result to compare; its out field is just a placeholder.
    if (!c.kept) continue;
    EXPECT_EQ(r.depth, c.out.depth);
    EXPECT_EQ(r.count, c.out.count);
    EXPECT_EQ(r.hardness, c.out.hardness);
    EXPECT_EQ(r.roughness, c.out.roughness);
  }
  // The extension is looked for in the last path component alone: the dot of exp.v2 belongs to a
  // folder, so .gw is appended, whereas .txt is replaced.
  EXPECT_EQ(TripTargetName("/data/exp.v2/GWExport"), "/data/exp.v2/GWExport.gw");
  EXPECT_EQ(TripTargetName("/data/x.txt"), "/data/x.gw");
}

TEST(TripExport, TwoLogsTwoPartsAndTheirMoves) {
  Logs f;
  // The first record has both classifications; the second has hardness 0 and a roughness of 12000,
  // which the check turns into 0.
  const std::string a = LogHead(kCompany) + Record(11, 100, 1, 2, 1) + Record(12, 110, 0, 12000, 1);
  // This log uses scale 1, unlike the first one, so its header differs and the export has to keep
  // it as a part of its own.
  const std::string b = LogHead(kCompany, 1) + Record(0, 5, 0, 0, 1) + Record(13, 120, 0, 0, 2);
  f.Write("260101.log", a);
  f.Write("260102.log", b);
  f.Write("260103.log", LogHead(kCompany + 1) + Record(14, 1, 1, 1, 1));  // another company's
  f.Write("260104.log", LogHead(kCompany) + Record(15, 1, 1, 1, 1));      // not ticked
  f.Write("250101.log", "old export", f.backup);
  f.Write("250102.log", "never exported", f.backup);
  // The list in the backup folder names the logs that an earlier export wrote. It decides what the
  // next export may delete there, so 250101.log may go and 250102.log may not.
  f.Write(kExportedList, "250101.log\n", f.backup);
  RecordingHost host;
  const TripExportResult r = ExportQM(
      f.Request({{"260101.log", true}, {"260102.log", true}, {"260103.log", true}, {"260104.log", false}}), nullptr,
      host);
  ASSERT_TRUE(r.written);
  // Byte for byte: each part is its header, text and the records kept (code 0 dropped, 12000 -> 0).
  EXPECT_EQ(Inflated(f.target), LogHead(kCompany) + Record(11, 100, 1, 2, 1) + Record(12, 110, 0, 0, 1) +
                                    LogHead(kCompany, 1) + Record(13, 120, 0, 0, 2));
  // Three records survive, two from the first log and one from the second. Hardness and roughness
  // are counted after the check and only where not 0, so record 11 alone adds to either: the 12000
  // of record 12 has become 0 by then.
  EXPECT_EQ(r.totals.depthPoints, 3);
  EXPECT_EQ(r.totals.hardPoints, 1);
  EXPECT_EQ(r.totals.roughPoints, 1);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_NE(host.shown[0].find("as it does not match your company code"), std::string::npos);
  EXPECT_EQ(r.extraLine, kLogsMoved);
  // Exported logs moved, the refused log moved too but never listed for deletion, the unticked
  // log stays; of the backup folder only the earlier export went.
  EXPECT_TRUE(f.InBackup("260101.log") && f.InBackup("260102.log") && f.InBackup("260103.log"));
  EXPECT_FALSE(f.InMain("260101.log") || f.InMain("260102.log") || f.InMain("260103.log"));
  EXPECT_TRUE(f.InMain("260104.log"));
  EXPECT_FALSE(f.InBackup("250101.log"));
  EXPECT_TRUE(f.InBackup("250102.log"));
  // The list is replaced, not extended: the deleted 250101.log is gone from it, and the refused
  // 260103.log is left out, so the next export will not delete a log that was never exported.
  EXPECT_EQ(exchange::ReadWholeFile(f.backup + "/" + kExportedList), "260101.log\n260102.log\n");
}

TEST(TripExport, TodaysLogCopiedAndLeftInPlace) {
  Logs f;
  const std::string log = LogHead(kCompany) + Record(11, 100, 1, 2, 1);
  f.Write("260105.log", log);
  auto req = f.Request({{"260105.log", true}});
  // Naming a log as today's turns its move into a copy: it must be found in the main folder and,
  // byte for byte, in the backup folder.
  req.todayLog = "260105.log";
  RecordingHost host;
  ASSERT_TRUE(ExportQM(req, nullptr, host).written);
  EXPECT_TRUE(f.InMain("260105.log"));
  EXPECT_EQ(exchange::ReadWholeFile(f.backup + "/260105.log"), log);
}

// A log whose last record is cut short: its whole records are exported and the report says what
// was left out, for the main folder and the backup view alike.
TEST(TripExport, APartialLastRecordIsReported) {
  Logs f;
  const std::string whole = LogHead(kCompany) + Record(11, 100, 1, 2, 1);
  // Seven of the sixteen bytes of a second record follow a complete one, so the remainder after
  // whole records is 7.
  f.Write("260101.log", whole + Record(12, 110, 0, 0, 1).substr(0, 7));
  f.Write("260102.log", whole);
  RecordingHost host;
  auto r = ExportQM(f.Request({{"260101.log", true}, {"260102.log", true}}), nullptr, host);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(Inflated(f.target), whole + whole);
  EXPECT_EQ(r.extraLine,
            "The log 260101.log ends in a partial record (7 bytes), which was left out.\n" + std::string(kLogsMoved));
  EXPECT_TRUE(f.InBackup("260101.log"));

  // Here the remainder is 3 bytes. With mainFolder false nothing is moved, so the report holds the
  // partial record line without the moved line after it.
  f.Write("260103.log", whole + "xyz", f.backup);
  auto req = f.Request({{"260103.log", true}});
  req.folder = f.backup;
  req.mainFolder = false;
  r = ExportQM(req, nullptr, host);
  EXPECT_EQ(r.extraLine, "The log 260103.log ends in a partial record (3 bytes), which was left out.");
}

TEST(TripExport, NothingMovesWithoutATripFileOrFromTheBackupView) {
  Logs f;
  f.Write("260101.log", LogHead(kCompany) + Record(11, 100, 1, 2, 1));
  RecordingHost host;
  auto req = f.Request({{"260101.log", true}});
  // The folder missing does not exist and the export does not create it, so the write fails. The
  // log must then stay in the main folder, since moving it would make it look exported.
  req.target = f.root + "/missing/GW.gw";  // cannot be written
  EXPECT_FALSE(ExportQM(req, nullptr, host).written);
  EXPECT_TRUE(f.InMain("260101.log"));
  EXPECT_FALSE(fs::exists(req.target));

  req = f.Request({{"260101.log", true}});
  // The folder is still the main one here; the flag alone is enough to keep the log from being
  // moved and the extra line empty.
  req.mainFolder = false;
  const TripExportResult r = ExportQM(req, nullptr, host);
  EXPECT_TRUE(r.written);
  EXPECT_TRUE(r.extraLine.empty());
  EXPECT_TRUE(f.InMain("260101.log"));
}

TEST(VesselExportRules, AreaChecks) {
  using areaexport::TEdge;
  // An eastValue of 0 means that the resulting edge is not compared, which suits refused cases and
  // exports without a box.
  struct Case {
    TEdge west, east, north, south;
    bool all, xyz;
    const char* refusal;  // nullptr: accepted
    double eastValue;
  };
  const TEdge n10{10, 0, 'N'}, s10{10, 0, 'S'};
  // From 170 E to 170 W the box crosses the 180 degree meridian, so its east edge becomes 360 -
  // 170 = 190 and stays greater than the west edge. When everything is exported, edges in the
  // wrong order are accepted, but the XYZ format still refuses a box across longitude 0.
  const Case cases[] = {
      {{10, 0, 'W'}, {10, 0, 'E'}, n10, s10, false, false, areaexport::kMsgCrossesZero, 0},
      {{170, 0, 'E'}, {170, 0, 'W'}, n10, s10, false, false, nullptr, 190},
      {{20, 0, 'E'}, {10, 0, 'E'}, n10, s10, false, false, areaexport::kMsgLongitude, 0},
      {{10, 0, 'E'}, {20, 0, 'E'}, s10, n10, false, false, areaexport::kMsgLatitude, 0},
      {{10, 0, 'W'}, {10, 0, 'E'}, n10, s10, true, false, nullptr, 0},  // everything: no box
      {{10, 0, 'W'}, {10, 0, 'E'}, n10, s10, true, true, areaexport::kMsgCrossesZero, 0},
      {{20, 0, 'E'}, {10, 0, 'E'}, s10, n10, true, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    AreaEdges e;
    e.west = c.west;
    e.east = c.east;
    e.north = c.north;
    e.south = c.south;
    areaexport::TArea area;
    const auto r = CheckArea(e, c.all, c.xyz, area);
    if (c.refusal) {
      // The fallback text lets a wrongly accepted area fail with a readable message instead of
      // reading an empty optional.
      EXPECT_EQ(r.value_or("accepted"), c.refusal);
    } else {
      EXPECT_FALSE(r.has_value()) << *r;
      if (c.eastValue) EXPECT_DOUBLE_EQ(area.east, c.eastValue);
    }
  }
  // The extension is added only where the file name has none: the dot in the folder a.b does not
  // count, and an existing .bd is kept although .qm was offered.
  EXPECT_EQ(WithExtension("/a.b/export", ".qm"), "/a.b/export.qm");
  EXPECT_EQ(WithExtension("/a/export.bd", ".qm"), "/a/export.bd");
}

TEST(VesselExportRules, XyzLines) {
  struct Case {
    double depth, lon, lat;
    bool negative;
    const char* line;
  };
  // An empty line means the point is skipped. Longitudes above 180 are brought back by a full
  // turn, 190 - 360 = -170.0, and the negative flag turns the sign of the depth. Whole numbers
  // keep one decimal.
  const Case cases[] = {
      {12.3, 174.25, -41.5, false, "174.25 -41.5 12.3\r\n"},
      {12.3, 0.25, 0.5, false, "0.25 0.5 12.3\r\n"},  // near the equator and the meridian: kept
      {12.3, 0, 0, false, ""},                        // exactly 0,0
      {0, 174.25, -41.5, false, ""},                  // no depth
      {12.3, 190, -41.5, true, "-170.0 -41.5 -12.3\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(writexyz(c.depth, c.lon, c.lat, c.negative), c.line) << c.lon;
}
