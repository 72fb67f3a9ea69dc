// Gridwright's imports against the bare merges they end in: 1,000,000 XYZ points over 500,000
// cells, and an office-made fleet file of 1,000,000 cells, each imported into a fresh database;
// then the same cells merged straight through the data module (committed every 10000, as the
// import's lists are), each in a fresh database of its own, in the same run. Prints the times and
// the ratio import / bare merges (the goal is 1.5 at most).
//
//   bench_vessel_import [xyz-cells] [fleet-cells] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaFile.h"
#include "bench/vesseldata/VesselBench.h"
#include "platform/firebird/Firebird.h"
#include "platform/peano/PeanoCurve.h"

namespace fs = std::filesystem;

namespace {

using namespace vesselbench;

// Cell i of a grid of 0.001 degree steps (about 110 m: one deep-sea cell each), 1000 per row.
void GridPoint(int i, double& lat, double& lon) {
  lat = -40.0 - (i / 1000) * 0.001;
  lon = 170.0 + (i % 1000) * 0.001;
}

// The same cells written straight through the merge procedures, committed every 10000.
double BareMerges(const std::string& db, const std::vector<std::uint64_t>& codes) {
  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  dm.Connect();
  TPeanoDataBase coder(9);
  bool ok = false;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::int32_t cell = coder.SelectBlock(codes[i]);
    dm.WriteDepth(coder.DepthTable(), cell, 25, 2, kCompany, false, ok);
    if (!ok) throw std::runtime_error(dm.LastError());
    if ((i + 1) % 10000 == 0) dm.CommitUpdates();
  }
  dm.CommitUpdates();
  const double s = Seconds(t0);
  dm.Disconnect();
  return s;
}

void Report(const char* what, double import, double bare, std::int32_t written, std::size_t cells) {
  std::printf("%-34s import %7.2f s   bare merges %7.2f s   ratio %.2f   cells %d of %zu\n", what, import, bare,
              import / bare, written, cells);
}

}  // namespace

int main(int argc, char** argv) {
  const int xyzCells = argc > 1 ? std::atoi(argv[1]) : 500000;
  const int fleetCells = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const std::string folder = argc > 3 ? argv[3] : (fs::temp_directory_path() / "benthora-bench-vessel").string();
  fs::create_directories(folder);
  try {
    // XYZ: two points per cell, one after the other (the pending cell folds them).
    std::vector<std::uint64_t> codes;
    {
      std::ofstream out(folder + "/survey.xyz");
      char line[64];
      for (int i = 0; i < xyzCells; ++i) {
        double lat, lon;
        GridPoint(i, lat, lon);
        codes.push_back(CodeOf(lat, lon));
        for (int k = 0; k < 2; ++k) {
          std::snprintf(line, sizeof line, "%.4f %.4f %d\n", lon, lat, 24 + k);
          out << line;
        }
      }
    }
    std::int32_t written = 0;
    const double xyz = Import(FreshDatabase(folder + "/xyz.fdb"), gridwright::ImportType::XYZ, folder + "/survey.xyz", written);
    const double xyzBare = BareMerges(FreshDatabase(folder + "/xyz-bare.fdb"), codes);
    Report("XYZ, 2 points per cell", xyz, xyzBare, written, codes.size());

    // An office-made fleet file for this vessel: one record per cell.
    codes.clear();
    {
      areafile::Header h;
      h.vesselCode = kVessel;
      h.companyCode = areafile::CompanyCodeText(kCompany);
      h.mode = areafile::kModeDeepSea;
      areafile::Writer w(folder + "/qmexport.qm", h);
      w.BeginDepthSection();
      for (int i = 0; i < fleetCells; ++i) {
        double lat, lon;
        GridPoint(i, lat, lon);
        codes.push_back(CodeOf(lat, lon));
        w.Add({static_cast<std::int64_t>(codes.back()), 25.0f, 3});
      }
      w.Commit();
    }
    const double fleet = Import(FreshDatabase(folder + "/qm.fdb"), gridwright::ImportType::QMImport, folder + "/qmexport.qm", written);
    const double fleetBare = BareMerges(FreshDatabase(folder + "/qm-bare.fdb"), codes);
    Report("fleet file, 1 record per cell", fleet, fleetBare, written, codes.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_vessel_import: %s\n", e.what());
    return 1;
  }
  fs::remove_all(folder);
  benthora::fb::Shutdown();
  return 0;
}
