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

#include "Common/exchange/AreaFile.h"
#include "bench/vesseldata/VesselBench.h"
#include "platform/firebird/Firebird.h"

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

using namespace vesselbench;

// Deep-sea cells (level 9, about 110 m) on a grid of `step` degrees, 1000 to a row.
std::uint64_t GridCode(int i, double step) {
  return CodeOf(-40.0 - (i / 1000) * step, 170.0 + (i % 1000) * step);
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
    for (int i = 0; i < cells; ++i) codes.push_back(GridCode(i, step));
    std::sort(codes.begin(), codes.end());
    WriteFleetFile(folder + "/sorted.qm", codes);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
    WriteFleetFile(folder + "/random.qm", codes);

    double sorted = 1e30, random = 1e30;
    std::int32_t sortedCells = 0, randomCells = 0;
    for (int r = 0; r < rounds; ++r) {
      sorted = std::min(sorted, Import(FreshDatabase(folder + "/sorted.fdb"), gridwright::ImportType::QMImport, folder + "/sorted.qm", sortedCells));
      random = std::min(random, Import(FreshDatabase(folder + "/random.fdb"), gridwright::ImportType::QMImport, folder + "/random.qm", randomCells));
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
