/*
 * Runs ImportAreaFile on files built in memory and checks what reaches the point sink and the
 * host. Each test encodes a header and records, compresses them, puts them in a temporary folder
 * and imports them under a set of rules. The rules decide by type, origin, vessel and company
 * whether the header is accepted. A refused file must leave the sink empty and show exactly one
 * message, while an accepted one passes on depth and roughness cells separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/AreaImport.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "ExchangeFakes.h"
#include "support/TempDir.h"

using namespace exchange;

namespace {

constexpr double kLat = 45.5, kLon = -3.25;
const std::string kVessel(32, 'V');

// The projection takes longitude first, then latitude. The cell depends on the coder's level, so
// this must be the level the header announces, or the code would decode to another place.
std::int64_t CodeAt(int level) {
  TPeanoDataBase coder(level);
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(kLon, kLat, x, y);
  std::string table;
  return static_cast<std::int64_t>(coder.FullCode(coder.GetBathCell(table, x, y)));
}

areafile::Header MakeHeader(std::uint8_t type, std::uint8_t origin, int company, std::uint8_t mode) {
  areafile::Header h;
  h.vesselCode = kVessel;
  h.companyCode = areafile::CompanyCodeText(company);
  h.mode = mode;
  h.origin = origin;
  h.type = type;
  return h;
}

// Lays out one cell before any marker, a depth marker, depthPoints cells with values 10, 11, 12
// and so on, a rough marker and one rough cell: depthPoints + 4 records in all. A tail shorter
// than 14 bytes leaves an incomplete record at the end.
std::vector<std::uint8_t> Content(const areafile::Header& h, int depthPoints, std::size_t tail = 0) {
  const auto head = areafile::EncodeHeader(h);
  std::vector<std::uint8_t> c(head.begin(), head.end());
  c.resize(areafile::kRecordStart, 0);
  auto add = [&](const areafile::Record& r) {
    std::uint8_t b[areafile::kRecordSize];
    areafile::EncodeRecord(r, b);
    c.insert(c.end(), b, b + sizeof b);
  };
  const std::int64_t code = CodeAt(h.Level());
  add({code, 5.0f, 1});  // before any section: counted, not imported
  add({areafile::kDepthMarker, 0, 0});
  for (int i = 0; i < depthPoints; ++i) add({code, 10.0f + i, 1});
  add({areafile::kRoughMarker, 0, 0});
  // In a rough section the value field carries the roughness and the count field the hardness.
  add({code, 1200.0f, 800});
  c.insert(c.end(), tail, 0x55);
  return c;
}

struct Outcome {
  bool read;
  RecordingSink sink;
  RecordingHost host;
  ImportCounters counters;
};

Outcome Import(const std::string& path, AreaRules rules) {
  Outcome o;
  TPeanoDataBase coder(15);
  o.read = ImportAreaFile(path, rules, coder, o.sink, o.host, o.counters);
  return o;
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// import opens the file.
void Put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(AreaImport, RefusalsBeforeAnyRecord) {
  testsupport::TempDir dir;
  AreaRules fleet;
  fleet.ownVesselCode = std::string(32, 'W');
  fleet.ownCompany = 42;
  AreaRules sharing = fleet;
  sharing.fleet = false;
  const auto good = areafile::Compress(Content(MakeHeader(2, 1, 42, 2), 2));
  // A value that is not a number halfway through the depth records.
  auto withNaN = Content(MakeHeader(12, 1, 42, 2), 4);
  const float nan = std::nanf("");
  // Record 4 is the third depth cell, after the stray cell, the marker and two good cells; 8 is
  // the offset of its value. The sink must still stay empty, so the whole file has to be checked
  // before the first point is handed on.
  std::memcpy(withNaN.data() + areafile::kRecordStart + 4 * areafile::kRecordSize + 8, &nan, sizeof nan);
  struct Case {
    std::vector<std::uint8_t> bytes;
    AreaRules rules;
    std::string message;
  } cases[] = {
      {areafile::Compress(Content(MakeHeader(1, 1, 42, 2), 2)), fleet, kOldAreaFile},
      {areafile::Compress(Content(MakeHeader(12, 1, 42, 2), 2)), fleet, kNotFleet},
      {good, sharing, kNotDataSharing},
      {areafile::Compress(Content(MakeHeader(2, 0, 42, 2), 2)), fleet, kOtherVessel},
      {areafile::Compress(Content(MakeHeader(2, 1, 43, 2), 2)), fleet, kOtherCompany},
      {std::vector<std::uint8_t>(good.begin(), good.end() - 8), fleet, std::string(kUnzipError) + "\n"},
      {{'P', 'K', 3, 4}, fleet, std::string(kUnzipError) + "\n"},
      {areafile::Compress({1, 2, 3}), fleet, std::string(kUnzipError) + "\nThe file is too short for an area file"},
      {areafile::Compress(withNaN), sharing, "The area file holds a value that is not a number; nothing was written."},
      {areafile::Compress(Content(MakeHeader(12, 0, 999, 2), 2, 5)), sharing,
       "The area file ends inside a record; nothing was written."},
  };
  for (const auto& c : cases) {
    Put(dir.file("in.qm"), c.bytes);
    const auto o = Import(dir.file("in.qm"), c.rules);
    EXPECT_FALSE(o.read);
    ASSERT_EQ(o.host.shown.size(), 1u);
    // Just the start is compared, because a message may go on with further detail.
    EXPECT_EQ(o.host.shown[0].substr(0, c.message.size()), c.message);
    EXPECT_TRUE(o.sink.points.empty());
    EXPECT_EQ(o.sink.finished, 0);
  }
  EXPECT_EQ(Import(dir.file("none.qm"), fleet).host.shown, std::vector<std::string>{"Missing import file"});
}

TEST(AreaImport, SectionsLevelsAndChecks) {
  testsupport::TempDir dir;
  AreaRules rules;
  rules.ownVesselCode = kVessel;
  rules.ownCompany = 7;
  rules.isPartner = [](int own, int other) { return own == 7 && other == 42; };
  // A deep-sea file made for this vessel, read by an inshore coder: decoded at its own level.
  Put(dir.file("a.qm"), areafile::Compress(Content(MakeHeader(2, 0, 9, 1), 3)));
  auto o = Import(dir.file("a.qm"), rules);
  ASSERT_TRUE(o.read);
  ASSERT_EQ(o.sink.points.size(), 3u);
  EXPECT_NEAR(o.sink.points[0].lat, kLat, 0.001);
  // -3.25 comes back as 356.75, and remainder folds the difference of 360 to 0.
  EXPECT_NEAR(std::remainder(o.sink.points[0].lon - kLon, 360.0), 0.0, 0.001);  // 0..360 form
  EXPECT_FLOAT_EQ(o.sink.points[2].depth, 12.0f);
  ASSERT_EQ(o.sink.rh.size(), 1u);
  // Roughness and hardness travel in one number, roughness * 100000 + hardness. Here that is
  // 120000800, which a float holds exactly.
  EXPECT_FLOAT_EQ(o.sink.rh[0].depth, 1200.0f * 100000 + 800);
  // One stray cell, three depths and one rough cell; the two markers are not counted.
  EXPECT_EQ(o.counters.recordsRead, 5);
  EXPECT_EQ(o.sink.finished, 1);

  // The bar runs over the file's records, however well the file packs.
  Put(dir.file("many.qm"), areafile::Compress(Content(MakeHeader(2, 0, 9, 1), 2000)));
  EXPECT_EQ(Import(dir.file("many.qm"), rules).host.progressMax, 2004);

  // A partner's company file, and a data-sharing file of anyone: accepted.
  Put(dir.file("b.qm"), areafile::Compress(Content(MakeHeader(2, 1, 42, 2), 1)));
  EXPECT_TRUE(Import(dir.file("b.qm"), rules).read);
  rules.fleet = false;
  Put(dir.file("c.bd"), areafile::Compress(Content(MakeHeader(12, 0, 999, 2), 1)));
  EXPECT_TRUE(Import(dir.file("c.bd"), rules).read);

  // The converter sees the truncated roughness and the hardness.
  rules.convertRH = [](std::int16_t& r, std::int16_t& h) { std::swap(r, h); };
  o = Import(dir.file("c.bd"), rules);
  ASSERT_EQ(o.sink.rh.size(), 1u);
  EXPECT_FLOAT_EQ(o.sink.rh[0].depth, 800.0f * 100000 + 1200);
}
