// The import's averaging core against the merges it saves: soundings in survey order (a boat
// running lines across an area, several soundings per cell) go through ImportCore into a fresh
// database; the same cells, already averaged, are merged by WriteDepth in batches of 10000 into a
// second fresh database; and a bare INSERT of them into a third. All in one run, best of `rounds`.
//
//   bench_import [soundings, default 5000000] [cells, default 1000000] [rounds, default 1] [folder]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/ImportCore.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/peano/PeanoCurve.h"

namespace fs = std::filesystem;

namespace {

// The core, the database sink and the coder that sorts cells into tables all take this level; they
// must agree for the runs to address the same cells.
constexpr int kLevel = 15;
// Equals 40,000,000 / 2^24. Survey uses it as the step between neighbouring columns and between
// lines.
constexpr double kSide = 2.384185791015625;  // metres, one inshore cell
constexpr int kKey = 1234;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Sounding {
  double lat, lon, depth;
};

// Lines of `width` cells, run back and forth, `per` soundings in each cell along the line.
std::vector<Sounding> Survey(long soundings, long cells) {
  const long width = std::max(1L, static_cast<long>(std::sqrt(static_cast<double>(cells))));
  const long rows = std::max(1L, cells / width);
  // The divisions round down and the floor of 1 keeps the divisors above zero. The defaults give
  // 1000 columns, 1000 lines and 5 soundings a cell; 10 soundings over 7 cells give 2 x 3 x 1 = 6.
  const long per = std::max(1L, soundings / (width * rows));
  double x0 = 0, y0 = 0;
  Mercator::LatLongToEqualArea(5.0, 55.0, x0, y0);
  // Moves the start to the middle of its square, so the offsets along the line spread evenly to
  // both sides: 10.0 becomes 4.5 x 2.384 = 10.73.
  x0 = (std::floor(x0 / kSide) + 0.5) * kSide;
  y0 = (std::floor(y0 / kSide) + 0.5) * kSide;
  std::vector<Sounding> out;
  out.reserve(static_cast<size_t>(rows * width * per));
  for (long r = 0; r < rows; ++r)
    for (long c = 0; c < width; ++c) {
      const long col = r % 2 ? width - 1 - c : c;
      for (long k = 0; k < per; ++k) {
        // The offset stays below half a side for whatever `per` is. With 5 soundings, k - 2 runs
        // from -2 to 2 in steps of a sixth of a side, so at most 0.79 m from the middle.
        const double x = x0 + col * kSide + (k - (per - 1) / 2.0) * kSide / (per + 1);
        const double y = y0 + r * kSide;
        Sounding s{};
        Mercator::EqualAreaToLatLong(y, x, s.lat, s.lon);
        // Depths follow from the position alone, between 20.00 and 28.99, so repeated runs get
        // identical input: r = 1, col = 2, k = 3 gives 20.36.
        s.depth = 20.0 + 0.01 * static_cast<double>((r * 7 + col * 13 + k) % 900);
        out.push_back(s);
      }
    }
  return out;
}

// Returns a connected, empty database owned by the caller. The path is reused every round, so the
// file of the round before is deleted first; its module must be gone by then, which the block
// scopes in main ensure.
std::unique_ptr<TB3DDataModule> FreshDatabase(const std::string& path) {
  fs::remove(path);
  TB3DDataModule::CreateDatabase(path);
  benthora::fb::Services(path).SetForcedWrites(false);
  auto dm = std::make_unique<TB3DDataModule>();
  dm->SetDatabaseName(path);
  dm->Connect();
  return dm;
}

// Collects the cells the core writes, for the other two runs.
struct Cell {
  uint64_t code;
  int count, depth;
};
// Stands in for the database, so the core can be timed without one while its output is kept.
// Roughness and hardness writes are ignored because the survey adds only depth points.
struct CollectingSink : exchange::CellSink {
  std::vector<Cell> cells;
  void WriteDepth(uint64_t code, int count, int depth, bool) override { cells.push_back({code, count, depth}); }
  void WriteRH(uint64_t, int16_t, int16_t, int, int) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 5000000;
  const long cells = argc > 2 ? std::atol(argv[2]) : 1000000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  // Without a folder argument the bench makes its own, named by process id, and may delete it
  // whole; a folder that was passed in loses just the three databases.
  const bool own = argc <= 4;
  const fs::path folder = own ? fs::temp_directory_path() / ("bench-import-" + std::to_string(getpid())) : fs::path(argv[4]);
  fs::create_directories(folder);
  // Only what the bench made goes afterwards.
  auto cleanUp = [&] {
    if (own) {
      fs::remove_all(folder);
    } else {
      for (const char* f : {"core.fdb", "merges.fdb", "insert.fdb"}) fs::remove(folder / f);
    }
  };
  try {
    const auto survey = Survey(n, cells);
    CollectingSink collect;
    double averaging = 0;
    {
      const auto t0 = std::chrono::steady_clock::now();
      exchange::ImportCore core(collect, kLevel, exchange::UpdateOption::Merge);
      for (const auto& s : survey) core.AddDepthPoint(s.lat, s.lon, s.depth);
      // Finish belongs inside the timing and must come before collect.cells is read, since the
      // other runs take their input from there.
      core.Finish();
      averaging = Seconds(t0);
    }
    std::map<std::string, std::vector<std::pair<int, Cell>>> byTable;
    {
      TPeanoDataBase coder(kLevel);
      for (const Cell& c : collect.cells) {
        const int32_t cell = coder.SelectBlock(c.code);
        // DepthTable takes no argument: it answers for the block that SelectBlock has just set, so
        // the order of the two calls matters. Grouping by table lets the later runs handle one
        // table at a time.
        byTable[coder.DepthTable()].push_back({cell, c});
      }
    }
    std::printf("%zu soundings, %zu cells written by the core, %zu tables\n", survey.size(), collect.cells.size(),
                byTable.size());

    double bestCore = 1e30, bestMerge = 1e30, bestInsert = 1e30;
    for (int round = 0; round < rounds; ++round) {
      {  // the core into a fresh database, one transaction
        auto dm = FreshDatabase((folder / "core.fdb").string());
        exchange::DatabaseCellSink sink(*dm, kLevel, kKey);
        exchange::ImportCore core(sink, kLevel, exchange::UpdateOption::Merge);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string why = exchange::RunInOneTransaction(*dm, core, [&] {
          for (const auto& s : survey) core.AddDepthPoint(s.lat, s.lon, s.depth);
        });
        // An empty string means success; otherwise it holds the reason, and the bench stops before
        // a failed run can count as the best time.
        if (!why.empty()) throw std::runtime_error(why);
        bestCore = std::min(bestCore, Seconds(t0));
        // In a fresh database every cell must count as added, in the same number as in the run
        // without a database; otherwise the times would compare different work.
        if (core.Counters().depthAdded != static_cast<int32_t>(collect.cells.size()))
          throw std::runtime_error("the core wrote another number of cells");
      }
      {  // the same cells merged in batches of 10000
        auto dm = FreshDatabase((folder / "merges.fdb").string());
        for (const auto& [table, list] : byTable) dm->EnsureDepthTable(table);
        // The tables are created and committed before the clock starts, so the time covers the
        // cell writes alone.
        dm->CommitUpdates();
        const auto t0 = std::chrono::steady_clock::now();
        int done = 0;
        bool ok = false;
        for (const auto& [table, list] : byTable)
          for (const auto& [cell, c] : list) {
            dm->WriteDepth(table, cell, c.depth, c.count, kKey, false, ok);
            if (!ok) throw std::runtime_error(dm->LastError());
            if (++done % 10000 == 0) dm->UpdateTransaction.Commit();
          }
        // The count runs on across tables. With 1,000,000 cells the hundredth commit in the loop
        // ends the work and nothing is open here; with 1,000,005 the last five are committed here.
        if (dm->UpdateTransaction.Active()) dm->UpdateTransaction.Commit();
        bestMerge = std::min(bestMerge, Seconds(t0));
      }
      {  // a bare INSERT of them
        auto dm = FreshDatabase((folder / "insert.fdb").string());
        for (const auto& [table, list] : byTable) dm->EnsureDepthTable(table);
        dm->CommitUpdates();
        // The module is needed only to create the tables; the inserts then go through a plain
        // attachment of their own.
        dm->Disconnect();
        benthora::fb::Attachment db;
        db.Open((folder / "insert.fdb").string());
        benthora::fb::Transaction tr(db);
        benthora::fb::Query q(tr);
        const auto t0 = std::chrono::steady_clock::now();
        tr.Start();
        for (const auto& [table, list] : byTable) {
          // A table name cannot be a statement parameter, so the SQL is set once per table and
          // only the values change per row.
          q.SetSQL("insert into " + table + " (pcode, depth, icount) values (?, ?, ?)");
          for (const auto& [cell, c] : list) {
            // The depth goes in just as the core delivered it, with no key applied.
            q.SetParams({cell, c.depth, c.count});
            q.Execute();
          }
        }
        tr.Commit();
        bestInsert = std::min(bestInsert, Seconds(t0));
      }
    }
    std::printf("core (5 soundings a cell, averaged, merged): %.2f s, %.0f soundings/s\n", bestCore, n / bestCore);
    // The averaging was timed once, before the rounds, so it is a single measurement beside the
    // best times.
    std::printf("  of it the averaging alone (no database):  %.2f s\n", averaging);
    std::printf("WriteDepth merges in batches of 10000:       %.2f s, %.0f cells/s\n", bestMerge,
                collect.cells.size() / bestMerge);
    std::printf("bare INSERT:                                 %.2f s\n", bestInsert);
    std::printf("core / merges: %.2fx (goal 1.5x); merges / insert: %.2fx\n", bestCore / bestMerge,
                bestMerge / bestInsert);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_import: %s\n", e.what());
    // The databases were closed as their blocks unwound, so their files can be deleted now.
    cleanUp();
    return 1;
  }
  cleanUp();
  return 0;
}
