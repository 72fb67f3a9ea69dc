/*
 * Pins down what a newly created database contains and how the data module treats one that already
 * exists. The schema is read from Firebird's own system tables and compared as ordered lists of
 * text, so a surplus object fails just as a lost one does. The other tests change the database
 * through the module, or by plain SQL, and then look at the result with queries, at the file's
 * inode and time, and at the messages the fixture collected; those add up within a test, so the
 * expected counts depend on the order of the calls.
 */
#include <sys/stat.h>

#include <filesystem>

#include "DbFixture.h"

namespace {

// Gives one line per column, such as "LAKES.LAKEID INTEGER NOT NULL", in table and then column
// order, so a moved column shows up too. The two casts to varchar(9) fit " NOT NULL" exactly and
// keep the empty branch from being padded with blanks. The coalesce around the default is needed
// because joining text with null gives null, which would wipe out the whole line of a column
// without a default. A type code not listed appears as its number.
const char* kColumns =
    "select trim(trim(rf.rdb$relation_name) || '.' || trim(rf.rdb$field_name) || ' ' || "
    "case f.rdb$field_type when 7 then 'SMALLINT' when 8 then 'INTEGER' when 10 then 'FLOAT' "
    "  when 35 then 'TIMESTAMP' when 37 then 'VARCHAR(' || f.rdb$character_length || ')' "
    "  else 'type ' || f.rdb$field_type end || "
    "iif(rf.rdb$null_flag = 1, cast(' NOT NULL' as varchar(9)), cast('' as varchar(9))) || "
    "coalesce(' ' || trim(cast(rf.rdb$default_source as varchar(50))), '')) "
    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
    "where coalesce(r.rdb$system_flag, 0) = 0 "
    "order by rf.rdb$relation_name, rf.rdb$field_position";

}  // namespace

TEST_F(DbFixture, NewDatabaseHasExactlyTheVersion14Schema) {
  EXPECT_EQ(Rows(kColumns), (std::vector<std::string>{
                                "LAKES.LAKEID INTEGER NOT NULL",
                                "LAKES.ALTITUDE INTEGER DEFAULT 0",
                                "LAKES.LAT FLOAT DEFAULT 0",
                                "LAKES.LNG FLOAT DEFAULT 0",
                                "LAKES.LAKEDESC VARCHAR(80)",
                                "LINENODES.LNKEY INTEGER NOT NULL",
                                "LINENODES.LNFKEY INTEGER NOT NULL",
                                "LINENODES.LNTYPE INTEGER DEFAULT 0",
                                "LINENODES.LNLAT INTEGER DEFAULT 0",
                                "LINENODES.LNLNG INTEGER DEFAULT 0",
                                "LINENODES.DEPTH INTEGER DEFAULT 0",
                                "LINENODES.TMP INTEGER DEFAULT 0",
                                "MARKLINE.MLKEY INTEGER NOT NULL",
                                "MARKLINE.MLTYPE SMALLINT",
                                "MARKLINE.MLDATE TIMESTAMP",
                                "MARKLINE.GRPID INTEGER DEFAULT 1",
                                "MARKLINE.LAT INTEGER DEFAULT 0",
                                "MARKLINE.LNG INTEGER DEFAULT 0",
                                "MARKLINE.HEIGHT INTEGER DEFAULT 0",
                                "MARKLINE.COLOUR INTEGER DEFAULT 0",
                                "MARKLINE.LOCKED SMALLINT DEFAULT 0",
                                "MARKLINE.MLDESC VARCHAR(80)",
                                "MLGROUP.GRPKEY INTEGER NOT NULL",
                                "MLGROUP.GRPDESC VARCHAR(40)",
                                "SYSTEM.VERSION INTEGER NOT NULL",
                                "SYSTEM.USERCHAR VARCHAR(200)",
                                "SYSTEM.PWD VARCHAR(128)",
                            }));
  // primary keys, indexes and foreign keys with their rule
  EXPECT_EQ(Rows("select trim(rc.rdb$relation_name) || ' ' || trim(rc.rdb$constraint_type) || ' ' "
                 "|| trim(s.rdb$field_name) || coalesce(' ' || trim(rf.rdb$delete_rule), '') "
                 "from rdb$relation_constraints rc "
                 "join rdb$index_segments s on s.rdb$index_name = rc.rdb$index_name "
                 "left join rdb$ref_constraints rf on rf.rdb$constraint_name = rc.rdb$constraint_name "
                 "where rc.rdb$constraint_type in ('PRIMARY KEY', 'FOREIGN KEY') "
                 "order by 1"),
            (std::vector<std::string>{
                "LAKES PRIMARY KEY LAKEID",
                "LINENODES FOREIGN KEY LNFKEY SET NULL",
                "LINENODES PRIMARY KEY LNKEY",
                "MARKLINE FOREIGN KEY GRPID SET NULL",
                "MARKLINE PRIMARY KEY MLKEY",
                "MLGROUP PRIMARY KEY GRPKEY",
                "SYSTEM PRIMARY KEY VERSION",
            }));
  // Leaves out the indexes Firebird names RDB$... by itself for unnamed keys. The two FK_ entries
  // are the indexes behind the foreign keys, which take the name of their constraint.
  EXPECT_EQ(Rows("select trim(i.rdb$index_name) || ' ' || trim(i.rdb$relation_name) || '(' || "
                 "trim(s.rdb$field_name) || ')' from rdb$indices i "
                 "join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
                 "where i.rdb$index_name not starting with 'RDB$' and coalesce(i.rdb$system_flag, 0) = 0 "
                 "order by 1"),
            (std::vector<std::string>{"FK_LINENODES_MARKLINE LINENODES(LNFKEY)",
                                      "FK_MARKLINE_MLGROUP MARKLINE(GRPID)",
                                      "LAT_INDX MARKLINE(LAT)", "LNG_INDX MARKLINE(LNG)",
                                      "LNLAT_INDX LINENODES(LNLAT)", "LNLNG_INDX LINENODES(LNLNG)"}));
  EXPECT_EQ(Rows("select trim(rdb$generator_name) from rdb$generators "
                 "where coalesce(rdb$system_flag, 0) = 0 order by 1"),
            (std::vector<std::string>{"GEN_LAKEID", "LINENODES_GEN", "MARKLINE_GEN", "MLGROUP_GEN"}));
  // before insert (type 1), position 0, active
  EXPECT_EQ(Rows("select trim(rdb$trigger_name) || ' ' || trim(rdb$relation_name) || ' ' || "
                 "rdb$trigger_type || ' ' || rdb$trigger_sequence || ' ' || rdb$trigger_inactive "
                 "from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 order by 1"),
            (std::vector<std::string>{"LINENODES_TRIG LINENODES 1 0 0", "MARKLINE_TRIG MARKLINE 1 0 0",
                                      "MLGROUP_TRIG MLGROUP 1 0 0", "TRG_LAKE LAKES 1 0 0"}));
  // seed rows
  EXPECT_EQ(Rows("select version, userchar, pwd from system"), (std::vector<std::string>{"14||null"}));
  EXPECT_EQ(Rows("select grpkey, grpdesc from mlgroup"), (std::vector<std::string>{"1|Main"}));
  // The coordinates are single precision floats, so they are cast to a fixed number of decimals;
  // printed directly, their text could carry digits that were never entered.
  EXPECT_EQ(Rows("select lakeid, altitude, cast(lat as numeric(9,5)), cast(lng as numeric(9,4)), lakedesc "
                 "from lakes"),
            (std::vector<std::string>{"1|-625|-41.82484|172.8398|Lake Rotoiti"}));
  EXPECT_EQ(Rows("select mon$sql_dialect || ' ' || trim(rdb$character_set_name) "
                 "from mon$database cross join rdb$database"),
            (std::vector<std::string>{"3 WIN1251"}));
  // the key triggers override a given key, the lake trigger only fills a missing one
  Exec("insert into markline (mlkey, mltype) values (77, 1)");
  // Key 50 is given and stays. The next insert has no key and takes 2 from the generator, because
  // the seeded lake already holds 1. The mark above asked for 77 and still gets 1.
  Exec("insert into lakes (lakeid, lakedesc) values (50, 'x')");
  Exec("insert into lakes (lakedesc) values ('y')");
  EXPECT_EQ(Rows("select mlkey from markline"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Rows("select lakeid from lakes order by 1"), (std::vector<std::string>{"1", "2", "50"}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(DbFixture, ExistingDatabaseIsOpenedNotRecreated) {
  Exec("insert into markline (mltype, mldesc) values (1, 'kept')");
  // The module has to let go of the file first, so that the refusal below comes from the file
  // being there and not from an open connection.
  dm.reset();
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_THROW(TB3DDataModule::CreateDatabase(path), std::runtime_error);
  dm = NewModule();
  int bathi, bathy, rough, latest, stored;
  dm->GetDatabaseStatistics(bathi, bathy, rough, latest, stored);
  EXPECT_EQ(stored, 14);
  EXPECT_EQ(latest, 14);
  EXPECT_EQ(Rows("select mldesc from markline"), (std::vector<std::string>{"kept"}));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // An equal inode shows that the file was opened in place; deleting and creating it again, or
  // renaming a new file over it, would normally change the number.
  EXPECT_EQ(before.st_ino, after.st_ino);
  // nothing left beside the database
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), {}), 1);

  // the template: made once, then left alone
  const std::string tpl = TB3DDataModule::EnsureTemplateDatabase(tmp.Path());
  // The template lands in the same folder, which is why the count of files above has to be taken
  // before it is made.
  EXPECT_EQ(tpl, tmp.File("DONT_DELETE.FDB"));
  struct stat t1 {}, t2 {};
  ASSERT_EQ(stat(tpl.c_str(), &t1), 0);
  TB3DDataModule::EnsureTemplateDatabase(tmp.Path());
  ASSERT_EQ(stat(tpl.c_str(), &t2), 0);
  EXPECT_EQ(t1.st_ino, t2.st_ino);
  // The inode alone would miss a file rewritten in place, so the modification time is compared as
  // well.
  EXPECT_EQ(t1.st_mtim.tv_nsec, t2.st_mtim.tv_nsec);
  TB3DDataModule copy;
  copy.SetDatabaseName(tpl);
  copy.Connect();
  copy.GetDatabaseStatistics(bathi, bathy, rough, latest, stored);
  EXPECT_EQ(stored, 14);
  EXPECT_TRUE(copy.ForcedWritesOn());  // a new database is written safely
}

TEST_F(DbFixture, StatisticsTableLookupAndAdHocStatements) {
  bool ok = false;
  // Writing a depth or roughness creates its table on demand. The three names differ in prefix,
  // and each must raise just its own counter in the statistics below.
  dm->WriteDepth("BATHI12", 1, 100, 1, 0, true, ok);
  ASSERT_TRUE(ok) << dm->LastError();
  dm->WriteDepth("BATHY7", 1, 100, 1, 0, true, ok);
  dm->WriteRough("ROUGHD7", 1, 3, 4, 1, 0, 0, true, ok);
  ASSERT_TRUE(ok) << dm->LastError();
  int bathi, bathy, rough, latest, stored;
  dm->GetDatabaseStatistics(bathi, bathy, rough, latest, stored);
  EXPECT_EQ((std::vector<int>{bathi, bathy, rough, latest, stored}), (std::vector<int>{1, 1, 1, 14, 14}));

  // Lookups ignore case, although Firebird keeps unquoted names in capitals.
  EXPECT_TRUE(dm->TableExists("bathi12"));
  EXPECT_TRUE(dm->TableExists("MarkLine"));
  EXPECT_FALSE(dm->TableExists("RDB$RELATIONS"));  // no system tables
  EXPECT_FALSE(dm->TableExists("nothing"));

  // The result tells whether the query finds a row: MLGROUP has the seeded "Main", MARKLINE is
  // empty. False also covers a failed statement, and only the message tells the two apart.
  EXPECT_TRUE(dm->ExecuteExistSQL("select * from mlgroup"));
  EXPECT_FALSE(dm->ExecuteExistSQL("select * from markline"));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(dm->ExecuteExistSQL("select * from nothing"));
  ASSERT_EQ(messages.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a test for a prefix.
  EXPECT_EQ(messages[0].rfind("[ExecuteExistSQL] unexpected error=", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("NOTHING"), std::string::npos);
  EXPECT_TRUE(dm->ExecuteSQL("insert into mlgroup (grpdesc) values ('Second')"));
  EXPECT_FALSE(dm->ExecuteSQL("insert into nothing values (1)"));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].rfind("[ExecuteSQL] unexpected error=", 0), 0u);
  EXPECT_EQ(Rows("select grpdesc from mlgroup order by grpkey"),
            (std::vector<std::string>{"Main", "Second"}));

  // forced writes through the services, read back through the database information
  dm->Disconnect();
  // The setting is changed while the module is disconnected and read after connecting again. Both
  // values are tried, so a start value that happens to fit cannot hide a call without effect.
  dm->SetForcedWrites(true);
  dm->Connect();
  EXPECT_TRUE(dm->ForcedWritesOn());
  dm->Disconnect();
  dm->SetForcedWrites(false);
  dm->Connect();
  EXPECT_FALSE(dm->ForcedWritesOn());
  dm->ShowOpenQueries();
  // Still the two messages from the failed statements: with no query left open there is nothing to
  // show.
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(DbFixture, StatisticsWithoutSystemTable) {
  Exec("drop table system");
  int bathi, bathy, rough, latest, stored;
  dm->GetDatabaseStatistics(bathi, bathy, rough, latest, stored);
  // Without the table the stored version reads as 0 instead of raising an error, while the latest
  // version does not depend on the database.
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(latest, 14);
}

TEST_F(DbFixture, MarkTablesAreDroppedAndBuiltAgain) {
  EXPECT_FALSE(dm->CreateGroupTable());  // exists: nothing created, no message
  EXPECT_TRUE(messages.empty());
  // Ends the open transactions before the drops, since Firebird can refuse to drop a table that is
  // still in use.
  dm->CommitAllTransactions();

  EXPECT_TRUE(dm->DropMarkLineObjects());
  EXPECT_TRUE(messages.empty()) << messages.front();
  for (const char* t : {"MARKLINE", "LINENODES", "MLGROUP"}) EXPECT_FALSE(dm->TableExists(t)) << t;
  EXPECT_EQ(Rows("select count(*) from rdb$generators where rdb$generator_name in "
                 "('MARKLINE_GEN', 'LINENODES_GEN', 'MLGROUP_GEN')"),
            (std::vector<std::string>{"0"}));

  // on a database without those objects: one message per statement, still True
  EXPECT_TRUE(dm->DropMarkLineObjects());
  // Each failing DROP reports for itself and the next one still runs, so the count equals the
  // number of statements. Adding or removing one in DropMarkLineObjects changes this number.
  EXPECT_EQ(messages.size(), 13u);
  EXPECT_EQ(messages[0].rfind("DROP TRIGGER MLGROUP_TRIG", 0), 0u);
  bool sawIndex = false;
  // The prefix also matches the full name LNLNG_INDX used by the schema.
  for (const auto& m : messages) sawIndex |= m.rfind("DROP INDEX LNLNG_IND", 0) == 0;
  EXPECT_TRUE(sawIndex);
  messages.clear();

  // MLGROUP first, then the marks tables: both keys in place, "Main" with key 1
  EXPECT_TRUE(dm->CreateGroupTable());
  // MARKLINE refers to MLGROUP through its GRPID key, so the group table has to exist by now.
  EXPECT_TRUE(dm->CreateMarkLineTables());
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(Rows("select grpkey, grpdesc from mlgroup"), (std::vector<std::string>{"1|Main"}));
  // The two are LINENODES to MARKLINE and MARKLINE to MLGROUP.
  EXPECT_EQ(Rows("select count(*) from rdb$relation_constraints where rdb$constraint_type = 'FOREIGN KEY'"),
            (std::vector<std::string>{"2"}));
  EXPECT_EQ(Rows("select count(*) from rdb$indices where rdb$index_name in "
                 "('LAT_INDX', 'LNG_INDX', 'LNLAT_INDX', 'LNLNG_INDX')"),
            (std::vector<std::string>{"4"}));
  // a second attempt fails with its fixed message and position
  EXPECT_FALSE(dm->CreateMarkLineTables());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Error creating marks lines tables. Please report this error and position 1  actual error=", 0), 0u)
      << messages[0];
}

