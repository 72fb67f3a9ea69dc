/*
 * Manages a Firebird database of depth and roughness cells: it opens the database, builds its
 * schema, creates cell tables on demand and merges values into them through a stored procedure
 * generated for each table. A cell write is checked, has its table and procedure ensured, and then
 * runs at once or, on a server database without commit, waits in held_ until a block is full or a
 * transaction hook sends it. Cell writes share UpdateTransaction, which a lock conflict or the
 * creation of a table commits early, so a batch of writes is not atomic. Failures are often caught
 * and left in lastError_ or passed to Show.
 */
#include "Common/database/DbSvcDM.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>

#include "Common/peano/Tencrypt.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/firebird/FirebirdServices.h"

namespace fb = benthora::fb;
namespace fs = std::filesystem;

namespace {

// A cell write waits this long for a cell that another writer holds before it frees its own
// cells and tries again (the server itself finds a deadlock between two programs only after
// its DeadlockTimeout), and gives up after kLockPatience.
constexpr int kLockWaitSeconds = 1;
// Measured from the first attempt at a statement and checked only after a conflict, so the last
// wait can run slightly past it.
constexpr auto kLockPatience = std::chrono::seconds(60);

// Forces a file's contents to disk. CreateDatabase also passes a folder, hence the read-only open:
// a directory can't be opened for writing, and syncing it makes a newly added name in it durable.
void SyncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  const int rc = fsync(fd);
  // Saved before close, which may set errno itself.
  const int err = errno;
  close(fd);
  if (rc != 0) throw std::runtime_error("Cannot write " + path + " to disk: " + std::strerror(err));
}

// The cast to unsigned char matters, since toupper is undefined for negative values other than
// EOF.
std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* kMarkLineTable =
    "CREATE TABLE MARKLINE(\n"
    "MLKEY INTEGER NOT NULL PRIMARY KEY,\n"
    "MLTYPE SMALLINT,\n"
    "MLDATE TIMESTAMP,\n"
    "GRPID INTEGER DEFAULT 1,\n"
    "LAT INTEGER DEFAULT 0,\n"
    "LNG INTEGER DEFAULT 0,\n"
    "HEIGHT INTEGER DEFAULT 0,\n"
    "COLOUR INTEGER DEFAULT 0,\n"
    "LOCKED SMALLINT DEFAULT 0,\n"
    "MLDESC VARCHAR(80))";

const char* kLineNodesTable =
    "CREATE TABLE LINENODES(\n"
    "LNKEY INTEGER NOT NULL PRIMARY KEY,\n"
    "LNFKEY INTEGER NOT NULL,\n"
    "LNTYPE INTEGER DEFAULT 0,\n"
    "LNLAT INTEGER DEFAULT 0,\n"
    "LNLNG INTEGER DEFAULT 0,\n"
    "DEPTH INTEGER DEFAULT 0,\n"
    "TMP INTEGER DEFAULT 0)";

// The body goes between BEGIN and END as it is, so it has to be complete statements, each with its
// own semicolon. A body that assigns the key without a test replaces any key given in the INSERT;
// the one for LAKES fills it only when it is null.
std::string KeyTrigger(const std::string& name, const std::string& table,
                       const std::string& body) {
  return "CREATE TRIGGER " + name + " FOR " + table +
         "\n"
         "ACTIVE BEFORE INSERT POSITION 0\n"
         "AS\n"
         "BEGIN\n" +
         body +
         "\n"
         "END";
}

}  // namespace

// ------------------------------------------------------------------------------- life cycle

TB3DDataModule::TB3DDataModule() {
  // Cell writes come in long batches; their transaction keeps no undo log of its own.
  UpdateTransaction.SetNoAutoUndo(true);
  UpdateTransaction.SetLockTimeout(kLockWaitSeconds);
  // Merges in held_ belong to this transaction although the server has not seen them yet. The
  // first hook sends them, the second forgets them, so that none is carried over into a later
  // transaction.
  UpdateTransaction.SetWriteHooks([this] { SendAllHeld(); }, [this] { held_.clear(); });
  CellReadTrans.SetReadOnly(true);
  // Fixed texts of the two line-point statements; their one parameter is positional.
  LineNodeQuery.SetSQL("select * from line_nodes where pcode = ?");
  LineNodeQuery2.SetSQL("Select * from linenodes where lnfkey = ?");
}

// Destroying the module commits work that is still open rather than rolling it back. The commit
// comes before the close because it needs the connection.
TB3DDataModule::~TB3DDataModule() {
  CommitAllTransactions();
  Bathydatabase.Close();
}

void TB3DDataModule::Show(const std::string& text) {
  if (OnMessage) OnMessage(text);
  else std::cerr << text << std::endl;
}

// What the module knows of a database's cell tables holds for one connection only: the file
// may be another, or a replaced one, at the next.
void TB3DDataModule::Connect() {
  if (Bathydatabase.Connected()) return;
  ClearTableNames();
  Bathydatabase.Open(databaseName_);
}

void TB3DDataModule::Disconnect() {
  Bathydatabase.Close();
  ClearTableNames();
}

void TB3DDataModule::EnsureConnected() { Connect(); }

// The merge procedures act on modes 1 and 2: 1 overwrites an existing cell, 2 leaves it alone and
// only adds new ones. Mode 0 averages. Mode 3 has no branch of its own in the procedures;
// WriteDepth turns it into a count of -1, which replaces the value.
void TB3DDataModule::SetUpdateMode(int mode) {
  if (mode < 0 || mode > 3)
    throw std::invalid_argument("Update mode " + std::to_string(mode) + " is not 0..3");
  updateMode_ = mode;
}

// --------------------------------------------------------------------------------- helpers

void TB3DDataModule::Run(fb::Query& q, const std::string& sql) {
  // Starts the query's transaction when needed but never ends it. The caller commits, so several
  // calls can share one transaction, and a call straight after a commit opens a new one.
  StartIfIdle(q.Trans());
  q.Close();
  q.SetSQL(sql);
  q.Execute();
}

void TB3DDataModule::StartIfIdle(fb::Transaction& t) {
  if (!t.Active()) t.Start();
}

void TB3DDataModule::CommitIfActive(fb::Transaction& t) {
  if (t.Active()) t.Commit();
}

void TB3DDataModule::RollbackIfActive(fb::Transaction& t) noexcept { t.EndQuietly(false); }

std::vector<std::string> TB3DDataModule::UserTables() {
  EnsureConnected();
  return Bathydatabase.UserTables();
}

// Each commit has its own try block, so one that fails doesn't keep the others from being
// committed. Errors are dropped without a message, which lets the destructor call this.
void TB3DDataModule::CommitAllTransactions() noexcept {
  for (fb::Transaction* t : Bathydatabase.Transactions()) {
    try {
      if (t->Active()) t->Commit();
    } catch (...) {
    }
  }
}

// Compares without regard to case, so "System" finds the table that Firebird stores as SYSTEM.
bool TB3DDataModule::TableExists(const std::string& name) {
  const std::string wanted = Upper(name);
  for (const auto& t : UserTables())
    if (Upper(t) == wanted) return true;
  return false;
}

// Runs one statement in a transaction of its own, committed before the return, so it neither
// commits nor rolls back cell writes pending in UpdateTransaction. Work still open in Adhoc2Trans
// is committed first, because Start needs an idle transaction.
bool TB3DDataModule::ExecuteSQL(const std::string& sql) {
  try {
    CommitIfActive(Adhoc2Trans);
    Adhoc2Trans.Start();
    Adhoc2.Close();
    Adhoc2.SetSQL(sql);
    Adhoc2.Execute();
    CommitIfActive(Adhoc2Trans);
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(Adhoc2Trans);
    Show(std::string("[ExecuteSQL] unexpected error=") + e.what());
    return false;
  }
}

// True when the statement yields at least one row. False means either no row or an error; only the
// message passed to Show tells them apart.
bool TB3DDataModule::ExecuteExistSQL(const std::string& sql) {
  try {
    CommitIfActive(AdhocTrans);
    AdhocTrans.Start();
    AdhocQuery.Close();
    AdhocQuery.SetSQL(sql);
    AdhocQuery.Execute();
    const bool found = AdhocQuery.Open() && !AdhocQuery.Eof();
    CommitIfActive(AdhocTrans);
    return found;
  } catch (const std::exception& e) {
    RollbackIfActive(AdhocTrans);
    Show(std::string("[ExecuteExistSQL] unexpected error=") + e.what());
    return false;
  }
}

// Counts the cell tables by the first five letters of their names and reads the stored schema
// version. The outputs are set before anything can fail, so StoredVersion stays 0 when there is no
// SYSTEM table or it has no row.
void TB3DDataModule::GetDatabaseStatistics(int& BathiCount, int& BathyCount, int& RoughCount,
                                           int& LatestVersionOut, int& StoredVersion) {
  BathiCount = BathyCount = RoughCount = StoredVersion = 0;
  LatestVersionOut = LatestVersion;
  EnsureConnected();
  CommitIfActive(DBTrans);
  std::vector<std::string> tables;
  {
    fb::Query list(DBTrans);
    // Leaves out system tables and views (a view has a view_blr). The names are trimmed because
    // Firebird pads them with blanks.
    list.SetSQL(
        "select trim(rdb$relation_name) from rdb$relations "
        "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null");
    DBTrans.Start();
    for (list.Execute(); !list.Eof(); list.Next()) tables.push_back(list.AsString(0));
    DBTrans.Commit();
  }
  for (const auto& t : tables) {
    // BATHI100 counts as bathi and ROUGHY100 as rough, while a BATHD table is counted in neither
    // bath total.
    const std::string head = Lower(t.substr(0, 5));
    if (head == "bathi") ++BathiCount;
    else if (head == "bathy") ++BathyCount;
    else if (head == "rough") ++RoughCount;
  }
  if (!TableExists("System")) return;
  // Only a transaction opened by this read is committed here. One that was already active may
  // carry a batch of cell writes, and ending that is up to whoever began it.
  const bool started = !UpdateTransaction.Active();
  Run(UpdateQuery, "Select * from system");
  if (!UpdateQuery.Eof()) StoredVersion = static_cast<int>(fb::ToInteger(UpdateQuery.Field("VERSION")));
  UpdateQuery.Close();
  if (started) UpdateTransaction.Commit();
}

int TB3DDataModule::CountTables() { return static_cast<int>(UserTables().size()); }

void TB3DDataModule::SetForcedWrites(bool On) {
  try {
    // Uses the name of the open database when there is one, otherwise the configured name, so the
    // setting can be changed without a connection.
    fb::Services svc(Bathydatabase.Connected() ? Bathydatabase.DatabaseName() : databaseName_);
    svc.SetForcedWrites(On);
  } catch (const std::exception& e) {
    // The setting is a preference; the database works either way.
    lastError_ = e.what();
  }
}

bool TB3DDataModule::ForcedWritesOn() {
  EnsureConnected();
  return Bathydatabase.ForcedWrites();
}

void TB3DDataModule::ShowOpenQueries() {
  for (fb::Transaction* t : Bathydatabase.Transactions())
    for (fb::Query* q : t->Queries())
      if (q->Open()) Show("Open - " + q->Name());
}

// ------------------------------------------------------------------ schema creation routines

bool TB3DDataModule::CreateSystemTable() {
  // The table is committed before its first row goes in, because Firebird lets no statement use a
  // table whose creation is still uncommitted. BuildSchema later raises the version from 0.
  try {
    Run(UpdateQuery,
        "CREATE TABLE SYSTEM (VERSION INTEGER NOT NULL, USERCHAR VARCHAR(200), "
        "PRIMARY KEY (VERSION))");
    UpdateTransaction.Commit();
    Run(UpdateQuery, "INSERT INTO SYSTEM (VERSION, USERCHAR) VALUES (0, '')");
    UpdateTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateTransaction);
    Show(std::string("Error creating system table. ") + e.what());
    return false;
  }
}

bool TB3DDataModule::CreateGroupTable() {
  // Tells the error message which step failed: 1 the table, 2 the generator, 3 the trigger.
  int position = 0;
  try {
    CommitIfActive(UpdateDb2Trans);
    UpdateDb2Trans.Start();
    if (TableExists("MLGROUP")) return false;
    position = 1;
    Run(UpdateDb2,
        "CREATE TABLE MLGROUP(\n"
        "GRPKEY INTEGER NOT NULL PRIMARY KEY,\n"
        "GRPDESC VARCHAR(40))");
    position = 2;
    Run(UpdateDb2, "CREATE GENERATOR MLGROUP_GEN;");
    position = 3;
    Run(UpdateDb2, KeyTrigger("MLGROUP_TRIG", "MLGROUP", "  NEW.GRPKEY = gen_id(MLGROUP_GEN, 1);"));
    UpdateDb2Trans.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateDb2Trans);
    Show("Error creating group table. Please report this error and position " +
         std::to_string(position) + "  actual error=" + e.what());
    return false;
  }
}

// Needs MLGROUP to exist already, since it inserts the first group and then links MARKLINE to that
// table. The position counter is raised before each step, so an error message shows the step that
// failed.
bool TB3DDataModule::CreateMarkLineTables() {
  int position = 0;
  try {
    CommitIfActive(UpdateDBTrans);
    UpdateDBTrans.Start();
    position = 1;
    Run(UpdateDB, kMarkLineTable);
    position = 2;
    // The table is committed by itself; the next Run starts a new transaction for the indexes,
    // LINENODES, the generators and the triggers.
    UpdateDBTrans.Commit();
    position = 3;
    Run(UpdateDB, "CREATE INDEX LAT_INDX ON MARKLINE(LAT);");
    position = 4;
    Run(UpdateDB, "CREATE INDEX LNG_INDX ON MARKLINE(LNG);");
    position = 5;
    Run(UpdateDB, kLineNodesTable);
    position = 6;
    Run(UpdateDB, "CREATE INDEX LNLAT_INDX ON LINENODES(LNLAT);");
    position = 7;
    Run(UpdateDB, "CREATE INDEX LNLNG_INDX ON LINENODES(LNLNG);");
    position = 8;
    Run(UpdateDB, "CREATE GENERATOR MARKLINE_GEN;");
    position = 9;
    Run(UpdateDB, KeyTrigger("MARKLINE_TRIG", "MARKLINE", "  NEW.MLKEY = gen_id(MARKLINE_GEN, 1);"));
    position = 10;
    Run(UpdateDB, "CREATE GENERATOR LINENODES_GEN;");
    position = 11;
    Run(UpdateDB,
        KeyTrigger("LINENODES_TRIG", "LINENODES", "  NEW.LNKEY = gen_id(LINENODES_GEN, 1);"));
    position = 12;
    // The DDL above takes effect at this commit; the group row follows in its own transaction.
    UpdateDBTrans.Commit();
    // In a new database MLGROUP_TRIG gives this row key 1, the first value of its generator. That
    // matches the default of 1 for MARKLINE.GRPID, so a mark stored without a group lands in Main
    // once the foreign key exists.
    Run(UpdateDB, "insert into mlgroup (grpdesc) values('Main');");
    UpdateDBTrans.Commit();
    position = 13;
    // The result is not tested here. A failure goes through Show, and that is how BuildSchema
    // notices it.
    CreateGroupConstraints();
    position = 14;
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateDBTrans);
    Show("Error creating marks lines tables. Please report this error and position " +
         std::to_string(position) + "  actual error=" + e.what());
    return false;
  }
}

// Adds the two foreign keys, each committed by itself, so the first stays when the second fails.
// After the first commit, Run starts the transaction again for the second statement.
bool TB3DDataModule::CreateGroupConstraints() {
  try {
    CommitIfActive(UpdateDb2Trans);
    UpdateDb2Trans.Start();
    if (TableExists("MLGROUP")) {
      Run(UpdateDb2,
          "ALTER TABLE MARKLINE ADD CONSTRAINT FK_MARKLINE_MLGROUP FOREIGN KEY (GRPID) "
          "REFERENCES MLGROUP (GRPKEY) ON DELETE SET NULL");
      UpdateDb2Trans.Commit();
    }
    if (TableExists("MARKLINE")) {
      Run(UpdateDb2,
          "ALTER TABLE LINENODES ADD CONSTRAINT FK_LINENODES_MARKLINE FOREIGN KEY (LNFKEY) "
          "REFERENCES MARKLINE (MLKEY) ON DELETE SET NULL");
      UpdateDb2Trans.Commit();
    }
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateDb2Trans);
    Show(std::string("Error creating group constraint. Please report this error and position ") +
         "1" + "  actual error=" + e.what());
    return false;
  }
}

// Drops triggers, generators and indexes first, then the tables from the referring side: LINENODES
// and MARKLINE, and last MLGROUP, to which MARKLINE refers. True means that the three commits went
// through, not that each object was there.
bool TB3DDataModule::DropMarkLineObjects() {
  struct Step {
    const char* sql;
    const char* label;  // shown in front of the error text
  };
  // The triggers go before the generators they use: the server refuses to drop a generator
  // that a trigger still depends on, which would leave the generators behind.
  static const Step first[] = {
      {"DROP TRIGGER MLGROUP_TRIG", "DROP TRIGGER MLGROUP_TRIG"},
      {"DROP TRIGGER MARKLINE_TRIG", "DROP TRIGGER MARKLINE_TRIG"},
      {"DROP TRIGGER LINENODES_TRIG", "DROP TRIGGER LINENODES_TRIG"},
      {"DROP GENERATOR MARKLINE_GEN", "DROP GENERATOR MARKLINE_GEN "},
      {"DROP GENERATOR LINENODES_GEN", "DROP GENERATOR LINENODES_GEN "},
      {"DROP GENERATOR MLGROUP_GEN", "DROP GENERATOR MLGROUP_GEN "},
      {"DROP INDEX LNLAT_INDX", "DROP INDEX LNLAT_INDX"},
      {"DROP INDEX LNLNG_INDX", "DROP INDEX LNLNG_IND"},
      {"DROP INDEX LAT_INDX", "DROP INDEX LAT_INDX"},
      {"DROP INDEX LNG_INDX", "DROP INDEX LNG_INDX"},
  };
  static const Step second[] = {{"DROP TABLE LINENODES", "DROP TABLE LINENODES "},
                                {"DROP TABLE MARKLINE", "DROP TABLE MARKLINE "}};
  static const Step third[] = {{"DROP TABLE MLGROUP", "DROP TABLE MLGROUP "}};
  // A failed DROP is shown and the loop goes on, so a partly built set of objects can still be
  // cleared. A failing commit is outside this handler and ends the whole method.
  auto runAll = [this](const auto& steps) {
    for (const Step& s : steps) {
      try {
        Run(UpdateDB, s.sql);
      } catch (const fb::Error& e) {
        Show(std::string(s.label) + e.what());
      }
    }
  };
  try {
    // Firebird refuses to drop objects that are in use, so the work starts on a fresh connection
    // that has nothing open on these tables.
    Disconnect();
    Connect();
    CommitIfActive(UpdateDBTrans);
    UpdateDBTrans.Start();
    runAll(first);
    UpdateDBTrans.Commit();
    UpdateDBTrans.Start();
    runAll(second);
    UpdateDBTrans.Commit();
    UpdateDBTrans.Start();
    runAll(third);
    UpdateDBTrans.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateDBTrans);
    Show(std::string("Error dropping marks lines tables. Please report this error and position ") +
         "0" + "  actual error=" + e.what());
    return false;
  }
}

// Works in three commits, because the generator and trigger build on the table, and the first row
// needs the trigger to fill in its LAKEID.
bool TB3DDataModule::CreateLakesTable() {
  try {
    Run(UpdateQuery,
        "CREATE TABLE LAKES(\n"
        "LAKEID INTEGER NOT NULL PRIMARY KEY,\n"
        "ALTITUDE INTEGER DEFAULT 0,\n"
        "LAT FLOAT DEFAULT 0,\n"
        "LNG FLOAT DEFAULT 0,\n"
        "LAKEDESC VARCHAR(80))");
    UpdateTransaction.Commit();
    Run(UpdateQuery, "CREATE GENERATOR GEN_LAKEID;");
    Run(UpdateQuery, KeyTrigger("TRG_LAKE", "LAKES",
                                " IF (NEW.LAKEID IS NULL) THEN\n"
                                "   NEW.LAKEID = GEN_ID(GEN_LAKEID,1);"));
    UpdateTransaction.Commit();
    Run(UpdateQuery,
        "INSERT INTO LAKES (ALTITUDE, LAT, LNG, LAKEDESC) "
        "VALUES (-625, -41.82484, 172.8398, 'Lake Rotoiti')");
    UpdateTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateTransaction);
    Show(e.what());
    return false;
  }
}

// -------------------------------------------------------------------------- new databases

void TB3DDataModule::BuildSchema() {
  // The creation routines report by Show and return only a bool. Catching their messages here
  // turns the first one into the text of the exception; later messages are ignored.
  std::string failure;
  OnMessage = [&failure](const std::string& text) {
    if (failure.empty()) failure = text;
  };
  // Turns a false result into an exception, so that CreateDatabase discards the unfinished
  // database.
  auto check = [&failure](bool ok) {
    if (!ok) throw std::runtime_error(failure.empty() ? "schema creation failed" : failure);
  };
  check(CreateSystemTable());
  Run(UpdateQuery,
      "ALTER TABLE SYSTEM ADD Pwd VARCHAR(" + std::to_string(PasswordColumnWidth) + ")");
  UpdateTransaction.Commit();
  check(CreateGroupTable());
  // CreateMarkLineTables returns true even when the foreign keys could not be added, so an empty
  // failure text is required as well.
  check(CreateMarkLineTables() && failure.empty());  // its foreign keys included
  check(CreateLakesTable());
  // The version is written last, so a database whose build stopped halfway still holds 0.
  Run(UpdateQuery, "Update SYSTEM set VERSION = " + std::to_string(LatestVersion));
  UpdateTransaction.Commit();
}

// Creates a complete database or leaves none behind. A server database is built under its final
// name and dropped on failure; a local one is built under a temporary name and moved into place at
// the end. An existing database is never replaced.
void TB3DDataModule::CreateDatabase(const std::string& path) {
  std::error_code ec;
  if (fb::IsServerName(path)) {
    // The server makes the file itself and refuses one that exists; a half-built one is dropped.
    TB3DDataModule dm;
    dm.Bathydatabase.Create(path, false);
    try {
      dm.BuildSchema();
      dm.CommitAllTransactions();
      dm.Bathydatabase.Close();
      fb::Services(path).SetForcedWrites(true);
    } catch (...) {
      try {
        // The failure may have come after the close, in which case dropping needs a new
        // connection.
        if (!dm.Bathydatabase.Connected()) dm.Bathydatabase.Open(path);
        dm.Bathydatabase.Drop();
      } catch (const std::exception&) {
      }
      throw;
    }
    return;
  }
  if (fs::exists(path, ec)) throw std::runtime_error("The database " + path + " already exists");
  std::random_device rd;
  // Process number and random number keep two programs that create the same database from sharing
  // a temporary file. It sits in the target's folder, since neither a rename nor a hard link can
  // cross file systems.
  const std::string tmp = path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(rd());
  try {
    {
      // Dozens of small DDL commits: build through the system's cache, synchronise once.
      TB3DDataModule dm;
      dm.Bathydatabase.Create(tmp, false);
      dm.BuildSchema();
    }
    // The inner module has gone out of scope by now, which committed and closed the database. Only
    // then is the setting changed and the file synchronised, so the sync covers the finished file.
    fb::Services(tmp).SetForcedWrites(true);
    SyncFile(tmp);
    // Into place only when complete, and never over a file that appeared meanwhile.
    if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      // EINVAL and ENOSYS mean that the file system or kernel doesn't support the no-replace
      // rename. Any other error, such as EEXIST for a file that has appeared, is final.
      if (err != EINVAL && err != ENOSYS)
        throw std::runtime_error("Cannot create " + path + ": " + std::strerror(err));
      // A hard link keeps the same promise as the rename: it fails when the target exists. The
      // temporary name is removed afterwards.
      if (link(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("Cannot create " + path + ": " + std::strerror(errno));
      unlink(tmp.c_str());
    }
    // Synchronises the folder, because the new name is an entry in it and not part of the file. A
    // path without a folder part means the current directory.
    SyncFile(fs::path(path).parent_path().empty() ? std::string(".")
                                                  : fs::path(path).parent_path().string());
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
}

// Returns the path of the template, creating it on first use. When creation fails but the file is
// there afterwards, the one that appeared is used.
std::string TB3DDataModule::EnsureTemplateDatabase(const std::string& folder) {
  const std::string path = (fs::path(folder) / TemplateFileName).string();
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  try {
    CreateDatabase(path);
  } catch (const std::exception&) {
    if (!fs::exists(path, ec)) throw;  // another program made it meanwhile otherwise
  }
  return path;
}

// ------------------------------------------------------------------------------ cell tables

bool TB3DDataModule::ValidCellTableName(const std::string& table) {
  size_t i;
  if (table.rfind("BATH", 0) == 0) i = 4;
  else if (table.rfind("ROUGH", 0) == 0) i = 5;
  else return false;
  if (i >= table.size() || (table[i] != 'I' && table[i] != 'Y' && table[i] != 'D')) return false;
  if (++i >= table.size()) return false;
  return std::all_of(table.begin() + static_cast<long>(i), table.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-';
  });
}

std::string TB3DDataModule::DepthTableSQL(const std::string& table) {
  return "CREATE TABLE " + table +
         "(PCODE INTEGER NOT NULL PRIMARY KEY, DEPTH SMALLINT NOT NULL, ICOUNT SMALLINT)";
}

std::string TB3DDataModule::RoughTableSQL(const std::string& table) {
  return "CREATE TABLE " + table +
         "(PCODE INTEGER NOT NULL PRIMARY KEY, ROUGH SMALLINT DEFAULT 0, HARD SMALLINT DEFAULT 0, "
         "ICOUNT SMALLINT)";
}

// The cell row is read WITH LOCK: a second writer of the same cell waits for the first to commit
// and then merges into its result instead of overwriting it. A row another writer inserted
// between our look-up and our insert is merged into the same way.
std::string TB3DDataModule::DepthProcedureSQL(const std::string& table, int threshold,
                                              bool alter) {
  const std::string t = table;
  // Used twice in the procedure: first to find the cell, and again after a unique key violation,
  // when another writer's row has to be read before merging into it.
  const std::string lookUp =
      "SELECT DEPTH, ICOUNT FROM " + t + " WHERE PCODE = :PCODE WITH LOCK INTO :CURDEPTH, :CURCOUNT;";
  // A new cell is stored as given. For an existing one, UMODE 2 changes nothing, and UMODE 1 or a
  // negative count replaces the depth. Otherwise both depths are unscrambled with XCODE and
  // averaged by count: 100 with count 3 and 120 with count 1 give (300 + 120) / 4 = 105, count 4.
  // With a limit of 30, a new depth of 140 would leave the 100 in place and still raise the count
  // to 4. Averaged counts stop at 32766, because 32767 marks a cell that only UMODE 1 may change.
  return std::string(alter ? "ALTER" : "CREATE") + " PROCEDURE UPDATE2_" + t +
         " (PCODE INTEGER, DEPTH SMALLINT, ICOUNT SMALLINT, XCODE SMALLINT, UMODE SMALLINT)\n"
         "AS\n"
         "DECLARE VARIABLE CURDEPTH SMALLINT;\n"
         "DECLARE VARIABLE CURCOUNT SMALLINT;\n"
         "DECLARE VARIABLE XDEPTH SMALLINT;\n"
         "DECLARE VARIABLE NEWCOUNT INTEGER;\n"
         "DECLARE VARIABLE NEWDEPTH FLOAT;\n"
         "BEGIN\n"
         "  CURDEPTH = NULL;\n"
         "  " + lookUp + "\n"
         "  IF (CURDEPTH IS NULL) THEN\n"
         "  BEGIN\n"
         "    INSERT INTO " + t + " (PCODE, DEPTH, ICOUNT) VALUES (:PCODE, :DEPTH, ABS(:ICOUNT));\n"
         "    EXIT;\n"
         "    WHEN GDSCODE UNIQUE_KEY_VIOLATION DO\n"
         "      " + lookUp + "\n"
         "  END\n"
         "  IF (UMODE = 2) THEN EXIT;\n"
         "  IF (UMODE = 1) THEN ICOUNT = -1;\n"
         "  IF (ICOUNT < 0) THEN\n"
         "  BEGIN\n"
         "    ICOUNT = -ICOUNT;\n"
         "    XDEPTH = DEPTH;\n"
         "  END\n"
         "  ELSE\n"
         "  BEGIN\n"
         "    CURDEPTH = BIN_XOR(CURDEPTH, XCODE);\n"
         "    IF (CURCOUNT < 0) THEN CURCOUNT = -CURCOUNT;\n"
         "    DEPTH = BIN_XOR(DEPTH, XCODE);\n"
         "    NEWDEPTH = ABS(CURDEPTH - DEPTH);\n"
         "    NEWCOUNT = CURCOUNT + ICOUNT;\n"
         "    IF (CURCOUNT > 1 AND NEWDEPTH > " + std::to_string(threshold) + ") THEN\n"
         "      NEWDEPTH = CURDEPTH;\n"
         "    ELSE\n"
         "      NEWDEPTH = (CURDEPTH * CURCOUNT + DEPTH * ICOUNT) / NEWCOUNT;\n"
         "    IF (CURCOUNT = 32767) THEN ICOUNT = 32767;\n"
         "    ELSE IF (NEWCOUNT > 32766) THEN ICOUNT = 32766;\n"
         "    ELSE ICOUNT = NEWCOUNT;\n"
         "    XDEPTH = NEWDEPTH;\n"
         "    XDEPTH = BIN_XOR(XDEPTH, XCODE);\n"
         "  END\n"
         "  IF (UMODE = 1) THEN\n"
         "    UPDATE " + t + " SET DEPTH = :XDEPTH, ICOUNT = :ICOUNT WHERE PCODE = :PCODE;\n"
         "  ELSE IF (CURCOUNT < 32767) THEN\n"
         "    UPDATE " + t + " SET DEPTH = :XDEPTH, ICOUNT = :ICOUNT WHERE PCODE = :PCODE;\n"
         "END";
}

// Follows the same pattern as the depth procedure, but without scrambling and with a fixed limit
// of 10 for each value separately. Rough 20 with count 4 and 26 with count 2 give (80 + 52) / 6 =
// 22; a hard value going from 50 to 65 is too far off and stays 50. UTYPE 1 updates only ROUGH, 2
// only HARD, others both, while a new row takes both whatever UTYPE is. A count of 32767 protects
// the cell in each mode, including UMODE 1.
std::string TB3DDataModule::RoughProcedureSQL(const std::string& table, bool alter) {
  const std::string t = table;
  const std::string lookUp = "SELECT ROUGH, HARD, ICOUNT FROM " + t +
                             " WHERE PCODE = :PCODE WITH LOCK INTO :CURROUGH, :CURHARD, :CURCOUNT;";
  return std::string(alter ? "ALTER" : "CREATE") + " PROCEDURE UPDATE2_" + t +
         " (PCODE INTEGER, ROUGH SMALLINT, HARD SMALLINT, ICOUNT SMALLINT, UMODE SMALLINT, "
         "UTYPE SMALLINT)\n"
         "AS\n"
         "DECLARE VARIABLE CURROUGH SMALLINT;\n"
         "DECLARE VARIABLE CURHARD SMALLINT;\n"
         "DECLARE VARIABLE CURCOUNT SMALLINT;\n"
         "DECLARE VARIABLE XROUGH SMALLINT;\n"
         "DECLARE VARIABLE XHARD SMALLINT;\n"
         "DECLARE VARIABLE NEWCOUNT INTEGER;\n"
         "DECLARE VARIABLE NEWROUGH FLOAT;\n"
         "DECLARE VARIABLE NEWHARD FLOAT;\n"
         "BEGIN\n"
         "  CURROUGH = NULL;\n"
         "  " + lookUp + "\n"
         "  IF (CURROUGH IS NULL) THEN\n"
         "  BEGIN\n"
         "    INSERT INTO " + t +
         " (PCODE, ROUGH, HARD, ICOUNT) VALUES (:PCODE, :ROUGH, :HARD, ABS(:ICOUNT));\n"
         "    EXIT;\n"
         "    WHEN GDSCODE UNIQUE_KEY_VIOLATION DO\n"
         "      " + lookUp + "\n"
         "  END\n"
         "  IF (UMODE = 2) THEN EXIT;\n"
         "  IF (UMODE = 1) THEN ICOUNT = -1;\n"
         "  IF (ICOUNT < 0) THEN\n"
         "  BEGIN\n"
         "    ICOUNT = -ICOUNT;\n"
         "    XROUGH = ROUGH;\n"
         "    XHARD = HARD;\n"
         "  END\n"
         "  ELSE\n"
         "  BEGIN\n"
         "    NEWROUGH = ABS(CURROUGH - ROUGH);\n"
         "    NEWCOUNT = CURCOUNT + ICOUNT;\n"
         "    IF (CURCOUNT > 1 AND NEWROUGH > 10) THEN\n"
         "      NEWROUGH = CURROUGH;\n"
         "    ELSE\n"
         "      NEWROUGH = (CURROUGH * CURCOUNT + ROUGH * ICOUNT) / NEWCOUNT;\n"
         "    NEWHARD = ABS(CURHARD - HARD);\n"
         "    IF (CURCOUNT > 1 AND NEWHARD > 10) THEN\n"
         "      NEWHARD = CURHARD;\n"
         "    ELSE\n"
         "      NEWHARD = (CURHARD * CURCOUNT + HARD * ICOUNT) / NEWCOUNT;\n"
         "    IF (NEWCOUNT > 32767) THEN ICOUNT = 32767;\n"
         "    ELSE IF (NEWCOUNT > 32766) THEN ICOUNT = 32766;\n"
         "    ELSE ICOUNT = NEWCOUNT;\n"
         "    XROUGH = NEWROUGH;\n"
         "    XHARD = NEWHARD;\n"
         "  END\n"
         "  IF (CURCOUNT < 32767) THEN\n"
         "  BEGIN\n"
         "    IF (UTYPE = 1) THEN\n"
         "      UPDATE " + t + " SET ROUGH = :XROUGH, ICOUNT = :ICOUNT WHERE PCODE = :PCODE;\n"
         "    ELSE IF (UTYPE = 2) THEN\n"
         "      UPDATE " + t + " SET HARD = :XHARD, ICOUNT = :ICOUNT WHERE PCODE = :PCODE;\n"
         "    ELSE\n"
         "      UPDATE " + t +
         " SET ROUGH = :XROUGH, HARD = :XHARD, ICOUNT = :ICOUNT WHERE PCODE = :PCODE;\n"
         "  END\n"
         "END";
}

// Creates the table, if asked, and then its merge procedure. CommitAllTransactions comes first, so
// cell writes still pending are committed as a side effect. A failed table step doesn't stop the
// procedure step, but the result is then false, with the last error in lastError_.
bool TB3DDataModule::CreateDepthTable(const std::string& table, bool Fine, bool CreateTable) {
  CommitAllTransactions();
  if (!ValidCellTableName(table)) {
    lastError_ = "\"" + table + "\" is not a cell table name";
    return false;
  }
  bool result = true;
  if (CreateTable) {
    try {
      Run(BathyQuery, DepthTableSQL(table));
    } catch (const std::exception& e) {
      lastError_ = e.what();
      result = false;
    }
    try {
      CommitIfActive(BathyTransaction);
    } catch (const std::exception& e) {
      lastError_ = e.what();
      result = false;
      RollbackIfActive(BathyTransaction);
    }
  }
  try {
    // The limit for averaging is compiled into the procedure: 100 units for fine tables, 30 for
    // the others. A later change of it needs the ALTER form for tables that exist already.
    Run(BathyQuery, DepthProcedureSQL(table, Fine ? 100 : 30));
    BathyTransaction.Commit();
  } catch (const std::exception& e) {
    lastError_ = e.what();
    RollbackIfActive(BathyTransaction);
    result = false;
  }
  return result;
}

// The table and its procedure are separate transactions, so a table that exists already doesn't
// keep the procedure from being created. Fine has no effect: roughness uses one limit for all
// tables.
bool TB3DDataModule::CreateRoughTable(const std::string& table, bool /*Fine*/) {
  CommitAllTransactions();
  if (!ValidCellTableName(table)) {
    lastError_ = "\"" + table + "\" is not a cell table name";
    return false;
  }
  bool result = true;
  try {
    Run(SPUpdate, RoughTableSQL(table));
    SPUpdateTrans.Commit();
  } catch (const std::exception& e) {
    lastError_ = e.what();
    RollbackIfActive(SPUpdateTrans);
    Show(std::string("err2=") + e.what());
    result = false;
  }
  try {
    Run(SPUpdate, RoughProcedureSQL(table));
    SPUpdateTrans.Commit();
  } catch (const std::exception& e) {
    lastError_ = e.what();
    RollbackIfActive(SPUpdateTrans);
    Show(std::string("err=") + e.what());
    result = false;
  }
  return result;
}

// Makes sure that a cell table and its UPDATE2_ procedure both exist, since writes go through the
// procedure. Creating either one commits the pending transactions on the way.
bool TB3DDataModule::EnsureCellTable(const std::string& table, bool depth) {
  if (!ValidCellTableName(table)) {
    lastError_ = "\"" + table + "\" is not a cell table name";
    return false;
  }
  const std::string procedure = "UPDATE2_" + table;
  try {
    const bool haveTable = TableExists(table);
    // The usual case ends here and commits nothing.
    if (haveTable && Bathydatabase.ProcedureExists(procedure)) return true;
    const bool fine = tableKind_ == "I";
    bool ok;
    if (depth) {
      // With the table present, only the procedure is created.
      ok = CreateDepthTable(table, fine, !haveTable);
    } else if (!haveTable) {
      ok = CreateRoughTable(table, fine);
    } else {
      // The table without its procedure: another program is creating both right now.
      ok = false;
      try {
        CommitAllTransactions();
        Run(SPUpdate, RoughProcedureSQL(table));
        SPUpdateTrans.Commit();
        ok = true;
      } catch (const std::exception& e) {
        lastError_ = e.what();
        RollbackIfActive(SPUpdateTrans);
      }
    }
    // Another program may have created the same block's table at the same moment.
    return ok || (TableExists(table) && Bathydatabase.ProcedureExists(procedure));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

bool TB3DDataModule::EnsureDepthTable(const std::string& table) { return EnsureCellTable(table, true); }

bool TB3DDataModule::EnsureRoughTable(const std::string& table) {
  return EnsureCellTable(table, false);
}

// ------------------------------------------------------------------------------- cell writes

void TB3DDataModule::ExecuteCellWrite(const std::string& sql, std::initializer_list<int64_t> params,
                                      bool Commit) {
  // A committing write first commits what was pending, so it runs in a transaction of its own and
  // its failure can't affect earlier cells.
  if (Commit) CommitIfActive(UpdateTransaction);
  StartIfIdle(UpdateTransaction);
  UpdateQuery.SetSQL(sql);
  UpdateQuery.SetParams(params);
  ExecuteCellStatement();
  if (Commit) UpdateTransaction.Commit();
}

// Runs the statement prepared in UpdateQuery and repeats it after a lock conflict. Each retry
// commits the transaction first, so earlier writes of the batch become permanent even if the
// caller had not asked for a commit. Errors other than a lock conflict are passed on at once.
void TB3DDataModule::ExecuteCellStatement() {
  const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
  for (;;) {
    try {
      UpdateQuery.Execute();
      return;
    } catch (const fb::Error& e) {
      if (!e.IsLockConflict() || std::chrono::steady_clock::now() > giveUp) throw;
      // Another writer holds the cell, and may itself wait for one of ours: commit what is
      // written so far (that frees our cells) and try the cell again.
      UpdateTransaction.Commit();
      UpdateTransaction.Start();
    }
  }
}

// A failed statement undoes only itself; the cells written before it in the same transaction
// stay, and are committed when the write was to commit.
void TB3DDataModule::AfterFailedWrite(bool Commit) noexcept {
  // Without Commit the transaction is left open, so the caller can go on with the batch and end it
  // later.
  if (Commit) UpdateTransaction.EndQuietly(true);
}

namespace {

// Why a merge count cannot be written, or empty when it can (0 would divide in the procedure).
std::string CountRefusal(int count) {
  if (count == 0) return "A count of 0 cannot be merged into a cell; nothing written";
  // The lower bound is -32767, not -32768, because the procedure negates the count in a SMALLINT,
  // which has no 32768.
  if (count < -32767 || count > 32767)
    return "The count " + std::to_string(count) + " is outside -32767..32767; nothing written";
  return {};
}

}  // namespace

// The merge call of a cell table, made once per table in a row of writes to it.
bool TB3DDataModule::PrepareCellCall(const std::string& table, bool depth) {
  // Remembers the last table for depth and for roughness separately. A run of writes to one table
  // therefore asks the server about its existence only once.
  std::string& last = depth ? lastDepthTable_ : lastRoughTable_;
  if (table == last) return true;
  if (!(depth ? EnsureDepthTable(table) : EnsureRoughTable(table))) return false;
  // Set only after the table was ensured, so a failed attempt is repeated at the next write.
  last = table;
  (depth ? depthCall_ : roughCall_) = CellCall(table, depth);
  return true;
}

std::string TB3DDataModule::CellCall(const std::string& table, bool depth) {
  // The number of placeholders has to match the procedure's parameters: five for depth, six for
  // roughness.
  return "EXECUTE PROCEDURE UPDATE2_" + table + (depth ? "(?P0,?P1,?P2,?P3,?P4);" : "(?P0,?P1,?P2,?P3,?P4,?P5);");
}

void TB3DDataModule::TryCellWrite(const std::string& table, bool depth, std::initializer_list<int64_t> params,
                                  bool Commit, bool& Success) {
  try {
    // On a server each statement costs a round trip, so writes without commit are collected per
    // table. Success then means only that the merge was accepted for sending; an error of a held
    // merge shows up in the write that fills the block or when the rest is sent.
    if (!Commit && fb::IsServerName(Bathydatabase.DatabaseName())) {
      StartIfIdle(UpdateTransaction);
      auto& held = held_[table];
      held.push_back({depth, std::vector<int64_t>(params)});
      // Can throw for any merge in the block, not just the one added now; the handler below then
      // reports it for the current write.
      if (held.size() >= kMergeBlock) SendHeld(table, kMergeBlock);
      Success = true;
      return;
    }
    ExecuteCellWrite(CellCall(table, depth), params, Commit);
    Success = true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    Success = false;
    // The table or its procedure may be gone (a replaced database): check it again next time.
    (depth ? lastDepthTable_ : lastRoughTable_).clear();
    AfterFailedWrite(Commit);
  }
}

// Checks the ranges before anything is sent, because the procedure's parameters are 16-bit: a
// depth of 40000 is refused here with a readable reason. The table is ensured next, then the depth
// is scrambled and written. On refusal Success is false and lastError_ says why.
void TB3DDataModule::WriteDepth(const std::string& table, int PCode, int Depth, int Count, int Key,
                                bool Commit, bool& Success) {
  // A negative count makes the procedure replace instead of average, so mode 3 stores the new
  // depth with count 1. Unlike mode 1, it leaves a cell with count 32767 as it is.
  const int count = updateMode_ == 3 ? -1 : Count;
  std::string refused;
  if (Depth < -32768 || Depth > 32767)
    refused = "The depth " + std::to_string(Depth) +
              " does not fit the database's depth column (-32768..32767 units, 3276.7 m "
              "inshore); nothing written";
  else if (refused = CountRefusal(count); refused.empty() && (Key < -32768 || Key > 32767))
    refused = "The scrambling key " + std::to_string(Key) + " is not a 16-bit value";
  if (!refused.empty()) {
    lastError_ = refused;
    Success = false;
    return;
  }
  Success = PrepareCellCall(table, true);
  if (!Success) return;
  int16_t mask = 0;
  // The mask that comes back is passed as XCODE, so the procedure can undo the scrambling before
  // averaging and apply it again afterwards.
  const int32_t stored =
      Tencrypt::ScrambleDepth(Depth, static_cast<int16_t>(Key), PCode, mask);
  TryCellWrite(table, true, {PCode, stored, count, mask, updateMode_}, Commit, Success);
}

void TB3DDataModule::WriteRough(const std::string& table, int PCode, int16_t Rough, int16_t Hard,
                                int Count, int UMode, int UType, bool Commit, bool& Success) {
  if (PCode == 0) return;
  // The mode comes from the caller here, not from updateMode_, and the count is passed on
  // unchanged.
  std::string refused = CountRefusal(Count);
  if (refused.empty() && (UMode < -32768 || UMode > 32767 || UType < -32768 || UType > 32767))
    refused = "Update mode or type out of range; nothing written";
  if (!refused.empty()) {
    lastError_ = refused;
    Success = false;
    return;
  }
  Success = PrepareCellCall(table, false);
  if (!Success) return;
  TryCellWrite(table, false, {PCode, Rough, Hard, Count, UMode, UType}, Commit, Success);
}

fb::Query& TB3DDataModule::MergeBlock(const std::string& table, bool depth, std::size_t n) {
  // One prepared statement is kept for each table and block size, so the text is built only the
  // first time a size is needed.
  auto& q = mergeBlocks_[table + "/" + std::to_string(n)];
  if (!q) {
    // The table name is a checked cell-table name; every value is a parameter.
    const std::size_t per = depth ? 5 : 6;
    std::string sql = "EXECUTE BLOCK (";
    // All parameters of all merges are numbered through. Two depth merges give P0 to P9, and the
    // second call takes P5 to P9.
    for (std::size_t i = 0; i < n * per; ++i) sql += (i ? ", P" : "P") + std::to_string(i) + " INTEGER = ?";
    sql += ") AS BEGIN ";
    for (std::size_t m = 0; m < n; ++m) {
      sql += "EXECUTE PROCEDURE UPDATE2_" + table + "(";
      for (std::size_t i = 0; i < per; ++i) sql += (i ? ", :P" : ":P") + std::to_string(m * per + i);
      sql += "); ";
    }
    sql += "END";
    q = std::make_unique<fb::Query>(UpdateTransaction, "MergeBlock");
    q->SetSQL(sql);
  }
  return *q;
}

// Sends n merges as one statement, with the same retry rule as ExecuteCellStatement. The values
// have to be in the order of the block's parameters, merge after merge.
void TB3DDataModule::SendBlock(const std::string& table, bool depth, std::size_t n,
                               const std::vector<fb::Value>& values) {
  // Statements of their own: the held merges may go out in the middle of another statement of
  // the update transaction (UpdateQuery's), before it runs.
  fb::Query& block = MergeBlock(table, depth, n);
  const auto giveUp = std::chrono::steady_clock::now() + kLockPatience;
  for (;;) {
    try {
      StartIfIdle(UpdateTransaction);
      block.SetParams(values);
      block.Execute();
      return;
    } catch (const fb::Error& e) {
      if (!e.IsLockConflict() || std::chrono::steady_clock::now() > giveUp) throw;
      // As for a single merge: commit what is written so far, which frees our cells.
      UpdateTransaction.Commit();
      UpdateTransaction.Start();
    }
  }
}

void TB3DDataModule::SendHeld(const std::string& table, std::size_t n) {
  auto& held = held_[table];
  // A request for more than is held sends what there is.
  n = std::min(n, held.size());
  if (n == 0) return;
  // Out of the list first: a commit on the way (a lock conflict) must not send them again.
  std::vector<HeldMerge> merges(held.begin(), held.begin() + static_cast<long>(n));
  held.erase(held.begin(), held.begin() + static_cast<long>(n));
  const bool depth = merges.front().depth;
  std::vector<fb::Value> values;
  for (const HeldMerge& m : merges)
    for (int64_t v : m.params) values.emplace_back(v);
  const bool wasSending = sendingHeld_;
  // The commit after a lock conflict can trigger the hook that calls SendAllHeld. The flag makes
  // that call return at once instead of sending from within a send. Restore puts the old value
  // back on each way out, exceptions included.
  sendingHeld_ = true;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{sendingHeld_, wasSending};
  try {
    SendBlock(table, depth, n, values);
    return;
  } catch (const std::exception&) {
    // A single merge can't be split further, so its error goes to the caller.
    if (n == 1) throw;
  }
  // The block was undone whole: each merge by itself, so that only the failing ones fail.
  std::string firstError;
  for (const HeldMerge& m : merges) {
    try {
      // Each single merge gets its own full kLockPatience. Those that succeed stay written; one
      // that fails is not held again.
      SendBlock(table, depth, 1, std::vector<fb::Value>(m.params.begin(), m.params.end()));
    } catch (const std::exception& e) {
      if (firstError.empty()) firstError = e.what();
    }
  }
  // Thrown only after each merge had its try. When several failed, the caller sees the first
  // error.
  if (!firstError.empty()) throw std::runtime_error(firstError);
}

void TB3DDataModule::SendAllHeld() {
  // Reached from a commit inside SendBlock; the send in progress continues after it.
  if (sendingHeld_) return;
  for (auto& [table, held] : held_) {
    // The size is halved until it fits, so it can't drop to 0 while something is held. If
    // kMergeBlock were 16, 13 held merges would go out as 8, 4 and 1.
    while (!held.empty()) {
      // Blocks of a few fixed sizes, each prepared once.
      std::size_t n = kMergeBlock;
      while (n > held.size()) n /= 2;
      SendHeld(table, n);
    }
  }
}

void TB3DDataModule::CommitUpdates() { CommitIfActive(UpdateTransaction); }

// Removes one depth cell; a cell that isn't there counts as success. The name is checked because
// it becomes part of the SQL text, while PCode is a number and can't alter the statement.
bool TB3DDataModule::DeleteDepthCell(int PCode, const std::string& table, bool Commit) {
  try {
    if (!ValidCellTableName(table)) throw std::runtime_error("\"" + table + "\" is not a cell table name");
    StartIfIdle(UpdateTransaction);
    UpdateQuery.Close();
    UpdateQuery.SetSQL("DELETE  from " + table + " where pcode = " + std::to_string(PCode) + ";");
    ExecuteCellStatement();
    if (Commit) UpdateTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    AfterFailedWrite(Commit);
    return false;
  }
}

// Kind 1 deletes the whole row, 2 clears only roughness and 3 only hardness. Any other kind does
// nothing and returns true. With Commit each step is committed by itself, so a failure in the
// second leaves the first in force.
bool TB3DDataModule::DeleteRoughCell(int Kind, int PCode, const std::string& table, bool Commit) {
  try {
    if (!ValidCellTableName(table)) throw std::runtime_error("\"" + table + "\" is not a cell table name");
    const std::string code = std::to_string(PCode);
    auto step = [&](const std::string& sql) {
      StartIfIdle(UpdateTransaction);
      UpdateQuery.Close();
      UpdateQuery.SetSQL(sql);
      ExecuteCellStatement();
      if (Commit) UpdateTransaction.Commit();
    };
    if (Kind == 2 || Kind == 3) {
      step("Update " + table + (Kind == 2 ? " set rough = 0" : " set hard = 0") +
           " where pcode = " + code + ";");
      // The row goes only when neither value is left. With Kind 2, rough 40 and hard 0 ends in a
      // deleted row, while rough 40 and hard 7 stays as rough 0 and hard 7.
      step("DELETE  from " + table + " where pcode = " + code + " and rough = 0 and hard = 0;");
    } else if (Kind == 1) {
      step("DELETE  from " + table + " where pcode = " + code + ";");
    }
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    AfterFailedWrite(Commit);
    return false;
  }
}

// Empties the depth tables one by one but keeps the tables and their procedures. Each is committed
// separately, so after an error the tables already done stay empty and the rest are untouched.
void TB3DDataModule::DeleteAllDepthData() {
  try {
    for (const auto& name : UserTables()) {
      // The name check comes on top of the search for BATH, so a table that merely contains those
      // letters is not emptied.
      if (name.find("BATH") == std::string::npos || !ValidCellTableName(name)) continue;
      CommitIfActive(BathyTransaction);
      Run(BathyQuery, "DELETE FROM " + name);
      BathyTransaction.Commit();
    }
  } catch (const std::exception& e) {
    RollbackIfActive(BathyTransaction);
    Show(std::string("Error deleteing all depth data. ") + e.what());
  }
}

// Does the same for the roughness tables, including the commit after each table and the stop at
// the first error.
void TB3DDataModule::DeleteAllRoughData() {
  try {
    for (const auto& name : UserTables()) {
      if (name.find("ROUGH") == std::string::npos || !ValidCellTableName(name)) continue;
      CommitIfActive(BathyTransaction);
      Run(BathyQuery, "DELETE FROM " + name);
      BathyTransaction.Commit();
    }
  } catch (const std::exception& e) {
    RollbackIfActive(BathyTransaction);
    Show(std::string("Error deleteing all rh data. ") + e.what());
  }
}
