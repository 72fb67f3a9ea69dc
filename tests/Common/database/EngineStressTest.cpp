// One program opening and closing several databases, importing, exporting and making new ones,
// idle for a while in between, while another program uses the same databases: no open may ever
// fail. The engine of a process once shut itself down for good a minute after its last
// attachment closed, and every later open failed with "connection shutdown" until the program
// was restarted.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DbFixture.h"

extern char** environ;

namespace {

constexpr int kRounds = 40;
// The client library lets a provider module go this long after its last instance is released.
constexpr auto kClientReleaseDelay = std::chrono::seconds(60);

// Run by the test below in a second process: uses the databases until the stop file appears.
TEST(EngineNeighbour, DISABLED_UsesTheDatabases) {
  const char* folder = std::getenv("BENTHORA_TEST_FOLDER");
  ASSERT_NE(folder, nullptr);
  benthora::testing::UseTestFirebirdRoot();
  const std::string stop = std::string(folder) + "/stop";
  for (int i = 0; !std::filesystem::exists(stop); ++i) {
    fb::Attachment db;
    db.Open(std::string(folder) + "/db" + std::to_string(i % 3) + ".fdb");
    fb::Transaction tr(db);
    fb::Query q(tr);
    q.SetSQL(i % 2 ? "select count(*) from mon$attachments" : "select count(*) from rdb$relations");
    tr.Start();
    q.Execute();
    q.Close();
    tr.Commit();
    db.Close();
  }
}

}  // namespace

TEST(EngineStress, OpensNeverFailWhileDatabasesComeAndGoBesideAnotherProgram) {
  benthora::testing::TempFolder tmp;
  std::string dbs[3];
  for (int i = 0; i < 3; ++i) {
    dbs[i] = tmp.File("db" + std::to_string(i) + ".fdb");
    TB3DDataModule::CreateDatabase(dbs[i]);
    fb::Services(dbs[i]).SetForcedWrites(false);
  }
  setenv("BENTHORA_TEST_FOLDER", tmp.Path().c_str(), 1);
  std::string exe = "/proc/self/exe";
  std::string filter = "--gtest_filter=EngineNeighbour.DISABLED_UsesTheDatabases";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
  pid_t neighbour = -1;
  ASSERT_EQ(posix_spawn(&neighbour, exe.c_str(), nullptr, nullptr, argv, environ), 0);

  std::vector<std::string> messages;
  const std::string scratch = tmp.File("new.fdb");
  auto rounds = [&](int first) {
    TB3DDataModule dm;
    dm.OnMessage = [&](const std::string& t) { messages.push_back(t); };
    dm.SetTableKind("I");
    for (int round = first; round < first + kRounds && !::testing::Test::HasFailure(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      try {
        // An import: cells merged into one database...
        dm.SetDatabaseName(dbs[round % 3]);
        dm.Connect();
        bool ok = false;
        dm.WriteDepth("BATHI" + std::to_string(40 + round % 5), round + 1, 100, 1, 0, true, ok);
        EXPECT_TRUE(ok) << dm.LastError();
        // ...an export out of it...
        EXPECT_TRUE(dm.ExportMarksLines(tmp.File("marks.ml"), 0)) << dm.LastError();
        dm.Disconnect();
        // ...and a new database, as a vessel database or a replacement makes one.
        std::filesystem::remove(scratch);
        {
          fb::Attachment fresh;
          fresh.Create(scratch, false);
        }
        fb::Services(scratch).SetForcedWrites(true);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  };
  rounds(0);
  // Nothing of this program open for longer than the client library keeps an unused engine:
  // the wait is the case under test, not pacing.
  std::this_thread::sleep_for(kClientReleaseDelay + std::chrono::seconds(8));
  rounds(kRounds);
  EXPECT_TRUE(messages.empty()) << messages.front();
  std::ofstream(tmp.File("stop")) << "stop";
  int status = 0;
  ASSERT_EQ(waitpid(neighbour, &status, 0), neighbour);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed: " << status;
}
