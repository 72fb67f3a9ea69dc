// Gridwright's imports into a real vessel database: each list merged and committed on its own,
// failed cells counted once per list, only written cells in the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Common/database/DbFixture.h"
#include "Common/exchange/AreaFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Tencrypt.h"
#include "platform/peano/PeanoCurve.h"
#include "vesseldata/core/VesselImport.h"

using namespace gridwright;

namespace {

constexpr int kCompany = 42;

// Keeps the messages for the tests to count and agrees to each question, so imports run through
// without a user.
struct Host : exchange::IImportHost {
  std::vector<std::string> shown;
  void Show(Kind, const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string&) override { return true; }
};

class VesselImportDb : public DbFixture {
 protected:
  // With a depth factor of 10 the cells hold tenths of a metre. The vessel code must equal the one
  // in a fleet file's header for that file to be accepted.
  TSettings Settings() {
    TSettings s;
    s.inshore = true;
    s.level = 15;
    s.depthFactor = 10;
    s.company = kCompany;
    s.vesselCode = std::string(32, 'V');
    return s;
  }
  // Binary mode keeps line ends as written, and the temporary stream is closed before the path is
  // returned.
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(tmp.File(name), std::ios::binary) << text;
    return tmp.File(name);
  }
  std::vector<std::string> Tables(const std::string& kind) {
    std::vector<std::string> out;
    // Firebird pads the names in its system tables with blanks, so these are cut off before a name
    // is used in a query.
    for (const auto& t : Rows("select rdb$relation_name from rdb$relations where rdb$relation_name starting '" + kind + "'"))
      out.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
    return out;
  }
  // "depth|count" of every cell of the inshore depth tables, unscrambled, sorted.
  std::vector<std::string> DepthCells() {
    std::vector<std::string> out;
    for (const auto& t : Tables("BATHI")) {
      for (const auto& row : Rows("select pcode, depth, icount from " + t + " order by pcode")) {
        // A row reads pcode|depth|count. The pcode is needed to unscramble the depth, and the
        // count is passed on as text.
        const auto a = row.find('|'), b = row.rfind('|');
        const int pcode = std::stoi(row.substr(0, a));
        const int depth = std::stoi(row.substr(a + 1, b - a - 1));
        out.push_back(std::to_string(Tencrypt::UnscrambleDepth(depth, kCompany, pcode)) + "|" + row.substr(b + 1));
      }
    }
    // Sorted as text, not by number, so 160|2 comes before 60|1 in the expected lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> RoughCells() {
    std::vector<std::string> out;
    for (const auto& t : Tables("ROUGHI"))
      for (const auto& row : Rows("select rough, hard from " + t)) out.push_back(row);
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(VesselImportDb, XYZAndRoxmapIntoTheDatabase) {
  Host host;
  ImportOptions o;
  o.type = ImportType::XYZ2;  // latitude first
  // Added to each depth: the two soundings at -41.5 give (10 + 20) / 2 + 1 = 16 m, stored as 160
  // with count 2, and 5 + 1 = 6 m is stored as 60.
  o.offset = 1;
  o.file = Write("a.xyz", "-41.5 174.25 10\n-41.5 174.25 20\n-41.6 174.25 5\n");
  ImportOutcome out = RunImport(o, Settings(), *dm, host);
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(out.totals.recordsRead, 3);
  // Three records were read but only two cells written, and the totals keep these apart.
  EXPECT_EQ(out.totals.depthPoints, 2);
  EXPECT_DOUBLE_EQ(out.totals.firstLat, -41.5);
  EXPECT_DOUBLE_EQ(out.totals.lastLat, -41.6);
  EXPECT_EQ(DepthCells(), (std::vector<std::string>{"160|2", "60|1"}));

  // Merged with what is there; the Roxmap file adds classification.
  o.type = ImportType::Rough;
  o.offset = 0;
  // Depths are negative in this file. The 16 m sounding joins the existing cell, where the mean
  // stays 160 and the count rises from 2 to 3; 8 m makes a new cell.
  o.file = Write("r.txt", "1 -41.5 174.25 -16 0.5 0\n2 -41.7 174.25 -8 0 0.64\n");
  out = RunImport(o, Settings(), *dm, host);
  EXPECT_EQ(out.totals.depthPoints, 2);
  EXPECT_EQ(out.totals.roughPoints, 2);
  // Both cells count for hardness and for roughness although each line has one 0, because a 0 from
  // the file is stored as 1.
  EXPECT_EQ(out.totals.hardPoints, 2);
  EXPECT_EQ(DepthCells(), (std::vector<std::string>{"160|3", "60|1", "80|1"}));
  EXPECT_EQ(RoughCells(), (std::vector<std::string>{"1|1000", "611|1"}));
}

TEST_F(VesselImportDb, FleetFileAndFailedCellsReportedOncePerList) {
  Host host;
  // A fleet file for this vessel: two depth cells and one classification cell.
  const std::string file = tmp.File("qmexport.qm");
  {
    areafile::Header h;
    h.vesselCode = std::string(32, 'V');
    h.companyCode = areafile::CompanyCodeText(kCompany);
    areafile::Writer w(file, h);
    // Builds a cell code as the import expects it: the position is projected to equal-area
    // coordinates and then turned into one number at level 47.
    auto code = [](double lat) {
      double x = 0, y = 0;
      Mercator::LatLongToEqualArea(174.25, lat, x, y);
      std::uint64_t c = 0;
      EXPECT_TRUE(peano::polar2pn(x, y, 47, c));
      return static_cast<std::int64_t>(c);
    };
    w.BeginDepthSection();
    w.Add({code(-41.5), 12.5f, 3});
    w.Add({code(-41.6), 30.0f, 1});
    w.BeginRoughSection();
    w.Add({code(-41.5), 400.0f, 900});
    // The file is finished here, and the writer goes out of scope before the import opens it.
    w.Commit();
  }
  ImportOptions o;
  o.type = ImportType::QMImport;
  o.file = file;
  o.offset = 0.5;
  ImportOutcome out = RunImport(o, Settings(), *dm, host);
  EXPECT_TRUE(host.shown.empty()) << host.shown.front();
  EXPECT_EQ(out.totals.recordsRead, 3);
  EXPECT_EQ(out.totals.depthPoints, 2);
  EXPECT_EQ(out.totals.roughPoints, 1);
  EXPECT_EQ(out.totals.hardPoints, 1);
  // Half a metre is added: 12.5 becomes 130 and 30.0 becomes 305. The first cell has count 1
  // although its record says 3, since an imported record counts as one sounding.
  EXPECT_EQ(DepthCells(), (std::vector<std::string>{"130|1", "305|1"}));

  // Every write into the table now fails: one message for the list, nothing counted.
  const std::string table = dm->LastDepthTable();
  Exec("create exception gw_test_failure 'refused by the test'");
  // Makes the database itself refuse each insert or update in this table, so the import meets a
  // real error on every cell.
  Exec("create trigger gw_test_trig for " + table + " before insert or update as begin exception gw_test_failure; end");
  dm = NewModule();
  // Two positions close together but in different cells of the blocked table, so two writes fail
  // within one list.
  o.file = Write("b.xyz", "174.25 -41.5 10\n174.25 -41.5001 20\n");
  o.type = ImportType::XYZ;
  out = RunImport(o, Settings(), *dm, host);
  // Cells that were refused must not appear in the summary, and the two failures share one message
  // that gives their number.
  EXPECT_EQ(out.totals.depthPoints, 0);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_NE(host.shown[0].find("Update failed - "), std::string::npos) << host.shown[0];
  EXPECT_NE(host.shown[0].find("2 cells of this list were not written."), std::string::npos) << host.shown[0];
  // The cells from the fleet file are unchanged, so the failed list left nothing behind.
  EXPECT_EQ(DepthCells(), (std::vector<std::string>{"130|1", "305|1"}));
}
