/*
 * Exercises the Firebird wrapper on real database files in temporary folders, from the engine's
 * root folder up to backup and repair. The root tests cover building, ownership and write rights,
 * server names and credentials. The database tests follow one pattern: an Attachment opens or
 * creates a file, a Transaction is started on it, and a Query runs inside that transaction. The
 * service tests work on a file by its path and then open it again to see the effect. Each test has
 * its own folder, so none depends on a database left by another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/firebird/FirebirdServices.h"
#include "support/DamagedPage.h"
#include "support/FirebirdTestSupport.h"

namespace fs = std::filesystem;
using namespace benthora::fb;
using benthora::testing::TempFolder;

namespace {

// Runs one statement in a transaction of its own and commits it, so that other transactions and
// attachments can see the result afterwards. Start has to come before Execute, which throws
// without an active transaction.
void Exec(Attachment& db, const std::string& sql) {
  Transaction tr(db);
  Query q(tr);
  q.SetSQL(sql);
  tr.Start();
  q.Execute();
  tr.Commit();
}

// Returns the first column of the first row. Its transaction is new on each call, so it sees
// whatever was committed before the call.
int64_t ScalarInt(Attachment& db, const std::string& sql) {
  Transaction tr(db);
  Query q(tr);
  q.SetSQL(sql);
  tr.Start();
  q.Execute();
  EXPECT_FALSE(q.Eof());
  const int64_t v = q.AsInteger(0);
  tr.Commit();
  return v;
}

}  // namespace

TEST(FirebirdRoot, BuildsACompleteSuperClassicRootOnceEvenWhenRaced) {
  TempFolder tmp;
  const std::string root = tmp.File("fbroot");
  std::vector<std::thread> racers;
  // All eight threads ask for the same folder, so they compete to build it. An exception leaving
  // one of these lambdas would end the whole test program.
  for (int i = 0; i < 8; ++i) racers.emplace_back([&] { EnsureRootFolder(root); });
  for (auto& t : racers) t.join();
  ASSERT_TRUE(RootFolderComplete(root));
  std::ifstream conf(root + "/firebird.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), {});
  EXPECT_NE(text.find("ServerMode = SuperClassic"), std::string::npos);
  // intl is a real copy, the plugins a link
  EXPECT_FALSE(fs::is_symlink(root + "/intl"));
  EXPECT_FALSE(fs::is_symlink(root + "/intl/fbintl.conf"));
  EXPECT_FALSE(fs::is_symlink(root + "/intl/libfbintl.so"));
  EXPECT_TRUE(fs::is_symlink(root + "/plugins"));
  // nothing left over from the race
  int entries = 0;
  // The comparison adds 0 or 1 per entry. Only the root and its lock file may remain; a half-built
  // copy under another name would raise the count.
  for (auto& e : fs::directory_iterator(tmp.Path()))
    entries += e.path().filename() != "fbroot" && e.path().filename() != "fbroot.lock";
  EXPECT_EQ(entries, 0);

  // an incomplete root (an interrupted copy) is built again
  fs::remove(root + "/intl/libfbintl.so");
  // Shows that the missing library is noticed; without this the check after the rebuild would
  // prove nothing.
  ASSERT_FALSE(RootFolderComplete(root));
  EnsureRootFolder(root);
  EXPECT_TRUE(RootFolderComplete(root));
}

// The logging service loads the engine from the root: a root, or engine code it leads to, that
// another user owns or anyone may write is refused (UseRootFolder throws the reason).
TEST(FirebirdRoot, ARootOthersCouldChangeIsRefused) {
  TempFolder tmp;
  const std::string root = tmp.File("fbroot");
  EnsureRootFolder(root);
  // The engine library as a copy of our own, so the test may spoil it.
  const std::string plugins = tmp.File("plugins");
  fs::create_directory(plugins);
  fs::copy_file(root + "/plugins/libEngine12.so", plugins + "/libEngine12.so");
  fs::remove(root + "/plugins");
  fs::create_directory_symlink(plugins, root + "/plugins");
  ASSERT_TRUE(RootFolderComplete(root));
  // An empty string means no objection. The cases below rely on this clean start, so that a
  // refusal comes from what they change.
  EXPECT_EQ(RootFolderDistrust(root), "");

  const bool isRoot = geteuid() == 0;  // only root can give a file to another user
  struct Case {
    std::string path;   // the file to spoil
    std::string named;  // as the refusal names it: the way in from the root
    bool foreign;
  } cases[] = {{root, root, false},
               {plugins, root + "/plugins", false},
               {plugins + "/libEngine12.so", root + "/plugins/libEngine12.so", false},
               {root + "/intl/libfbintl.so", root + "/intl/libfbintl.so", false},
               {plugins + "/libEngine12.so", root + "/plugins/libEngine12.so", true},
               {root + "/firebird.conf", root + "/firebird.conf", true}};
  for (const Case& c : cases) {
    if (c.foreign && !isRoot) continue;
    SCOPED_TRACE(c.path);
    struct stat before {};
    ASSERT_EQ(stat(c.path.c_str(), &before), 0);
    // Spoils one property only: either the owner becomes 65534 or the write bit for others is
    // added to the present mode.
    ASSERT_EQ(c.foreign ? chown(c.path.c_str(), 65534, 65534) : chmod(c.path.c_str(), before.st_mode | S_IWOTH), 0);
    const std::string why = RootFolderDistrust(root);
    // The space after the name stops a parent from matching a longer path: "fbroot " is not found
    // in a message about "fbroot/plugins ".
    EXPECT_NE(why.find(c.named + " "), std::string::npos) << why;
    EXPECT_NE(why.find(c.foreign ? "belongs to user 65534" : "may be written by every user"), std::string::npos) << why;
    // st_mode also holds the file type, which the mask removes: 0100644 & 07777 gives 0644. Owner
    // or mode must be back before the next case, or its refusal could name the wrong file.
    ASSERT_EQ(c.foreign ? chown(c.path.c_str(), before.st_uid, before.st_gid) : chmod(c.path.c_str(), before.st_mode & 07777), 0);
    EXPECT_EQ(RootFolderDistrust(root), "");
  }
}

TEST(FirebirdRoot, ServerNames) {
  struct Case {
    const char* name;
    bool server;
  } cases[] = {
      {"/data/bathymetry.fdb", false},        {"bathymetry.fdb", false},
      {"127.0.0.1:/data/bathymetry.fdb", true}, {"server:bathymetry", true},
      {"C:\\Benthora3D\\data\\b.fdb", false}, {"/data/odd:name.fdb", false},
      {"", false},                            {"127.0.0.1/3051:/data/b.fdb", true},
      {"server/x1:/data/b.fdb", false},       {"/3051:/data/b.fdb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsServerName(c.name), c.server) << c.name;
  // the suite's port goes in only where the name gives none
  EXPECT_EQ(ServerAddress("127.0.0.1:/data/b.fdb", 3051), "127.0.0.1/3051:/data/b.fdb");
  EXPECT_EQ(ServerAddress("office/3050:/data/b.fdb", 3051), "office/3050:/data/b.fdb");
  // Port 0 means there is none to add, so the name stays as it is.
  EXPECT_EQ(ServerAddress("office:/data/b.fdb", 0), "office:/data/b.fdb");
  // With false as the last argument the database path is dropped, and only host and port remain.
  EXPECT_EQ(ServerAddress("office:/data/b.fdb", 3051, false), "office/3051");
}

TEST(FirebirdRoot, CredentialsComeOnlyFromAnOwnerOnlyFile) {
  TempFolder tmp;
  const std::string file = tmp.File("dbserver.conf");
  {
    std::ofstream out(file);
    // Covers a section line, CRLF line ends, and blanks around the equals sign. The password
    // itself contains an equals sign, so only the first one on a line may split key from value.
    out << "[SERVER]\r\nUser = SYSDBA\r\nPassword=s3cret=x\r\n";
  }
  // The content stays the same between the two reads, so the mode alone decides: 0644 lets others
  // read the file and is refused, 0600 is accepted.
  chmod(file.c_str(), 0644);
  EXPECT_THROW(ReadServerCredentials(file), std::runtime_error);
  chmod(file.c_str(), 0600);
  const ServerCredentials c = ReadServerCredentials(file);
  EXPECT_EQ(c.user, "SYSDBA");
  EXPECT_EQ(c.password, "s3cret=x");
  EXPECT_THROW(ReadServerCredentials(tmp.File("missing.conf")), std::runtime_error);
  {
    // Truncating keeps the mode at 0600, so the refusal that follows is due to the missing User
    // line.
    std::ofstream out(file, std::ios::trunc);
    out << "Password=x\n";
  }
  EXPECT_THROW(ReadServerCredentials(file), std::runtime_error);
  // Valid ports run from 1 to 65535. The list takes the neighbours on both sides, a number with a
  // letter behind it, and an empty value.
  for (const char* port : {"0", "65536", "30x", ""}) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file, std::ios::trunc) << "User=SYSDBA\nPort=" << port << "\n";
    EXPECT_THROW(ReadServerCredentials(file), std::runtime_error) << port;
  }
  std::ofstream(file, std::ios::trunc) << "User=SYSDBA\nPort=3051\n";
  EXPECT_EQ(ReadServerCredentials(file).port, 3051);

  // A server name never connects without the owner-only file.
  setenv("BENTHORA3D_DBSERVER_AUTH", tmp.File("none.conf").c_str(), 1);
  Attachment db;
  // The error must name none.conf, which shows that the attempt ended at the credentials file and
  // not at a failed connection.
  try {
    db.Open("127.0.0.1:/data/bathymetry.fdb");
    ADD_FAILURE() << "connected without credentials";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("none.conf"), std::string::npos) << e.what();
  }
  // The environment belongs to the whole process, so the setting would otherwise reach later
  // tests.
  unsetenv("BENTHORA3D_DBSERVER_AUTH");
}

TEST(Firebird, CreatesDialect3Win1251DatabaseAndRoundTripsText) {
  TempFolder tmp;
  Attachment db;
  db.Create(tmp.File("t.fdb"));
  ASSERT_TRUE(db.Connected());
  EXPECT_EQ(ScalarInt(db, "select mon$sql_dialect from mon$database"), 3);
  {
    Transaction tr(db);
    Query q(tr);
    // The system column is a blank-padded CHAR, hence the trim before comparing.
    q.SetSQL("select trim(rdb$character_set_name) from rdb$database");
    tr.Start();
    q.Execute();
    EXPECT_EQ(q.AsString(0), "WIN1251");
    tr.Commit();
  }
  Exec(db, "create table T (ID integer not null primary key, S varchar(10), F float, D double precision, "
           "TS timestamp, N numeric(9,2))");
  Transaction tr(db, "tr");
  Query ins(tr, "ins");
  ins.SetSQL("insert into T (ID, S, F, D, TS, N) values (?P0, ?P1, ?P2, ?P3, ?P4, ?P5)");
  tr.Start();
  const Timestamp when{2024, 2, 29, 23, 59, 58, 1234};
  // 12.375 is exact in binary and lies midway between 12.37 and 12.38, so it shows how the
  // numeric(9,2) column rounds a tie. The date is a leap day, and its last field must survive as
  // well.
  ins.SetParams({int64_t{1}, std::string("Привет"), 1.5, 2.25, when, 12.375});
  ins.Execute();
  // An empty Value stores null. The text "7" goes into the numeric column and is read back below
  // as 7.0.
  ins.SetParams({int64_t{2}, Value{}, Value{}, Value{}, Value{}, std::string("7")});
  ins.Execute();
  tr.Commit();

  Query sel(tr, "sel");
  sel.SetSQL("select S, F, D, TS, N from T where ID = ?");
  tr.Start();
  sel.SetParam(0, int64_t{1});
  sel.Execute();
  ASSERT_FALSE(sel.Eof());
  EXPECT_EQ(sel.AsString(0), "Привет");
  EXPECT_DOUBLE_EQ(sel.AsDouble(1), 1.5);
  EXPECT_DOUBLE_EQ(sel.AsDouble(2), 2.25);
  // The column is TS, yet the lower-case name finds it.
  EXPECT_EQ(std::get<Timestamp>(sel.Field("ts")), when);
  EXPECT_DOUBLE_EQ(sel.AsDouble(4), 12.38);  // rounded to the column's scale, halves to even
  sel.Next();
  EXPECT_TRUE(sel.Eof());
  // The same prepared select runs again with a new key, without another SetSQL.
  sel.SetParam(0, int64_t{2});
  sel.Execute();
  EXPECT_TRUE(sel.IsNull(0));
  EXPECT_DOUBLE_EQ(sel.AsDouble(4), 7.0);
  tr.Commit();

  // Text the column's character set cannot hold, and text too long for it, fail clearly.
  tr.Start();
  ins.SetParams({int64_t{3}, std::string("漢字"), Value{}, Value{}, Value{}, Value{}});
  try {
    ins.Execute();
    ADD_FAILURE() << "no error for untransliterable text";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("transliterate"), std::string::npos) << e.what();
  }
  // Forty-one letters exceed the ten characters of S, and also the 40 bytes that ten UTF-8
  // characters can take at four bytes each.
  ins.SetParams({int64_t{3}, std::string(41, 'x'), Value{}, Value{}, Value{}, Value{}});
  EXPECT_THROW(ins.Execute(), Error);
  tr.Rollback();
}

TEST(Firebird, ErrorsCarryFirebirdsStatusTextAndCodes) {
  TempFolder tmp;
  Attachment db;
  db.Create(tmp.File("t.fdb"));
  Transaction tr(db);
  Query q(tr);
  tr.Start();
  // SetSQL stands outside the try block, because the unknown table is expected to be reported by
  // Execute.
  q.SetSQL("select * from NO_SUCH_TABLE");
  try {
    q.Execute();
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("Table unknown"), std::string::npos) << text;
    EXPECT_NE(text.find("NO_SUCH_TABLE"), std::string::npos) << text;
    EXPECT_FALSE(e.Codes().empty());
    EXPECT_EQ(e.SqlCode(), -204);
  }
  // integer parameters that do not fit their column are refused, not cut
  Exec(db, "create table S (V smallint)");
  Query ins(tr);
  ins.SetSQL("insert into S values (?)");
  // A smallint holds -32768 to 32767, so this is one too many, while the lowest value further down
  // must be accepted. That last insert also shows that the query and its transaction remain usable
  // after two refused values.
  ins.SetParam(0, int64_t{32768});
  EXPECT_THROW(ins.Execute(), Error);
  ins.SetParam(0, std::string("12x"));
  EXPECT_THROW(ins.Execute(), Error);
  ins.SetParam(0, int64_t{-32768});
  EXPECT_NO_THROW(ins.Execute());
  tr.Commit();
  // The commit above ended the transaction, so a second commit and a further insert must both
  // throw.
  EXPECT_THROW(tr.Commit(), Error);  // not active
  EXPECT_THROW(ins.Execute(), Error);
  Attachment missing;
  // Open does not create a file that is missing; that is left to Create.
  EXPECT_THROW(missing.Open(tmp.File("missing.fdb")), Error);
}

TEST(Firebird, RollbackDiscardsCloseCommitsAndListsUserTables) {
  TempFolder tmp;
  const std::string path = tmp.File("t.fdb");
  {
    Attachment db;
    db.Create(path);
    Exec(db, "create table A (X integer)");
    Exec(db, "create table b (X integer)");
    Exec(db, "create view V as select X from A");
    Exec(db, "create procedure P as begin end");
    // Unquoted names are folded to upper case, so b is listed as B. The view V must not appear
    // among the tables.
    EXPECT_EQ(db.UserTables(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(db.ProcedureExists("P"));
    EXPECT_FALSE(db.ProcedureExists("Q"));

    // Both transactions are open at once on one attachment, so ending one must leave the other's
    // work alone.
    Transaction t1(db), t2(db);
    Query q1(t1), q2(t2);
    q1.SetSQL("insert into A values (1)");
    q2.SetSQL("insert into A values (2)");
    t1.Start();
    t2.Start();
    q1.Execute();
    q2.Execute();
    t1.Rollback();
    db.Close();  // commits t2
    EXPECT_FALSE(t2.Active());
  }
  Attachment db;
  db.Open(path);
  // The sum tells which insert survived: 2 means only the second, 1 only the first, and 3 both.
  EXPECT_EQ(ScalarInt(db, "select sum(X) from A"), 2);
  // statements prepared before a reconnect are prepared again
  Transaction tr(db);
  Query q(tr);
  q.SetSQL("select count(*) from A");
  tr.Start();
  q.Execute();
  EXPECT_EQ(q.AsInteger(0), 1);
  tr.Commit();
  db.Close();
  db.Open(path);
  // Closing the attachment ended the old transaction, so a new one is started; q still has its SQL
  // text.
  tr.Start();
  q.Execute();
  EXPECT_EQ(q.AsInteger(0), 1);
  tr.Commit();
}

// A read-only transaction may stay open across another's commits: each read sees what is
// committed by then, and it writes nothing.
TEST(Firebird, AReadOnlyTransactionKeptOpenReadsLaterCommitsAndRefusesWrites) {
  TempFolder tmp;
  const std::string path = tmp.File("t.fdb");
  Attachment db;
  db.Create(path);
  Exec(db, "create table A (X integer)");
  Transaction reader(db), writer(db);
  // The mode is chosen before Start, so that it applies to the transaction about to begin.
  reader.SetReadOnly(true);
  Query read(reader), write(writer);
  read.SetSQL("select count(*) from A");
  write.SetSQL("insert into A values (1)");
  // Taken before the reader starts, as the number to compare with once it is running.
  const std::uint64_t active = db.ActiveTransactions();
  reader.Start();
  // The engine counts it as committed from its start: it is not among the active ones.
  EXPECT_TRUE(reader.ActiveReadOnly());
  EXPECT_EQ(db.ActiveTransactions(), active);
  for (int n = 1; n <= 2; ++n) {
    writer.Start();
    write.Execute();
    writer.Commit();
    // The reader was not restarted, yet the count goes from 1 to 2 with the writer's commits. A
    // snapshot transaction would stay at 0.
    read.Execute();
    EXPECT_EQ(read.AsInteger(0), n);
    read.Close();
  }
  EXPECT_TRUE(reader.Active());
  Query refused(reader);
  refused.SetSQL("insert into A values (2)");
  EXPECT_THROW(refused.Execute(), Error);
  reader.Commit();
  // Two committed rows of 1 make 2; the refused insert would have raised the sum to 4.
  EXPECT_EQ(ScalarInt(db, "select sum(X) from A"), 2);
}

TEST(Firebird, TwoAttachmentsShareOneFile) {
  TempFolder tmp;
  const std::string path = tmp.File("t.fdb");
  Attachment a, b;
  a.Create(path);
  Exec(a, "create table A (X integer)");
  b.Open(path);  // the embedded engine in SuperClassic mode: no exclusive lock
  // Exec commits, so the new transaction on the other attachment can see the row while both stay
  // open.
  Exec(b, "insert into A values (5)");
  EXPECT_EQ(ScalarInt(a, "select sum(X) from A"), 5);
}

TEST(FirebirdServices, BackupRestoreValidateAndForcedWrites) {
  TempFolder tmp;
  const std::string path = tmp.File("t.fdb");
  {
    Attachment db;
    db.Create(path);
    Exec(db, "create table A (X integer)");
    Exec(db, "insert into A values (42)");
    EXPECT_TRUE(db.ForcedWrites());
  }
  Services svc(path);
  // The setting is stored in the database file, so an attachment opened afterwards reports it.
  svc.SetForcedWrites(false);
  {
    Attachment db;
    db.Open(path);
    EXPECT_FALSE(db.ForcedWrites());
  }
  svc.SetForcedWrites(true);
  std::vector<std::string> lines;
  svc.Backup(tmp.File("t.fbk"), [&](const std::string& l) { lines.push_back(l); });
  EXPECT_FALSE(lines.empty());
  EXPECT_GT(fs::file_size(tmp.File("t.fbk")), 0u);

  // A Services object for restoring is given the target path; the backup file is passed to
  // Restore.
  Services restore(tmp.File("r.fdb"));
  restore.Restore(tmp.File("t.fbk"), false);
  {
    Attachment db;
    db.Open(tmp.File("r.fdb"));
    EXPECT_EQ(ScalarInt(db, "select X from A"), 42);
  }
  EXPECT_THROW(restore.Restore(tmp.File("t.fbk"), false), Error);  // exists, no replace
  restore.Restore(tmp.File("t.fbk"), true);
  EXPECT_THROW(restore.Restore(tmp.File("missing.fbk"), true), Error);

  // On an undamaged file Validate and Repair must return normally, since they report damage by
  // throwing ErrorsFound.
  EXPECT_NO_THROW(svc.Validate());
  EXPECT_NO_THROW(svc.Repair());
  EXPECT_NO_THROW(svc.Sweep());
}

TEST(FirebirdServices, DamageFoundIsToldFromAFailureAndRestoreTakesItsOptions) {
  TempFolder tmp;
  const std::string path = tmp.File("d.fdb");
  {
    Attachment db;
    db.Create(path, false);
    Exec(db, "create table CELLS (PCODE integer not null primary key, DEPTH integer)");
    // One block inserts PCODE 0 to 4999 within a single transaction, which gives the count of 5000
    // expected after the restore.
    Exec(db, "execute block as declare i int = 0; begin while (i < 5000) do begin "
             "insert into CELLS values (:i, :i); i = i + 1; end end");
  }
  std::vector<std::string> lines;
  Services(path).Backup(tmp.File("d.fbk"), BackupOptions{.ignoreLimbo = true, .verbose = true},
                        [&](const std::string& l) { lines.push_back(l); });
  EXPECT_GT(lines.size(), 5u);

  Services restored(tmp.File("r.fdb"));
  // Page size and buffer count are read back from the restored database below, which shows that
  // the options reached the engine.
  restored.Restore(tmp.File("d.fbk"), RestoreOptions{.replace = true, .useAllSpace = true, .buffers = 3000, .pageSize = 4096});
  {
    Attachment db;
    db.Open(tmp.File("r.fdb"));
    EXPECT_EQ(ScalarInt(db, "select MON$PAGE_SIZE from MON$DATABASE"), 4096);
    EXPECT_EQ(ScalarInt(db, "select MON$PAGE_BUFFERS from MON$DATABASE"), 3000);
    EXPECT_EQ(ScalarInt(db, "select count(*) from CELLS"), 5000);
  }

  // A result above zero is required, so that validation really has a damaged page to find. The
  // backup was taken earlier and is not affected.
  ASSERT_GT(testsupport::DamageDataPage(path, "CELLS", 8192, 3), 0);
  try {
    Services(path).Validate();
    ADD_FAILURE() << "damage not found";
  } catch (const ErrorsFound& e) {
    EXPECT_NE(std::string(e.what()).find("Summary of validation errors"), std::string::npos);
  }
  EXPECT_THROW(Services(path).Repair(), ErrorsFound);  // found and mended
  // ErrorsFound is caught first, so a damage report cannot pass for the plain Error that a missing
  // file must give.
  try {
    Services(tmp.File("missing.fdb")).Validate();
    ADD_FAILURE() << "a missing file validated";
  } catch (const ErrorsFound&) {
    ADD_FAILURE() << "a failure reported as damage";
  } catch (const Error&) {
  }
}
