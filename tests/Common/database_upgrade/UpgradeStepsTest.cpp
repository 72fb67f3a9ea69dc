// The version check on new, current and newer databases, and stages that fail and resume.
#include "UpgradeFixture.h"

namespace {
const char* kMarkRows = "select mldesc, mltype, colour from markline order by mldesc";
}

TEST_F(UpgradeFixture, NewEmptyDatabaseGetsTheWholeSchema) {
  const std::string path = Build("");
  {
    auto m = Module(path);
    m->CheckVersion();
    EXPECT_EQ(m->FailedUpgradeStep(), "");
    EXPECT_TRUE(m->Connected()) << "an open connection stays open";
  }
  EXPECT_EQ(messages, std::vector<std::string>{});
  EXPECT_EQ(Version(path), 14);
  const std::string reference = tmp.File("reference.fdb");
  TB3DDataModule::CreateDatabase(reference);
  EXPECT_EQ(Schema(path), Schema(reference));
  EXPECT_EQ(Rows(path, "select grpkey, grpdesc from mlgroup"), std::vector<std::string>{"1|Main"});
  EXPECT_EQ(Rows(path, "select altitude, lat, lng, lakedesc from lakes"),
            (Rows(reference, "select altitude, lat, lng, lakedesc from lakes")));
  EXPECT_EQ(Rows(path, "select pwd from system"), std::vector<std::string>{"null"});
}

TEST_F(UpgradeFixture, CurrentAndNewerVersionsAreLeftAlone) {
  for (int v : {14, 15}) {
    SCOPED_TRACE(v);
    const std::string path = tmp.File("v" + std::to_string(v) + ".fdb");
    TB3DDataModule::CreateDatabase(path);
    Exec(path, "update system set version = " + std::to_string(v));
    const auto before = Schema(path);
    progress.sent.clear();
    auto m = Module(path, false);
    m->CheckVersion();
    EXPECT_FALSE(m->Connected());
    EXPECT_EQ(m->FailedUpgradeStep(), "");
    EXPECT_EQ(Version(path), v);
    EXPECT_EQ(Schema(path), before);
    EXPECT_EQ(progress.sent, (std::vector<std::pair<int, int>>{{-12, 0}, {-1000, 0}}));
  }
  EXPECT_EQ(messages, std::vector<std::string>{});
}

// A version-8 database where an interrupted upgrade left MLGROUP behind: the marks objects are
// dropped (a message for each that did not exist) and built again.
TEST_F(UpgradeFixture, LeftOverGroupTableIsRebuilt) {
  const std::string path = Build("version_08.sql");
  Exec(path, "CREATE TABLE MLGROUP(GRPKEY INTEGER NOT NULL PRIMARY KEY, GRPDESC VARCHAR(40))");
  auto m = Module(path);
  m->CheckVersion();
  EXPECT_EQ(m->FailedUpgradeStep(), "");
  EXPECT_EQ(Version(path), 14);
  EXPECT_EQ(Rows(path, "select grpkey, grpdesc from mlgroup"), std::vector<std::string>{"1|Main"});
  EXPECT_EQ(Rows(path, "select count(*) from markline"), std::vector<std::string>{"6"});
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].rfind("DROP TRIGGER MLGROUP_TRIG", 0), 0u) << messages[0];
}

// The first stage due fails: the version stays where it was, nothing of the stage is kept, and
// the next check resumes and converts every old mark once.
TEST_F(UpgradeFixture, FailedConversionKeepsTheVersionAndResumes) {
  const std::string path = Build("version_09.sql");
  // An old mark table whose columns were cut down: its conversion cannot read a mark.
  Exec(path, "CREATE TABLE MARI7999 (PCODE INTEGER)");
  Exec(path, "INSERT INTO MARI7999 VALUES (12345)");
  auto m = Module(path);
  m->CheckVersion();
  EXPECT_EQ(m->FailedUpgradeStep(), "ConvertOldMarkTables");
  EXPECT_EQ(Version(path), 9);
  EXPECT_EQ(Rows(path, "select count(*) from markline"), std::vector<std::string>{"2"})
      << "the two marks already there, none converted";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("ConvertOldMarkTables"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("MARI7999"), std::string::npos) << messages[0];
  EXPECT_EQ(Rows(path, "select count(*) from rdb$relations where rdb$relation_name = 'LAKES'"),
            std::vector<std::string>{"0"}) << "later stages wait";

  // The program ends, the table is mended, and the next start checks again.
  m.reset();
  Exec(path, "DROP TABLE MARI7999");
  messages.clear();
  m = Module(path);
  m->CheckVersion();
  EXPECT_EQ(m->FailedUpgradeStep(), "");
  EXPECT_EQ(messages, std::vector<std::string>{});
  EXPECT_EQ(Version(path), 14);
  EXPECT_EQ(Rows(path, "select count(*) from markline"), std::vector<std::string>{"8"});
  EXPECT_EQ(Rows(path, "select count(*) from linenodes"), std::vector<std::string>{"7"});
}

// A later stage fails: the stages before it are kept and counted in the version, and the next
// check does not repeat them (no mark converted twice, no colour renumbered twice).
TEST_F(UpgradeFixture, FailedLaterStageResumesWhereItStopped) {
  const std::string path = Build("version_09.sql");
  Exec(path,
       "CREATE EXCEPTION NO_CHANGES 'marks are read-only'\n^\n"
       "CREATE TRIGGER READ_ONLY FOR MARKLINE ACTIVE BEFORE UPDATE POSITION 0 AS BEGIN "
       "EXCEPTION NO_CHANGES; END");
  auto m = Module(path, false);
  m->CheckVersion();
  EXPECT_EQ(m->FailedUpgradeStep(), "RenumberMarkColours");
  EXPECT_EQ(Version(path), 11);
  const auto unchanged = Rows(path, kMarkRows);
  EXPECT_EQ(unchanged.size(), 8u);
  EXPECT_NE(std::find(unchanged.begin(), unchanged.end(), "Kept mark|6|5"), unchanged.end());
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("RenumberMarkColours"), std::string::npos) << messages.back();
  EXPECT_NE(messages.back().find("version 11"), std::string::npos) << messages.back();

  Exec(path, "DROP TRIGGER READ_ONLY");
  progress.sent.clear();
  m->CheckVersion();
  EXPECT_EQ(m->FailedUpgradeStep(), "");
  EXPECT_EQ(Version(path), 14);
  const auto rows = Rows(path, kMarkRows);
  EXPECT_EQ(rows.size(), 8u);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Kept mark|6|16776960"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Snapper reef|1|255"), rows.end());
  // Resumed at version 11: the procedure stage of version 11 is not repeated.
  EXPECT_EQ(progress.sent, (std::vector<std::pair<int, int>>{{-12, 0}, {-1000, 0}}));
}
