/*
 * Checks the area export by a round trip: Put writes soundings into a new database through the
 * data module, Run exports an area of it, and ReadBack unpacks the file for comparison with the
 * input. The text export is checked on its written lines, and the line format and palette
 * conversion are tested without a database. Put and the request must use the same level, since it
 * decides both the tables and the coder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaExport.h"
#include "Common/exchange/AreaFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/system/AtomicFile.h"
#include "support/FirebirdTestSupport.h"

using namespace areaexport;
using Mercator::LatLongToEqualArea;
using Mercator::EqualAreaToLatLong;

namespace {

// Used both for the key stored with each depth and for the export request, so the two sides agree.
constexpr long kCompany = 4242;

// The unit of depth depends on the level: at level 15 a stored 123 is exported as 12.3 metres, at
// level 9 as 123.
struct Sounding {
  double lon, lat;
  int depth;  // stored units
  int count;
};

struct Rh {
  double lon, lat;
  int rough, hard;
};

// A version-14 database with soundings and roughness/hardness written through the real merges.
class ExportDb : public ::testing::Test {
 protected:
  void SetUp() override {
    db = tmp.File("master.fdb");
    TB3DDataModule::CreateDatabase(db);
    // Without forced writes Firebird leaves flushing to the operating system, which speeds up the
    // many small writes; the file lives only as long as the test.
    benthora::fb::Services(db).SetForcedWrites(false);
  }

  // Cell code and table of a position at a level.
  std::pair<std::string, std::int32_t> Cell(double lon, double lat, int level, bool rough = false) {
    TPeanoDataBase c(level);
    double x, y;
    LatLongToEqualArea(lon, lat, x, y);
    std::string table;
    const std::int32_t cell = rough ? c.GetRoughCell(table, x, y) : c.GetBathCell(table, x, y);
    return {table, cell};
  }

  // The ASSERTs in here end only this helper, not the calling test, which then carries on with
  // fewer cells than it listed.
  void Put(const std::vector<Sounding>& s, int level, const std::vector<Rh>& rh = {}) {
    TB3DDataModule dm;
    dm.SetDatabaseName(db);
    dm.Connect();
    // Level 15 goes to the tables of kind "I"; the other level used here, 9, goes to kind "Y".
    dm.SetTableKind(level == 15 ? "I" : "Y");
    for (const Sounding& p : s) {
      auto [table, cell] = Cell(p.lon, p.lat, level);
      bool ok = false;
      dm.WriteDepth(table, cell, p.depth, p.count, Tencrypt::ScrambleKey(kCompany), true, ok);
      ASSERT_TRUE(ok) << dm.LastError();
    }
    for (const Rh& p : rh) {
      auto [table, cell] = Cell(p.lon, p.lat, level, true);
      bool ok = false;
      dm.WriteRough(table, cell, static_cast<std::int16_t>(p.rough), static_cast<std::int16_t>(p.hard), 1, 0, 0,
                    true, ok);
      ASSERT_TRUE(ok) << dm.LastError();
    }
  }

  // A valid request for 5E to 6E and 55N to 56N, from which each test changes only what it is
  // about.
  TAreaFileRequest Request(int level = 15) {
    TAreaFileRequest r;
    r.fleetFile = true;
    r.allowAll = true;
    r.west = {5, 0, 'E'};
    r.east = {6, 0, 'E'};
    r.south = {55, 0, 'N'};
    r.north = {56, 0, 'N'};
    r.target = tmp.File("export/QMExport.qm");
    r.database = db;
    r.level = level;
    r.companyCode = kCompany;
    return r;
  }

  struct Read {
    areafile::Header header;
    std::vector<std::pair<areafile::Section, areafile::Record>> records;
    std::size_t contentBytes = 0;
  };
  Read ReadBack(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    Read out;
    // The size is taken from the unpacked bytes, so the expected figure does not depend on how
    // well the content compresses.
    out.contentBytes = areafile::Inflate(bytes.data(), bytes.size()).size();
    areafile::Reader rd(file);
    out.header = rd.header();
    areafile::Record r;
    areafile::Section s;
    while (rd.Next(r, s)) out.records.emplace_back(s, r);
    return out;
  }

  // The module gets no database name here; the path travels in the request, as does the level for
  // the coder.
  TResult Run(const TAreaFileRequest& r) {
    TB3DDataModule dm;
    TPeanoDataBase coder(r.level);
    TAreaExporter ex(dm, coder, {});
    return ex.WriteExportFile(r);
  }

  benthora::testing::TempFolder tmp;
  std::string db;
};

}  // namespace

TEST_F(ExportDb, DepthsOnlyFileHoldsTheCellsOfTheArea) {
  // The first two lie inside the area; 6.5E is too far east and 54.5N too far south, so two
  // records are expected.
  Put({{5.5, 55.5, 123, 3}, {5.2, 55.9, 45, 1}, {6.5, 55.5, 99, 1}, {5.5, 54.5, 99, 1}}, 15);
  const TResult res = Run(Request());
  ASSERT_FALSE(res.refused) << res.message;
  EXPECT_EQ(res.depthCount, 2);
  EXPECT_EQ(res.message, "The file " + tmp.File("export/QMExport.qm") +
                             " can now be given to your company boats \n\nExport Summary\n"
                             "......Depth Pts Exported: 2\n..Hardness Pts Exported: 0\nRoughness Pts Exported: 0");
  const Read f = ReadBack(res.target);
  // Two records and one section marker of 14 bytes each, on top of the fixed 672, make 714.
  EXPECT_EQ(f.contentBytes, 672u + 14u * (2 + 1));
  EXPECT_EQ(f.header.vesselCode, std::string(32, '0'));
  EXPECT_EQ(f.header.companyCode, "04242");
  EXPECT_EQ(f.header.origin, 1);
  EXPECT_EQ(f.header.type, 2);
  EXPECT_EQ(f.header.Level(), 15);
  // Keyed by code, so the test does not depend on the order of the records in the file.
  std::map<std::int64_t, areafile::Record> byCode;
  for (auto& [s, r] : f.records) {
    EXPECT_EQ(s, areafile::Section::Depth);
    byCode[r.code] = r;
  }
  TPeanoDataBase c(15);
  for (auto [lon, lat, metres, count] : {std::tuple{5.5, 55.5, 12.3f, 3}, std::tuple{5.2, 55.9, 4.5f, 1}}) {
    auto [table, cell] = Cell(lon, lat, 15);
    // FullCode is asked of c, not of the coder inside Cell, so c is first led to the same
    // position. The table name and cell returned by GetBathCell are not needed.
    c.SelectBlock(0);
    double x, y;
    LatLongToEqualArea(lon, lat, x, y);
    std::string t;
    c.GetBathCell(t, x, y);
    const auto code = static_cast<std::int64_t>(c.FullCode(cell));
    ASSERT_TRUE(byCode.count(code)) << lon << " " << lat;
    EXPECT_FLOAT_EQ(byCode[code].value, metres);
    EXPECT_EQ(byCode[code].count, count);
  }
}

TEST_F(ExportDb, DeepSeaDepthsAreWholeMetresAndVesselFileNamesTheVessel) {
  Put({{5.5, 55.5, 123, 2}}, 9);
  TAreaFileRequest r = Request(9);
  r.allowAll = false;
  r.vesselCode = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  r.vesselName = "Morning Star";
  const TResult res = Run(r);
  ASSERT_FALSE(res.refused) << res.message;
  EXPECT_NE(res.message.find(" can now be taken to the boat named: Morning Star\n\n"), std::string::npos);
  const Read f = ReadBack(res.target);
  EXPECT_EQ(f.header.vesselCode, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  EXPECT_EQ(f.header.origin, 0);
  EXPECT_EQ(f.header.Level(), 9);
  // Has to be an ASSERT, as the next line reads the first record.
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.records[0].second.value, 123.0f);
}

TEST_F(ExportDb, RefusalsComeInTheirOrderAndWriteNothing) {
  // Each entry spoils a valid request and names the message it must give. The last one breaks two
  // rules, no vessel and an area across zero longitude, and so fixes which of them is reported
  // first.
  struct Case {
    const char* what;
    std::function<void(TAreaFileRequest&)> change;
    std::string message;
  } cases[] = {
      {"nothing ticked", [](TAreaFileRequest& r) { r.depth = false; }, kMsgNothingTicked},
      {"10W to 10E", [](TAreaFileRequest& r) { r.west = {10, 0, 'W'}; r.east = {10, 0, 'E'}; }, kMsgCrossesZero},
      {"default W/E", [](TAreaFileRequest& r) { r.west = {0, 0, 'W'}; r.east = {0, 0, 'E'}; }, kMsgCrossesZero},
      {"20E to 10E", [](TAreaFileRequest& r) { r.west = {20, 0, 'E'}; r.east = {10, 0, 'E'}; }, kMsgLongitude},
      {"one vessel, empty list", [](TAreaFileRequest& r) { r.allowAll = false; }, kMsgNoVessels},
      {"north below south", [](TAreaFileRequest& r) { r.north = {54, 0, 'N'}; }, kMsgLatitude},
      {"zero-longitude before vessel", [](TAreaFileRequest& r) { r.allowAll = false; r.west = {1, 0, 'W'}; },
       kMsgCrossesZero},
  };
  for (const Case& c : cases) {
    TAreaFileRequest r = Request();
    c.change(r);
    const TResult res = Run(r);
    EXPECT_TRUE(res.refused) << c.what;
    EXPECT_EQ(res.message, c.message) << c.what;
    // Every case shares one target, so a file written by any of them would show up here and in the
    // cases after it.
    EXPECT_FALSE(std::filesystem::exists(r.target)) << c.what;
  }
  // 170E to 170W crosses 180 and is an ordinary area; a data-sharing file needs no vessel.
  Put({{179.5, 55.5, 50, 1}, {-179.5, 55.5, 60, 1}, {-169.5, 55.5, 70, 1}}, 15);
  // In degrees from 0 to 360 the area runs from 170 to 190: 179.5 and 180.5 are inside, 190.5 is
  // just outside, which leaves two depths.
  TAreaFileRequest r = Request();
  r.west = {170, 0, 'E'};
  r.east = {170, 0, 'W'};
  r.fleetFile = false;
  r.allowAll = false;
  const TResult res = Run(r);
  ASSERT_FALSE(res.refused) << res.message;
  EXPECT_EQ(res.depthCount, 2);
  EXPECT_NE(res.message.find(" can now be given to any boat \n"), std::string::npos);
  EXPECT_EQ(ReadBack(res.target).header.type, 12);
}

TEST_F(ExportDb, RoughnessWithoutHardnessAndEmptyDatabases) {
  // No table of the mode: the markers alone, and the user is told.
  TAreaFileRequest r = Request();
  r.rough = true;
  TResult res = Run(r);
  EXPECT_FALSE(res.refused);
  EXPECT_EQ(res.message, kMsgNoRecords);
  Read f = ReadBack(res.target);
  // Depth and roughness are both ticked, so two markers of 14 bytes are written even without
  // records: 700 bytes in all.
  EXPECT_EQ(f.contentBytes, 672u + 2u * 14u);
  EXPECT_TRUE(f.records.empty());

  // The three cells cover both values set, hardness alone and roughness alone, so the two counts
  // can be told apart from the number of records.
  Put({{5.5, 55.5, 10, 1}}, 15, {{5.5, 55.5, 300, 20}, {5.6, 55.6, 0, 40}, {5.7, 55.7, 500, 0}});
  r.depth = false;
  r.rough = true;
  r.hard = false;
  res = Run(r);
  ASSERT_FALSE(res.refused) << res.message;
  EXPECT_EQ(res.roughCount, 2);
  EXPECT_EQ(res.hardCount, 0);
  f = ReadBack(res.target);
  ASSERT_EQ(f.records.size(), 2u);  // the cell with roughness 0 is left out
  for (auto& [s, rec] : f.records) {
    EXPECT_EQ(s, areafile::Section::Rough);
    // The first cell has hardness 20, yet count stays 0 while hardness is not ticked.
    EXPECT_EQ(rec.count, 0);
    EXPECT_TRUE(rec.value == 300.0f || rec.value == 500.0f);
  }
  // Roughness counts the cells with 300 and 500, hardness those with 20 and 40. A cell with both
  // takes one record, so three records carry the four values.
  r.hard = true;
  res = Run(r);
  EXPECT_EQ(res.roughCount, 2);
  EXPECT_EQ(res.hardCount, 2);
  EXPECT_EQ(ReadBack(res.target).records.size(), 3u);
}

// A cell whose centre lies exactly on the area's edge belongs to the area.
TEST_F(ExportDb, CentreOnTheEdgeIsExported) {
  Put({{5.5, 55.5, 77, 1}}, 15);
  auto [table, cell] = Cell(5.5, 55.5, 15);
  TPeanoDataBase c(15);
  double x, y, tx, ty;
  LatLongToEqualArea(5.5, 55.5, tx, ty);
  std::string t;
  // Called for the position it leaves in c, which CellToPosition then works from; the returned
  // cell is already known.
  c.GetBathCell(t, tx, ty);
  c.CellToPosition(cell, x, y);
  double lat, lon;
  // Takes y before x and gives latitude before longitude, the reverse of LatLongToEqualArea.
  EqualAreaToLatLong(y, x, lat, lon);
  // South edge: minutes nudged until the edge maps onto the centre's y exactly.
  TEdge south{55, (lat - 55) * 60, 'N'};
  // Converting to degrees and back can miss y by a few rounding steps, so the minutes move one
  // representable double at a time towards it. The limit of 400 ends the search if no value hits y
  // exactly.
  bool exact = false;
  for (int i = 0; i < 400 && !exact; ++i) {
    double ex, ey;
    LatLongToEqualArea(5.0, south.Decimal(), ex, ey);
    if (ey == y) exact = true;
    else south.minutes = std::nextafter(south.minutes, ey < y ? 100.0 : -100.0);
  }
  // Without an exact hit the next check would say nothing about a centre lying on the edge.
  ASSERT_TRUE(exact);
  TAreaFileRequest r = Request();
  r.south = south;
  // The count is 1 only if the comparison with the south edge includes equality.
  EXPECT_EQ(Run(r).depthCount, 1);
  // Just above the centre: out.
  double ex, ey = y;
  // Starts with ey equal to y, so at least one step is taken, and stops at the first edge strictly
  // above the centre.
  while (ey <= y) {
    r.south.minutes = std::nextafter(r.south.minutes, 100.0);
    LatLongToEqualArea(5.0, r.south.Decimal(), ex, ey);
  }
  EXPECT_EQ(Run(r).message, kMsgNoRecords);
}

TEST_F(ExportDb, XyzTextOfAnArea) {
  // Cells near the equator and the prime meridian are exported too; 0.5 W reads as -0.5.
  Put({{0.5, 0.5, 105, 1}, {-0.5, 0.5, 52, 1}, {0.5, -0.5, 33, 1}, {2.5, 1.5, 0, 1}}, 15);
  // One exporter serves all the requests below, so a refusal must leave it fit for the next run.
  TB3DDataModule dm;
  TPeanoDataBase coder(15);
  TAreaExporter ex(dm, coder, {});
  TXyzRequest r;
  r.database = db;
  r.companyCode = kCompany;
  r.target = tmp.File("xyz/sub/Export");
  r.west = {1, 0, 'W'};
  r.east = {3, 0, 'W'};
  r.south = {1, 0, 'S'};
  r.north = {2, 0, 'N'};
  EXPECT_EQ(ex.ExportXYZ(r).message, kMsgLongitude);  // 359 -> 357
  r.east = {0, 0, 'E'};
  EXPECT_EQ(ex.ExportXYZ(r).message, kMsgCrossesZero);
  // South and north are now both 2N: an area without height is refused like a reversed one.
  r.south = {2, 0, 'N'};
  r.west = {0, 0, 'E'};
  r.east = {3, 0, 'E'};
  EXPECT_EQ(ex.ExportXYZ(r).message, kMsgLatitude);
  r.south = {1, 0, 'S'};

  TResult res = ex.ExportXYZ(r);
  ASSERT_FALSE(res.refused) << res.message;
  // A target without an extension gets ".txt"; "west.txt" further down is kept as given.
  EXPECT_EQ(res.target, tmp.File("xyz/sub/Export.txt"));
  EXPECT_EQ(res.xyzCount, 3);  // 0.5E twice and the depth-0 cell (counted, not written)
  // From the meridian as the area selector hands back a drag from the map's left edge.
  r.west = {0, 0, 'W'};
  // As a west edge 0W counts as 0, not 360, so the same three cells are found.
  EXPECT_EQ(ex.ExportXYZ(r).xyzCount, 3);
  r.west = {0, 0, 'E'};
  std::ifstream f(res.target, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(f), {}};
  // Two lines, CR LF, longitude latitude depth.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  // The stored 105 and 33 are tenths of a metre at this level, hence 10.5 and 3.3.
  EXPECT_NE(text.find(" 10.5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 3.3\r\n"), std::string::npos) << text;
  // The cell of depth 0 must not leave an empty line behind either.
  EXPECT_EQ(text.find("\n\n"), std::string::npos);

  // The west side of 0: 359 to 359.99998.
  r.west = {1, 0, 'W'};
  r.east = {0, 0.001, 'W'};
  r.negativeDepths = true;
  r.target = tmp.File("west.txt");
  res = ex.ExportXYZ(r);
  ASSERT_FALSE(res.refused) << res.message;
  EXPECT_EQ(res.message, "1 records exported to " + tmp.File("west.txt"));
  std::ifstream w(res.target, std::ios::binary);
  std::string west{std::istreambuf_iterator<char>(w), {}};
  // The line starts with the longitude, and 359.5 is written as -0.5. The minus before 5.2 comes
  // from negativeDepths instead.
  EXPECT_EQ(west.substr(0, 1), "-");
  EXPECT_NE(west.find(" -5.2\r\n"), std::string::npos) << west;
  // Up to the meridian itself, as the area selector hands back a drag to the map's right edge.
  r.east = {0, 0, 'W'};
  // As an east edge 0W counts as 360, the opposite of its reading as a west edge, so the cell at
  // 359.5 is still found.
  res = ex.ExportXYZ(r);
  ASSERT_FALSE(res.refused) << res.message;
  EXPECT_EQ(res.xyzCount, 1);

  // An area without cells writes nothing: the earlier export of that name stays as it was.
  const std::string earlier = platform::ReadWholeFile(r.target);
  // Guards the last comparison, which two empty strings would also satisfy.
  ASSERT_FALSE(earlier.empty());
  r.west = {10, 0, 'E'};
  r.east = {11, 0, 'E'};
  EXPECT_EQ(ex.ExportXYZ(r).message, kMsgNoXyzRecords);
  EXPECT_EQ(platform::ReadWholeFile(r.target), earlier);
}

TEST(XyzLine, FormatsAndSign) {
  // The arguments are depth, longitude, latitude, but the line puts depth last. Longitudes above
  // 180 lose 360, so 181 becomes -179 while 180 stays. Positions are rounded to six decimals and
  // depths to two, then trailing zeros go but one decimal remains: 1.0000001 gives 1.0 and -4.567
  // gives -4.57.
  struct Case {
    double depth, lon, lat;
    const char* line;
  } cases[] = {
      {12.3, 5.5, 55.5, "5.5 55.5 12.3\r\n"},
      {12.0, 359.5, 0.5, "-0.5 0.5 12.0\r\n"},
      {-4.567, 181.0, -45.1234567, "-179.0 -45.123457 -4.57\r\n"},
      {100.0, 180.0, 10.0, "180.0 10.0 100.0\r\n"},
      {0.05, 1.0000001, 2.0, "1.0 2.0 0.05\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(XyzLine(c.depth, c.lon, c.lat), c.line);
  EXPECT_EQ(GroupedCount(1234567), "1,234,567");
  EXPECT_EQ(GroupedCount(12), "12");
}

TEST(PaletteConversion, RangesAndClamps) {
  // Here roughMin is 100, yet the case with roughness -5 expects 0: values are limited to 0, not
  // to the palette's own minimum.
  TPaletteRanges lin;
  lin.roughMin = 100;
  lin.roughMax = 5100;
  lin.hardMin = 0;
  lin.hardMax = 10000;
  // With unequal linear ranges a value grows by vessel range over fleet range: 1000 * 10000 / 5000
  // = 2000. Results are cut, not rounded, so 1234.9 gives 1234 and the square-root case turns 4000
  // into 3999. A fleet range of zero skips the scaling.
  struct Case {
    TPaletteRanges vessel, fleet;
    double r, h, wantR, wantH;
  } cases[] = {
      {lin, lin, 1234.9, 77.7, 1234, 77},             // equal ranges: truncation only
      {lin, lin, -5, 20000, 0, 10000},                // clamped
      {{false, 10000, 10000, 0, 0}, {false, 5000, 5000, 0, 0}, 1000, 1000, 2000, 2000},
      {{false, 10000, 10000, 0, 0}, {false, 0, 0, 0, 0}, 1000, 1000, 1000, 1000},  // zero range
      {{true, 10000, 10000, 0, 0}, {true, 10000, 10000, 0, 0}, 4000, 9999, 3999, 9999},
      {{true, 10000, 10000, 0, 0}, {true, 0, 0, 0, 0}, 20000, 5000, 10000, 4999},  // clamped, no divide
  };
  for (const Case& c : cases) {
    // Convert changes its arguments in place, so it works on copies and the case keeps its inputs
    // for the failure text.
    double r = c.r, h = c.h;
    TPaletteConversion(c.vessel, c.fleet).Convert(r, h);
    EXPECT_EQ(r, c.wantR) << c.r;
    EXPECT_EQ(h, c.wantH) << c.h;
  }
}

TEST(PaletteConversion, LoadsPaletteFiles) {
  benthora::testing::TempFolder tmp;
  {
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // loaded. Line three sets squareRoot, and "abc" in place of the hardness maximum falls back to
    // 10000. The 55 and 66 stand where version 2 keeps its minimums and must be ignored.
    std::ofstream(tmp.File("v1.rh")) << "1\r\nname\r\n1\r\n4000\r\nabc\r\n55\r\n66\r\n";
    // Uses bare line feeds where the first file has CR LF, so both endings are covered. The
    // unreadable "x" gives a hardness minimum of 0.
    std::ofstream(tmp.File("v2.rh")) << "2\nname\n0\n4000\n3000\n10\nx\n";
  }
  TPaletteRanges a = LoadPaletteRanges(tmp.File("v1.rh"));
  EXPECT_TRUE(a.squareRoot);
  EXPECT_EQ(a.roughMax, 4000);
  EXPECT_EQ(a.hardMax, 10000);
  EXPECT_EQ(a.roughMin, 0);  // version 1: no minimums
  TPaletteRanges b = LoadPaletteRanges(tmp.File("v2.rh"));
  EXPECT_FALSE(b.squareRoot);
  EXPECT_EQ(b.hardMax, 3000);
  EXPECT_EQ(b.roughMin, 10);
  EXPECT_EQ(b.hardMin, 0);
  try {
    LoadPaletteRanges(tmp.File("none.rh"));
    // Reached only if nothing was thrown; without it a silent fallback for a missing palette would
    // pass.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Missing RH palette " + tmp.File("none.rh"));
  }
}
