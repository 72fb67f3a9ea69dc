// Merges N random cells through the merge procedures of the sounding database, in batches from
// this program on the embedded engine, and the same merges inside the engine with one EXECUTE
// BLOCK; prints both rates and their ratio.
//
//   bench_cell_merges [N] [batch] [forced-writes 0|1] [folder]
//
// Forced writes are off by default: with them on, every commit waits for the disk to confirm
// each page written, and the figures measure the disk rather than the merges.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "platform/firebird/FirebirdRoot.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int batch = argc > 2 ? std::atoi(argv[2]) : 1000;
  const bool forcedWrites = argc > 3 && std::atoi(argv[3]) != 0;
  const std::string folder =
      argc > 4 ? argv[4] : (std::filesystem::temp_directory_path() / "benthora-bench").string();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/bench-" + std::to_string(getpid()) + ".fdb";
  const std::string table = "BATHI4711";
  const int key = 1234;

  try {
    auto t0 = std::chrono::steady_clock::now();
    TB3DDataModule::CreateDatabase(path);
    std::printf("create database: %.2f s\n", Seconds(t0));
    TB3DDataModule dm;
    dm.SetDatabaseName(path);
    dm.SetForcedWrites(forcedWrites);
    dm.Connect();
    dm.SetTableKind("I");
    bool ok = false;
    dm.WriteDepth(table, 1, 100, 1, key, true, ok);  // creates the table and its procedure
    if (!ok) throw std::runtime_error(dm.LastError());

    // Cells spread over a block area the size of a day's steaming: about half the merges meet a
    // cell that is new, half one that holds values already. Each side runs three rounds on
    // cells of its own; the best round counts (the machine may be shared).
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> depth(500, 1500);
    double client = 1e30, engine = 1e30;
    for (int round = 0; round < 3; ++round) {
      const int base = 1 + 2 * round * n;
      std::uniform_int_distribution<int> cell(base, base + n / 2 - 1);
      t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < n; ++i) {
        dm.WriteDepth(table, cell(rng), depth(rng), 1, key, false, ok);
        if (!ok) throw std::runtime_error(dm.LastError());
        if ((i + 1) % batch == 0) dm.UpdateTransaction.Commit();
      }
      if (dm.UpdateTransaction.Active()) dm.UpdateTransaction.Commit();
      client = std::min(client, Seconds(t0));

      // The same kind of merges driven by the engine itself, in the same kind of transaction:
      // no calls across the interface.
      const std::string first = std::to_string(base + n);
      benthora::fb::Query block(dm.UpdateTransaction);
      block.SetSQL(
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE C INTEGER; DECLARE D INTEGER; "
          "BEGIN WHILE (I < " + std::to_string(n) + ") DO BEGIN "
          "  C = " + first + " + MOD(I * 7919, " + std::to_string(n / 2) + "); "
          "  D = 500 + MOD(I * 104729, 1000); "
          "  EXECUTE PROCEDURE UPDATE2_" + table + "(:C, BIN_XOR(:D, 77), 1, 77, 0); "
          "  I = I + 1; END END");
      t0 = std::chrono::steady_clock::now();
      dm.UpdateTransaction.Start();
      block.Execute();
      dm.UpdateTransaction.Commit();
      engine = std::min(engine, Seconds(t0));
    }

    std::printf("merges: %d, batch %d, forced writes %s (best of 3 rounds)\n", n, batch,
                forcedWrites ? "on" : "off");
    std::printf("client, batched:  %10.0f merges/s (%.2f s)\n", n / client, client);
    std::printf("in-engine block:  %10.0f merges/s (%.2f s)\n", n / engine, engine);
    std::printf("ratio in-engine / client: %.2f\n", client / engine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    std::filesystem::remove(path);
    return 1;
  }
  std::filesystem::remove(path);
  return 0;
}
