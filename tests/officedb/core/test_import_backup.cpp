#include <gtest/gtest.h>

#include <filesystem>

#include "Common/exchange/WholeFile.h"
#include "officedb/core/ExportGate.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

// The backup goes through the file-work routine, never deletes what is in its way, and a
// refusal of the routine is returned for the user to decide.
TEST(ImportBackup, CopiesWhileHeldAndRefusesWhatIsInTheWay) {
  testsupport::TempDir dir;
  const std::string db = dir.file("master.fdb"), data = dir.file("data");
  exchange::WriteFileAtomic(db, "database bytes");
  std::vector<std::string> held;
  auto work = [&](const std::string& name, const std::function<std::string()>& w) {
    held.push_back(name);
    return w();
  };
  int last = -1;
  EXPECT_EQ(quaymaster::BackupBeforeImport("127.0.0.1:", db, data, work, [&](int p) { return last = p, true; }), "");
  EXPECT_EQ(held, std::vector<std::string>{"127.0.0.1:" + db});
  EXPECT_EQ(exchange::ReadWholeFile(data + "/backups/master.fdb"), "database bytes");
  EXPECT_EQ(last, 100);

  exchange::WriteFileAtomic(db, "newer");
  EXPECT_EQ(quaymaster::BackupBeforeImport("", db, data, [](auto&, auto&) { return std::string("in use"); }, {}),
            "in use");
  EXPECT_EQ(exchange::ReadWholeFile(data + "/backups/master.fdb"), "database bytes");

  fs::remove(data + "/backups/master.fdb");
  fs::create_directories(data + "/backups/master.fdb/keep");
  EXPECT_NE(quaymaster::BackupBeforeImport("", db, data, work, {}), "");
  EXPECT_TRUE(fs::is_directory(data + "/backups/master.fdb/keep"));
  for (const auto& e : fs::directory_iterator(data + "/backups"))
    EXPECT_EQ(e.path().filename(), "master.fdb");  // no temporary left behind
}
