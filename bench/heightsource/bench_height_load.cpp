// The height source's load from a full sounding database: about two million fine cells under a
// 1024 x 1024 window of 40 m grid cells. Measures the bare reading of the window's rows (the
// loader's own range queries through the Firebird wrapper, nothing done with the rows) and the
// whole load from request to ready (reading, gridding, contours, shading); prints both, best
// of three each, and their ratio.
//
//   bench_height_load [cells per side] [database]      (default 1405: 1,974,025 cells)
//
// A named database that exists is used as it is (filling takes minutes); a named one that does
// not is filled and kept for the next run. Without a name a temporary one is filled and removed.
//
// Run the Release build pinned to one core (taskset -c 0): the embedded engine then shares it
// with the loader, as on a vessel's single-core computer.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CellFill.h"
#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/peano/Peano.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/peano/PeanoCurve.h"

namespace {

constexpr int kGrid = 1024;
constexpr int kKey = 1234;
constexpr double kLon = 5.0, kLat = 55.0;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The window's rows as the loader asks for them: the coverage of its equal-area box, each
// range read block by block. Returns the rows read.
size_t ReadRows(TB3DDataModule& dm, const TBQXBitmapHDS& hds) {
  double mx0, my0, mx1, my1, wx, sy, ex, ny;
  hds.GridCellToMercator(-kGrid / 2, -kGrid / 2 + 1, mx0, my0);
  hds.GridCellToMercator(kGrid / 2 - 1, kGrid / 2, mx1, my1);
  Mercator::MercatorToEqualAreaY(my0, mx0, wx, sy);
  Mercator::MercatorToEqualAreaY(my1, mx1, ex, ny);
  std::uint64_t mask = 0;
  std::array<std::uint64_t, 4> starts{};
  const int n = peano::coverage(wx, sy, ex, ny, mask, starts);
  TPeanoDataBase coder(TPeanoDataBase::kFineLevel);
  const int level = coder.Level();
  const std::uint64_t blockSpan = std::uint64_t{1} << (64 - level);
  benthora::fb::Query& q = dm.HDBathyQuery;
  size_t rows = 0;
  long long sink = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t start = starts[static_cast<size_t>(i)] & mask, last = start | ~mask;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;  // (from, range mask)
    if ((~mask) > blockSpan - 1) {
      for (std::uint64_t b = start >> (64 - level); b <= (last >> (64 - level)); ++b)
        parts.emplace_back(b << (64 - level), blockSpan - 1);
    } else {
      parts.emplace_back(start, ~mask);
    }
    for (const auto& [from, rangeMask] : parts) {
      const std::string sql = coder.BuildRangeQueries(rangeMask, from);
      if (q.Trans().Active()) q.Trans().Commit();
      q.SetSQL(sql);
      q.Trans().Start();
      try {
        q.Execute();
      } catch (const std::exception&) {
        q.Trans().Rollback();  // no table for that block
        continue;
      }
      for (; !q.Eof(); q.Next()) {
        sink += benthora::fb::ToInteger(q.Field(0)) + benthora::fb::ToInteger(q.Field(1));
        ++rows;
      }
      q.Close();
      q.Trans().Commit();
    }
  }
  if (sink == 42) std::printf(" ");
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1405;
  const bool named = argc > 2;
  const std::string folder =
      named ? std::filesystem::absolute(argv[2]).parent_path().string()
            : (std::filesystem::temp_directory_path() / ("benthora-height-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  const std::string path = named ? std::filesystem::absolute(argv[2]).string() : folder + "/height.fdb";
  const bool fill = !std::filesystem::exists(path);
  int rc = 0;
  try {
    if (fill) {
      TB3DDataModule::CreateDatabase(path);
      benthora::fb::Services(path).SetForcedWrites(false);
    }
    TB3DDataModule dm;
    dm.SetDatabaseName(path);
    dm.Connect();
    TBQXBitmapHDS hds(kGrid);
    hds.SetCellSize(40);
    hds.SetOrigin(kLon, kLat);
    hds.DataModule = &dm;
    hds.SetScrambleKey(kKey);
    THeightSourceSettings settings;
    settings.DataPath = folder;
    hds.SetSettings(settings);

    // A sloping bottom over the whole window, side x side positions spread evenly across it.
    auto t0 = std::chrono::steady_clock::now();
    if (fill) {
      std::vector<heightsource_testing::TCellValue> cells;
      cells.reserve(static_cast<size_t>(side) * side);
      double mx0, my0, mx1, my1;
      hds.GridCellToMercator(-kGrid / 2 + 1, -kGrid / 2 + 2, mx0, my0);
      hds.GridCellToMercator(kGrid / 2 - 2, kGrid / 2 - 1, mx1, my1);
      for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
          heightsource_testing::TCellValue c;
          c.mercX = mx0 + (mx1 - mx0) * i / (side - 1);
          c.mercY = my0 + (my1 - my0) * j / (side - 1);
          c.depth = 200 + (i * 7 + j * 3) % 1800;
          cells.push_back(c);
        }
      const size_t written = heightsource_testing::FillDepthCells(dm, cells, kKey);
      std::printf("filled %zu cells in %.1f s\n", written, Seconds(t0));
    }

    double bare = 1e30, full = 1e30;
    size_t rows = 0, points = 0;
    for (int round = 0; round < 3; ++round) {
      t0 = std::chrono::steady_clock::now();
      rows = ReadRows(dm, hds);
      bare = std::min(bare, Seconds(t0));

      // A new source each round, so every load reads the database again.
      TBQXBitmapHDS load(kGrid);
      load.SetCellSize(40);
      load.SetOrigin(kLon, kLat);
      load.DataModule = &dm;
      load.SetScrambleKey(kKey);
      load.SetSettings(settings);
      t0 = std::chrono::steady_clock::now();
      load.StartLoading(0, 0);
      load.WaitForLoader();
      load.WaitReady();
      full = std::min(full, Seconds(t0));
      if (load.State() != TBQXBitmapHDS::kStateReady || !load.LastError().empty()) {
        std::fprintf(stderr, "load failed: %s\n", load.LastError().c_str());
        rc = 1;
      }
      points = static_cast<size_t>(load.DepthCount());
    }
    std::printf("bare reading of the rows: %.3f s (%zu rows)\n", bare, rows);
    std::printf("full load, request to ready: %.3f s (%zu points)\n", full, points);
    std::printf("ratio full / bare: %.2f (goal <= 3); full load goal < 3 s\n", full / bare);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_height_load: %s\n", e.what());
    rc = 1;
  }
  if (!named) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  return rc;
}
