// An office-made fleet file imported by Gridwright with its cells in cell order (as an export
// writes them) and the same cells in random order, each into a fresh database, best of `rounds`
// each, taken in turns. Prints both times and the ratio random / sorted, and checks that the two
// databases hold the same cells.
//
//   bench_area_order [cells (500000)] [rounds (2)] [grid step in degrees (0.01)] [folder]
//
// The cells lie on a grid of 1000 columns; the default step spreads them over some 5 x 10 degrees
// (deep-sea cells of one block, so one depth table: random order costs by hopping along its
// index). The number of depth tables is printed. Runs in about a minute:
//
//   bench/vesseldata/bench_area_order
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/peano/PeanoCurve.h"
#include "vesseldata/core/VesselImport.h"

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

constexpr int kCompany = 1234;
const std::string kVessel(32, 'V');

struct QuietHost : exchange::IImportHost {
  void Show(Kind, const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  bool Ask(const std::string&) override { return true; }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string FreshDatabase(const std::string& path) {
  fs::remove(path);
  TB3DDataModule::CreateDatabase(path);
  fb::Services(path).SetForcedWrites(false);
  return path;
}

// Deep-sea cells (level 9, about 110 m) on a grid of `step` degrees, 1000 to a row.
std::uint64_t CodeOf(int i, double step) {
  const double lat = -40.0 - (i / 1000) * step, lon = 170.0 + (i % 1000) * step;
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(lon, lat, x, y);
  std::uint64_t code = 0;
  if (!peano::polar2pn(x, y, 9 + 32, code)) std::abort();
  return code;
}

void WriteFleetFile(const std::string& path, const std::vector<std::uint64_t>& codes) {
  areafile::Header h;
  h.vesselCode = kVessel;
  h.companyCode = areafile::CompanyCodeText(kCompany);
  h.mode = areafile::kModeDeepSea;
  areafile::Writer w(path, h);
  w.BeginDepthSection();
  for (std::size_t i = 0; i < codes.size(); ++i)  // a cell's depth goes with it, whatever the order
    w.Add({static_cast<std::int64_t>(codes[i]), 20.0f + static_cast<float>(codes[i] % 50), 3});
  w.Commit();
}

double Import(const std::string& db, const std::string& file, std::int32_t& written) {
  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  dm.Connect();
  gridwright::TSettings s;
  s.level = 9;
  s.company = kCompany;
  s.vesselCode = kVessel;
  gridwright::ImportOptions o;
  o.type = gridwright::ImportType::QMImport;
  o.file = file;
  QuietHost host;
  const auto t0 = std::chrono::steady_clock::now();
  const auto out = gridwright::RunImport(o, s, dm, host);
  const double seconds = Seconds(t0);
  written = out.totals.depthPoints;
  dm.Disconnect();
  return seconds;
}

// Every depth table's cells and values, in table and cell order.
std::vector<std::string> Contents(const std::string& db) {
  fb::Attachment att;
  att.Open(db);
  std::vector<std::string> out;
  for (const std::string& table : att.UserTables()) {
    if (table.rfind("BATH", 0) != 0) continue;
    fb::Transaction tr(att);
    fb::Query q(tr);
    q.SetSQL("SELECT PCODE, DEPTH, ICOUNT FROM " + table + " ORDER BY PCODE");
    tr.Start();
    for (q.Execute(); !q.Eof(); q.Next())
      out.push_back(table + " " + q.AsString(0) + " " + q.AsString(1) + " " + q.AsString(2));
    tr.Commit();
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int cells = argc > 1 ? std::atoi(argv[1]) : 500000;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 2);
  const double step = argc > 3 ? std::atof(argv[3]) : 0.01;
  const std::string folder = argc > 4 ? argv[4] : (fs::temp_directory_path() / "benthora-bench-area-order").string();
  fs::create_directories(folder);
  try {
    std::vector<std::uint64_t> codes;
    for (int i = 0; i < cells; ++i) codes.push_back(CodeOf(i, step));
    std::sort(codes.begin(), codes.end());
    WriteFleetFile(folder + "/sorted.qm", codes);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
    WriteFleetFile(folder + "/random.qm", codes);

    double sorted = 1e30, random = 1e30;
    std::int32_t sortedCells = 0, randomCells = 0;
    for (int r = 0; r < rounds; ++r) {
      sorted = std::min(sorted, Import(FreshDatabase(folder + "/sorted.fdb"), folder + "/sorted.qm", sortedCells));
      random = std::min(random, Import(FreshDatabase(folder + "/random.fdb"), folder + "/random.qm", randomCells));
      std::printf("round %d done\n", r + 1);
      std::fflush(stdout);
    }
    const auto contents = Contents(folder + "/sorted.fdb");
    const bool same = contents == Contents(folder + "/random.fdb");
    std::set<std::string> tables;
    for (const auto& row : contents) tables.insert(row.substr(0, row.find(' ')));
    std::printf("fleet file of %d cells: cell order %.2f s (%d cells), random order %.2f s (%d cells), ratio %.2f; "
                "%zu depth tables; databases %s\n",
                cells, sorted, sortedCells, random, randomCells, random / sorted, tables.size(), same ? "equal" : "DIFFER");
    if (!same) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_area_order: %s\n", e.what());
    return 1;
  }
  fs::remove_all(folder);
  fb::Shutdown();
  return 0;
}
