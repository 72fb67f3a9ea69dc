// Two programs merging into one database file at once (the logging service and an import, say):
// both succeed, and every merge counts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>

#include "DbFixture.h"
#include "support/FirebirdTestServer.h"

extern char** environ;

namespace {

constexpr int kCells = 200;
constexpr int kRounds = 3;
constexpr int kKey = 811;
const char* kTables[] = {"BATHI77", "BATHI78"};

pid_t SpawnWriter(const std::string& path, int seed) {
  setenv("BENTHORA_TEST_DB", path.c_str(), 1);
  setenv("BENTHORA_TEST_SEED", std::to_string(seed).c_str(), 1);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=ConcurrentWriter.DISABLED_Writer";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

}  // namespace

class ConcurrentWriters : public DbFixture {
 protected:
  void CheckBothWritersCounted() {
    for (const char* table : kTables) {
      SCOPED_TRACE(table);
      // every cell holds both writers' merges, and the one procedure serves both
      EXPECT_EQ(Rows(std::string("select count(*), min(icount), max(icount) from ") + table),
                (std::vector<std::string>{std::to_string(kCells) + "|" + std::to_string(2 * kRounds) + "|" +
                                          std::to_string(2 * kRounds)}));
    }
    EXPECT_EQ(Rows("select count(*) from rdb$procedures where rdb$procedure_name starting with 'UPDATE2_'"),
              (std::vector<std::string>{"2"}));
  }
};

// Run by the test below in two processes at once: each merges every cell of two new tables
// kRounds times, in its own random order, in batches of varying size.
TEST(ConcurrentWriter, DISABLED_Writer) {
  const char* path = std::getenv("BENTHORA_TEST_DB");
  ASSERT_NE(path, nullptr);
  const int seed = std::atoi(std::getenv("BENTHORA_TEST_SEED"));
  benthora::testing::UseTestFirebirdRoot();
  TB3DDataModule dm;
  dm.OnMessage = [](const std::string& t) { ADD_FAILURE() << t; };
  dm.SetDatabaseName(path);
  dm.Connect();
  dm.SetTableKind("I");
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::vector<int> cells(kCells * 2);
  std::iota(cells.begin(), cells.end(), 0);
  int written = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::shuffle(cells.begin(), cells.end(), rng);
    const int batch = 1 + static_cast<int>(rng() % 12);
    for (int c : cells) {
      bool ok = false;
      dm.WriteDepth(kTables[c % 2], c / 2 + 1, 1000 + seed, 1, kKey, false, ok);
      ASSERT_TRUE(ok) << dm.LastError();
      if (++written % batch == 0) dm.UpdateTransaction.Commit();
    }
  }
  if (dm.UpdateTransaction.Active()) dm.UpdateTransaction.Commit();
}

namespace {
void MergeInTwoProcesses(const std::string& name) {
  const pid_t a = SpawnWriter(name, 1);
  const pid_t b = SpawnWriter(name, 2);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  }
}
}  // namespace

TEST_F(ConcurrentWriters, TwoProcessesMergeIntoOneFileAndLoseNothing) {
  dm.reset();  // the writers are the only users
  MergeInTwoProcesses(path);
  CheckBothWritersCounted();
}

// The same through a Firebird server (the office's road): the server holds the file, both
// programs are its clients.
TEST_F(ConcurrentWriters, TwoProcessesMergeThroughAServerAndLoseNothing) {
  dm.reset();
  testsupport::FirebirdTestServer server(BENTHORA_FBSERVER_EXE);
  ASSERT_TRUE(server.Ready());
  ASSERT_EQ(testsupport::FirebirdTestServer::Run({BENTHORA_FBSERVER_EXE, "start"}), 0);
  path = testsupport::FirebirdTestServer::Tcp(path);
  MergeInTwoProcesses(path);
  CheckBothWritersCounted();
}
