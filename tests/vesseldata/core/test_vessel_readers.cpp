// Gridwright's readers and its pipeline without a database: a recording cell sink stands for the
// merge procedures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/AreaImport.h"
#include "Common/exchange/PlotterFormats.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "platform/peano/PeanoCurve.h"
#include "support/FirebirdTestSupport.h"
#include "vesseldata/core/VesselImport.h"

using namespace gridwright;
using exchange::IImportHost;

namespace {

// Shown texts and questions land in one list, questions marked with a leading "?". An empty list
// therefore proves that neither was raised.
struct FakeHost : IImportHost {
  std::vector<std::string> shown;
  bool answer = true;
  int stopAfter = -1;  // StopRequested answers true from this call on
  int stopCalls = 0;
  void Show(Kind, const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string& text) override {
    shown.push_back("?" + text);
    return answer;
  }
  // A negative stopAfter ends the test before stopCalls is touched. With 20, the calls numbered 0
  // to 19 answer false and the 21st answers true.
  bool StopRequested() override { return stopAfter >= 0 && stopCalls++ >= stopAfter; }
};

// Serves both kinds of point: a depth goes in a with b left 0, while an RH point has roughness in
// a and hardness in b.
struct Point {
  double lat, lon;
  float a, b;
};

// Both Finish calls raise the same counter, so a complete import that closes each section once
// leaves it at 2.
struct RecordingPoints : exchange::IPointSink {
  std::vector<Point> depths, rh;
  int finished = 0;
  void StartNewDepthCell() override {}
  void AddDepthPoint(double lat, double lon, float depth) override { depths.push_back({lat, lon, depth, 0}); }
  void FinishDepth() override { ++finished; }
  void AddRHPoint(double lat, double lon, float r, float h) override { rh.push_back({lat, lon, r, h}); }
  void FinishRH() override { ++finished; }
};

struct DepthWrite {
  std::uint64_t code;
  int count, stored;
  bool insertOnly;
};
struct RHWrite {
  std::int16_t rough, hard;
  int umode, utype;
};
// WriteRH drops the cell code, so tests can tell RH cells apart only by their values and the order
// of writing.
struct RecordingCells : exchange::CellSink {
  std::vector<DepthWrite> depths;
  std::vector<RHWrite> rh;
  int lists = 0;
  void WriteDepth(std::uint64_t code, int count, int stored, bool insertOnly) override {
    depths.push_back({code, count, stored, insertOnly});
  }
  void WriteRH(std::uint64_t, std::int16_t r, std::int16_t h, int umode, int utype) override {
    rh.push_back({r, h, umode, utype});
  }
  void ListWritten() override { ++lists; }
};

// Binary mode keeps "\r\n" and "\n" exactly as given. The temporary stream closes at the end of
// its statement, so the file is complete before its path is returned.
std::string Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The projection takes longitude first, the reverse of this helper's own parameters. The curve
// wants the level plus 32, so level 15 asks for 47.
std::int64_t CodeAt(double lat, double lon, int level) {
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(lon, lat, x, y);
  std::uint64_t code = 0;
  EXPECT_TRUE(peano::polar2pn(x, y, level + 32, code));
  return static_cast<std::int64_t>(code);
}

}  // namespace

TEST(Roxmap, ReadingsBecomeClassificationValues) {
  // The table covers the edges: below zero gives 0, zero and tiny readings give at least 1, and
  // large ones stop at 10000. In between the value grows with the square: from 0.5 to 2.0 is four
  // times the reading, and 611 to 9768 is about sixteen times the value.
  struct Case {
    double reading;
    int value;
  } cases[] = {{-0.5, 0}, {0.0, 1}, {0.01, 1}, {0.5, 611}, {0.64, 1000}, {2.0, 9768}, {2.1, 10000}, {50.0, 10000}};
  for (const Case& c : cases) EXPECT_EQ(RoxmapValue(c.reading), c.value) << c.reading;
}

TEST(Roxmap, LinesKindsAndBounds) {
  benthora::testing::TempFolder tmp;
  const std::string file = Write(tmp.File("database.txt"),
                                 "1 -41.50 174.25 -12.5 0 0.5\n"       // roughness 0 gives 1
                                 "2 -41.51 174.26 -20.0 0.5 0.5\r\n"
                                 "3 -41.52 174.27 5.0 0.5 0\n"         // depth -5: no sounding, RH kept
                                 "12:00:01 -41.53 174.28 -30 0.5 0.5\n"  // a time as word 1
                                 "4 -95.0 174.28 -30 0.5 0.5\n"        // latitude out of range
                                 "5 -41.54 x -30 0.5 0.5\n"            // a letter: rejected
                                 "6 -41.55 174.30 -30 0.5\n");         // too few words
  FakeHost host;
  RecordingPoints points;
  exchange::ImportCounters counters;
  RoxmapRules rules;
  // The offset is added after the sign is turned, so a file depth of -20.0 becomes 20 + 1 = 21.
  rules.depthOffset = 1;
  ASSERT_TRUE(ImportRoxmap(file, rules, points, host, counters));
  EXPECT_TRUE(host.shown.empty());
  // Rejected lines are counted as read too: four lines give data and three do not.
  EXPECT_EQ(counters.recordsRead, 7);
  ASSERT_EQ(points.depths.size(), 3u);
  EXPECT_FLOAT_EQ(points.depths[0].a, 13.5f);  // -(-12.5) + 1
  EXPECT_FLOAT_EQ(points.depths[1].a, 21.0f);
  // This is the line whose first word is a time, -(-30) + 1. The third line gave no sounding, so
  // depths and RH points no longer share an index from here on.
  EXPECT_FLOAT_EQ(points.depths[2].a, 31.0f);
  ASSERT_EQ(points.rh.size(), 4u);
  EXPECT_EQ(points.rh[0].a, 1.0f);    // roughness 0 -> 1
  EXPECT_EQ(points.rh[0].b, 611.0f);
  // The zero hardness of the third line becomes 1, just as a zero roughness does.
  EXPECT_EQ(points.rh[2].b, 1.0f);
  EXPECT_DOUBLE_EQ(counters.first->lat, -41.50);
  // The last position comes from the fourth line, since the three after it are rejected and must
  // not move it.
  EXPECT_DOUBLE_EQ(counters.last->lat, -41.53);
  EXPECT_EQ(points.finished, 2);

  // Neither roughness nor hardness ticked: only depths.
  RecordingPoints depthOnly;
  exchange::ImportCounters c2;
  rules.importRoughness = rules.importHardness = false;
  ASSERT_TRUE(ImportRoxmap(file, rules, depthOnly, host, c2));
  EXPECT_EQ(depthOnly.depths.size(), 3u);
  EXPECT_TRUE(depthOnly.rh.empty());

  // A first line with a letter is the wrong format; a missing file is named.
  const std::string bad = Write(tmp.File("bad.txt"), "Time Lat Lon Depth R H\n1 -41 174 -10 0.5 0.5\n");
  // The second line of this file is valid by itself. The letters in the first line must refuse the
  // whole file, whereas a letter further down costs only its own line, so this sink has to stay
  // empty.
  RecordingPoints none;
  EXPECT_FALSE(ImportRoxmap(bad, rules, none, host, c2));
  EXPECT_EQ(host.shown.back(), exchange::kFormatMessage);
  EXPECT_FALSE(ImportRoxmap(tmp.File("gone.txt"), rules, none, host, c2));
  EXPECT_EQ(host.shown.back(), "Missing import file " + tmp.File("gone.txt"));
  EXPECT_TRUE(none.depths.empty());
}

// XYZ through the vessel's rules into the pipeline and the shared core.
TEST(VesselPipeline, XYZPointsAveragedPerCell) {
  benthora::testing::TempFolder tmp;
  // The words run longitude, latitude, depth. The third and fourth lines share a cell, and the
  // last line returns to it after other cells have come between.
  const std::string file = Write(tmp.File("a.xyz"),
                                 "# survey\n"
                                 "\n"
                                 "174.25 -41.5 10\n"
                                 "174.25 -41.5 20\n"   // same cell: mean 15, count 2
                                 "174.30 -41.5 3269.9\n"
                                 "174.35 -41.5 3270.0\n"  // stored 32700: not written
                                 "174.25 -41.5 30\n");  // the first cell again: merged in the list
  FakeHost host;
  RecordingCells cells;
  // Level 15 stores depths in tenths of a metre, so 3269.9 becomes 32699 and is still written,
  // while 32700 is not.
  exchange::ImportCore core(cells, 15, exchange::UpdateOption::Merge);
  exchange::ImportCounters counters;
  TVesselPipeline pipeline(core, host, counters);
  exchange::TextRules rules;
  rules.vesselXYZ = true;
  ASSERT_TRUE(exchange::ImportTextFile(exchange::TextFormat::XYZ, file, rules, pipeline, host, counters));
  core.Finish();
  // The comment line and the blank line are not records. The sounding that is too deep to store
  // still counts as one.
  EXPECT_EQ(counters.recordsRead, 5);
  ASSERT_EQ(cells.depths.size(), 2u);
  // Most recent first: the revisited cell moved to the front with (2 x 15 + 30) / 3.
  EXPECT_EQ(cells.depths[0].stored, 200);
  // The count is the sum of both visits, 2 + 1, and it weights the mean: (30 + 30) / 3 = 20 m,
  // stored as 200 tenths.
  EXPECT_EQ(cells.depths[0].count, 3);
  EXPECT_EQ(cells.depths[1].stored, 32699);
}

TEST(VesselPipeline, UpdateModesAndTheVesselsRHRule) {
  // Each option reaches the sink in two forms: depth writes carry it in the count (-1 for Replace)
  // and the insertOnly flag, RH writes in umode.
  struct Case {
    exchange::UpdateOption option;
    int count, umode;
    bool insertOnly;
  } cases[] = {{exchange::UpdateOption::Merge, 1, 0, false},
               {exchange::UpdateOption::Replace, -1, 1, false},
               {exchange::UpdateOption::InsertOnly, 1, 2, true}};
  for (const Case& c : cases) {
    RecordingCells cells;
    exchange::ImportCore core(cells, 9, c.option);
    core.SetKeepHighRH(true);
    // Points go straight into the core here, with no pipeline to average them, so each call stands
    // for a finished cell. The RH latitudes lie a tenth of a degree apart to give three separate
    // cells.
    core.AddDepthPoint(-41.5, 174.25, 12.5);
    core.AddRHPoint(-41.5, 174.25, 12000, 0);  // above 10000: kept as 10000 on the vessel
    core.AddRHPoint(-41.6, 174.25, 0, 300);
    core.AddRHPoint(-41.7, 174.25, 200, 300);
    // The cells come out newest first, so the core must hold them until it is told to finish.
    core.Finish();
    ASSERT_EQ(cells.depths.size(), 1u);
    EXPECT_EQ(cells.depths[0].stored, 12);  // deep sea: whole metres, half to even
    EXPECT_EQ(cells.depths[0].count, c.count);
    EXPECT_EQ(cells.depths[0].insertOnly, c.insertOnly);
    ASSERT_EQ(cells.rh.size(), 3u);
    // Most recent first.
    EXPECT_EQ(cells.rh[2].rough, 10000);
    // A zero on one side means that side was not measured: 12000 with 0 updates roughness alone, 0
    // with 300 hardness alone, and 200 with 300 both.
    EXPECT_EQ(cells.rh[2].utype, 1);  // roughness only
    EXPECT_EQ(cells.rh[1].utype, 2);  // hardness only
    EXPECT_EQ(cells.rh[0].utype, 0);
    for (const RHWrite& w : cells.rh) EXPECT_EQ(w.umode, c.umode);
  }
}

TEST(VesselPipeline, StopKeepsWhatWasRead) {
  benthora::testing::TempFolder tmp;
  std::string text;
  // Longitudes run from 174.100 to 174.149, giving every line a cell of its own, so cells written
  // can be compared directly with records read.
  for (int i = 0; i < 50; ++i) text += "174." + std::to_string(100 + i) + " -41.5 10\n";
  const std::string file = Write(tmp.File("a.xyz"), text);
  FakeHost host;
  host.stopAfter = 20;
  RecordingCells cells;
  exchange::ImportCore core(cells, 15, exchange::UpdateOption::Merge);
  exchange::ImportCounters counters;
  TVesselPipeline pipeline(core, host, counters);
  exchange::TextRules rules;
  rules.vesselXYZ = true;
  // A stop is not a failure: the import still returns true. The core is not finished by hand in
  // this test, so the cells must reach the recorder through the import itself.
  ASSERT_TRUE(exchange::ImportTextFile(exchange::TextFormat::XYZ, file, rules, pipeline, host, counters));
  EXPECT_GT(counters.recordsRead, 0);
  // Only a range is checked, because how often the reader asks the host about stopping is not part
  // of the promise.
  EXPECT_LT(counters.recordsRead, 50);
  // Every point read is written, the pending one too.
  EXPECT_EQ(static_cast<int>(cells.depths.size()), counters.recordsRead);
}

// The fleet and data-sharing files' checks as the vessel makes them, in their order.
TEST(VesselAreaFiles, HeaderChecks) {
  benthora::testing::TempFolder tmp;
  const std::string own(32, 'V');
  const std::string other(32, 'W');
  // Each refusal case is chosen so that one check decides. A fleet file for all vessels is judged
  // by company, one for a single vessel by its code alone: company 99 passes with this vessel's
  // code, and company 42 does not help another's. Data-sharing files pass with any of the codes
  // and companies tried.
  struct Case {
    const char* what;
    bool fleet;  // importing as a fleet file
    std::uint8_t origin, type;
    std::string vessel;
    int company;
    std::string message;  // "" imported
  } cases[] = {
      {"a vessel's file for the office", true, areafile::kOriginVessel, 2, own, 42, exchange::kOnlyQuaymaster},
      {"a vessel's data-sharing file", false, areafile::kOriginVessel, 12, own, 7, ""},
      {"old format", true, areafile::kOriginOneVessel, 1, own, 42, exchange::kOldAreaFile},
      {"fleet file read as data-sharing", false, areafile::kOriginOneVessel, 2, own, 42, exchange::kNotDataSharing},
      {"data-sharing read as fleet", true, areafile::kOriginAllVessels, 12, own, 42, exchange::kNotFleet},
      {"all vessels, other company", true, areafile::kOriginAllVessels, 2, areafile::AllVesselsCode(), 43, exchange::kOtherCompany},
      {"all vessels, own company", true, areafile::kOriginAllVessels, 2, areafile::AllVesselsCode(), 42, ""},
      {"this vessel", true, areafile::kOriginOneVessel, 2, own, 99, ""},
      {"another vessel", true, areafile::kOriginOneVessel, 2, other, 42, exchange::kOtherVessel},
      {"data-sharing of another company", false, areafile::kOriginOneVessel, 12, other, 43, ""},
  };
  for (const Case& c : cases) {
    const std::string file = tmp.File("area.qm");
    {
      // The header must be filled before the writer takes it. The inner block ends the writer
      // before the same file is opened for reading, and each case writes the file anew.
      areafile::Header h;
      h.vesselCode = c.vessel;
      h.companyCode = areafile::CompanyCodeText(c.company);
      h.mode = areafile::kModeInshore;
      h.origin = c.origin;
      h.type = c.type;
      areafile::Writer w(file, h);
      w.BeginDepthSection();
      w.Add({CodeAt(-41.5, 174.25, 15), 12.5f, 1});
      w.Commit();
    }
    exchange::AreaRules rules;
    rules.fleet = c.fleet;
    rules.refuseVesselMade = true;
    rules.ownVesselCode = own;
    rules.ownCompany = 42;
    FakeHost host;
    RecordingPoints points;
    exchange::ImportCounters counters;
    // The level has to match the one used in CodeAt and the inshore mode in the header, or the
    // code would decode to another place.
    TPeanoDataBase coder(15);
    const bool read = exchange::ImportAreaFile(file, rules, coder, points, host, counters);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << c.what;
      ASSERT_EQ(points.depths.size(), 1u) << c.what;  // a single record imports that record
      EXPECT_FLOAT_EQ(points.depths[0].a, 12.5f);
      // The file holds a cell code and no coordinates, so the latitude returns only to within the
      // cell's size.
      EXPECT_NEAR(points.depths[0].lat, -41.5, 1e-4);
    } else {
      EXPECT_FALSE(read) << c.what;
      // A refusal has to come before any record is passed on, so nothing of a refused file reaches
      // the database.
      EXPECT_TRUE(points.depths.empty()) << c.what;
      ASSERT_FALSE(host.shown.empty()) << c.what;
      EXPECT_EQ(host.shown.back(), c.message) << c.what;
    }
  }
}
