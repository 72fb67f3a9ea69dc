// The version check: creates the system table of a new database and brings an older schema up
// to the latest version, stage by stage.
//
// After each stage the stored version is raised to that stage's version, so a stage that fails
// leaves the version where it was before it, the check stops there and names the stage, and the
// next check resumes at that stage; no stage that succeeded runs twice (a second run could drop
// marks or convert old marks twice).
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <algorithm>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/peano/Peano.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/peano/PeanoCurve.h"

namespace fb = benthora::fb;

namespace {

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Old per-block mark tables: "MAR", a kind letter, the block number.
// "MARI" (inshore) or "MARY" and the block number. Only these: a user's own table whose name
// merely holds the letters ("SUMMARY", "MARINA") is never emptied or converted.
bool IsOldMarkTable(const std::string& name) {
  // Four letters and one to nine digits: MARI12 passes, while MARY without a number is too short.
  // The limit of nine digits also keeps the block number, 999999999 at most, inside the uint32_t
  // that ConvertOldMarkTables puts it in.
  if (name.size() < 5 || name.size() > 13 || name.compare(0, 3, "MAR") != 0 ||
      (name[3] != 'I' && name[3] != 'Y'))
    return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void Beep() {
  std::fputc('\a', stderr);
  std::fflush(stderr);
}

}  // namespace

// Progress may be unset; the check then runs without reporting.
void TB3DDataModule::SendProgress(int code, int value) {
  if (Progress) Progress->StageMessage(code, value);
}

// Gives 0 for a database without a SYSTEM table or without a row in it, which makes each stage due
// that has only an upper limit. Once the table is found, work still pending in UpdateTransaction
// is committed, not rolled back, so a caller must have settled it before asking.
int TB3DDataModule::StoredVersion() {
  if (!TableExists("SYSTEM")) return 0;
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  Run(UpdateQuery, "Select * from system");
  const int v = UpdateQuery.Eof() ? 0 : static_cast<int>(fb::ToInteger(UpdateQuery.Field("VERSION")));
  UpdateQuery.Close();
  UpdateTransaction.Commit();
  return v;
}

// Commits the number in a transaction of its own, after whatever was pending, so it is kept even
// when a later stage fails.
void TB3DDataModule::SetStoredVersion(int version) {
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  StartIfIdle(UpdateTransaction);
  UpdateQuery.SetSQL("Update SYSTEM set VERSION = ?P0");
  UpdateQuery.SetParams({version});
  UpdateQuery.Execute();
  UpdateTransaction.Commit();
}

// Reads the version once, runs the stages due for it in order and stops at the first that fails. A
// standard exception from this work is shown instead of reaching the caller; afterwards
// failedStep_ names the step that failed, or is empty when none did.
void TB3DDataModule::CheckVersion() {
  failedStep_.clear();
  SendProgress(TDbProgress::kChecking, 0);
  const bool wasOpen = Connected();
  try {
    EnsureConnected();
    CommitIfActive(UpdateTransaction);
    UpdateQuery.Close();
    // A table made here goes through the same test as an old one: the version read from it next
    // decides which stages still run.
    if (!TableExists("System") && !CreateSystemTable()) {
      failedStep_ = "CreateSystemTable";
      throw std::runtime_error("the system table could not be created");
    }
    const int v = StoredVersion();
    if (v < LatestVersion) {
      bool marksOk = true;
      struct Stage {
        const char* name;
        int version;  // the stored version once the stage has succeeded
        bool due;
        std::function<bool()> run;
      };
      // The due flags are fixed here from the version read at the start and don't follow the
      // raises made in the loop. From version 12 both stages for 13 run. From version 5 they are
      // left out, because 6 < v is false, and the stored number goes from 12 straight to 14.
      const Stage stages[] = {
          {"ClearOldMarkTables", 3, v < 3, [&] { return ClearOldMarkTables(); }},
          {"AlterOldUpdateProcedures", 6, v < 6, [&] { return AlterOldUpdateProcedures(); }},
          {"AddPasswordColumn", 7, v < 7, [&] { return AddPasswordColumn(); }},
          {"CreateMarkLineTables", 9, v < 9,
           [&] {
             if (MarkLineTablesComplete()) return true;  // built by an earlier, stopped check
             // A failed attempt can leave some of the objects behind and make the next one fail
             // too. They are dropped before one more try, and the group table is then made again
             // before the tables that follow it.
             if (!CreateGroupTable()) {
               DropMarkLineObjects();
               CreateGroupTable();
             }
             if (!CreateMarkLineTables()) {
               DropMarkLineObjects();
               CreateGroupTable();
               marksOk = CreateMarkLineTables();
             }
             // The database itself is asked again, so the stage counts as done only when the
             // tables, triggers and foreign keys are found there.
             return marksOk && MarkLineTablesComplete();
           }},
          {"ConvertOldMarkTables", 10, v < 10, [&] { return ConvertOldMarkTables(); }},
          {"AddAllUpdateProcedures", 11, v < 11,
           [&] {
             SendProgress(TDbProgress::kStoreStage, 1);
             SendProgress(TDbProgress::kUpgrading, 1);
             return AddUpdateProcedures();
           }},
          {"RenumberMarkColours", 12, v < 12, [&] { return RenumberMarkColours(); }},
          {"AlterDepthUpdateProcedures", 13, 6 < v && v < 13,
           [&] { return AlterDepthUpdateProcedures(); }},
          {"AlterRoughUpdateProcedures", 13, 6 < v && v < 13,
           [&] { return AlterRoughUpdateProcedures(); }},
          {"WidenPasswordColumn", 14, v < 14, [&] { return WidenPasswordColumn(); }},
          {"CreateLakesTable", 14, v < 14,
           [&] { return TableExists("LAKES") || CreateLakesTable(); }},
      };
      const size_t n = std::size(stages);
      for (size_t i = 0; i < n; ++i) {
        const Stage& s = stages[i];
        if (!s.due) continue;
        // A false result leaves the loop before the raise below, and an exception leaves it
        // through the catch. Either way the loop doesn't raise the version for this stage.
        if (!s.run()) {
          failedStep_ = s.name;
          // The version is read afresh for the message, since stages that ran before this one may
          // have raised it above v.
          Show("The database upgrade stopped at the step " + std::string(s.name) +
               "; the database stays at version " + std::to_string(StoredVersion()) +
               " and the upgrade resumes there at the next start." +
               (lastError_.empty() ? std::string() : " Last error: " + lastError_));
          break;
        }
        // Stages sharing a version raise it once the last of them is done.
        if (i + 1 == n || stages[i + 1].version != s.version) {
          // ConvertOldMarkTables has already written version 10 itself, so the test spares a
          // second write. When the second stage of a shared version fails, the first runs again at
          // the next check, so stages that share a number must bear being repeated.
          if (StoredVersion() < s.version) SetStoredVersion(s.version);
        }
      }
    } else if (v > LatestVersion) {
      // A schema newer than this program is left unchanged; two beeps 0.6 seconds apart signal it,
      // without a message.
      Beep();
      usleep(600 * 1000);
      Beep();
    }
  } catch (const std::exception& e) {
    // A name set before the throw, such as CreateSystemTable, is kept because it says more than
    // the general one.
    if (failedStep_.empty()) failedStep_ = "CheckVersion";
    Show(std::string("Error in CheckVersion routine. ") + e.what());
  }
  // Reached after success and after a caught error alike. The connection is closed only when it
  // was not open before the check, so a caller that was already connected stays connected.
  SendProgress(TDbProgress::kHide, 0);
  CommitAllTransactions();
  if (!wasOpen) Disconnect();
}

// ------------------------------------------------------------------------------------- stages

bool TB3DDataModule::ClearOldMarkTables() {
  // Each statement gets its own transaction, and a failure is rolled back and then ignored. A
  // table whose update procedure is missing therefore still has its rows deleted. The stage as a
  // whole fails only when the table names can't be read.
  auto quietly = [this](const std::string& sql) {
    try {
      CommitIfActive(UpdateTransaction);
      Run(UpdateQuery, sql);
      UpdateTransaction.Commit();
    } catch (const std::exception&) {
      RollbackIfActive(UpdateTransaction);
    }
  };
  try {
    const auto tables = UserTables();
    for (const auto& t : tables)
      if (Contains(t, "LINE_NODES")) quietly("Delete from line_nodes");
    for (const auto& t : tables) {
      if (!IsOldMarkTable(t)) continue;
      quietly("drop procedure update_" + t);
      quietly("delete from " + t);
    }
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    return false;
  }
}

// Builds the procedure that merges a new depth into a cell as an average weighted by the counts.
// With depth 100 from 3 soundings and a new 120 from 1, the difference of 20 is within 30, so the
// result is (300 + 120) / 4 = 105 with count 4. In a BATHI table 20 exceeds 5, so 100 stays and
// only the count grows. Depths are stored XORed with XCODE, so both are decoded before the sum and
// the result is encoded again. For an existing cell a negative count replaces the depth instead of
// averaging.
std::string TB3DDataModule::OldDepthProcedureSQL(const std::string& table) {
  const std::string threshold = Contains(table, "BATHI") ? "5" : "30";
  return "ALTER PROCEDURE UPDATE_" + table +
         " (PCODE INTEGER, DEPTH SMALLINT, ICOUNT SMALLINT, XCODE SMALLINT)\n"
         "AS\n"
         "DECLARE VARIABLE CURDEPTH SMALLINT;\n"
         "DECLARE VARIABLE CURCOUNT SMALLINT;\n"
         "DECLARE VARIABLE XDEPTH SMALLINT;\n"
         "DECLARE VARIABLE NEWCOUNT INTEGER;\n"
         "DECLARE VARIABLE NEWDEPTH FLOAT;\n"
         "BEGIN\n"
         "  CURDEPTH = NULL;\n"
         "  SELECT DEPTH, ICOUNT FROM " + table +
         " WHERE PCODE = :PCODE INTO :CURDEPTH, :CURCOUNT;\n"
         "  IF (CURDEPTH IS NULL) THEN\n"
         "  BEGIN\n"
         "    INSERT INTO " + table + " (PCODE, DEPTH, ICOUNT) VALUES (:PCODE, :DEPTH, :ICOUNT);\n"
         "    EXIT;\n"
         "  END\n"
         "  IF (ICOUNT < 0) THEN\n"
         "  BEGIN\n"
         "    XDEPTH = DEPTH;\n"
         "    ICOUNT = -ICOUNT;\n"
         "  END\n"
         "  ELSE\n"
         "  BEGIN\n"
         "    CURDEPTH = BIN_XOR(CURDEPTH, XCODE);\n"
         "    DEPTH = BIN_XOR(DEPTH, XCODE);\n"
         "    NEWDEPTH = ABS(CURDEPTH - DEPTH);\n"
         "    NEWCOUNT = CURCOUNT + ICOUNT;\n"
         "    IF (CURCOUNT > 1 AND NEWDEPTH > " + threshold + ") THEN\n"
         "      NEWDEPTH = CURDEPTH;\n"
         "    ELSE\n"
         "      NEWDEPTH = (CURDEPTH * CURCOUNT + DEPTH * ICOUNT) / NEWCOUNT;\n"
         "    IF (NEWCOUNT > 32767) THEN ICOUNT = 32767;\n"
         "    ELSE ICOUNT = NEWCOUNT;\n"
         "    XDEPTH = NEWDEPTH;\n"
         "    XDEPTH = BIN_XOR(XDEPTH, XCODE);\n"
         "  END\n"
         "  UPDATE " + table + " SET DEPTH = :XDEPTH, ICOUNT = :ICOUNT WHERE PCODE = :PCODE;\n"
         "END";
}

bool TB3DDataModule::AlterOldUpdateProcedures() {
  try {
    for (const auto& t : UserTables()) {
      // The name becomes part of the SQL text, where a parameter can't stand in for it, so tables
      // whose names fail ValidCellTableName are skipped.
      if (!Contains(t, "BATH") || !ValidCellTableName(t)) continue;
      CommitIfActive(BathyTransaction);
      Run(BathyQuery, OldDepthProcedureSQL(t));
      // Each table commits by itself. If the third fails, the first two keep their new procedure,
      // and the next check alters them again with the same text.
      BathyTransaction.Commit();
    }
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(BathyTransaction);
    lastError_ = e.what();
    Show(std::string("Error altering store procedure. Please notify support. ") + e.what());
    return false;
  }
}

// Declared width of SYSTEM.PWD in characters; 0 without the column.
bool TB3DDataModule::PasswordColumnReady() {
  // The result is false only when the column is missing. A column narrower than
  // PasswordColumnWidth is widened and committed on the way, so after true the caller can count on
  // the full width. Firebird's own rdb$ tables supply the declared width, and no row there means
  // no column.
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  Run(UpdateQuery,
      "select f.rdb$character_length from rdb$relation_fields rf join rdb$fields f on "
      "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'SYSTEM' and "
      "rf.rdb$field_name = 'PWD'");
  const int width = UpdateQuery.Eof() ? 0 : static_cast<int>(fb::ToInteger(UpdateQuery.Field(0)));
  UpdateQuery.Close();
  UpdateTransaction.Commit();
  if (width == 0) return false;
  if (width < PasswordColumnWidth) {
    Run(UpdateQuery,
        "ALTER TABLE SYSTEM ALTER Pwd TYPE VARCHAR(" + std::to_string(PasswordColumnWidth) + ")");
    UpdateTransaction.Commit();
  }
  return true;
}

bool TB3DDataModule::AddPasswordColumn() {
  try {
    if (PasswordColumnReady()) return true;  // added by an earlier, stopped check
    Run(UpdateQuery,
        "ALTER TABLE SYSTEM ADD Pwd VARCHAR(" + std::to_string(PasswordColumnWidth) + ")");
    UpdateTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateTransaction);
    lastError_ = e.what();
    Show(std::string("Error altering system table. ") + e.what());
    return false;
  }
}

// Widens a password column of the old width and replaces a password kept in the clear by its
// hash.
bool TB3DDataModule::WidenPasswordColumn() {
  try {
    // A column that has to be added is new and holds no password, so nothing is left to hash.
    // Otherwise the call has already committed the wider column, which must happen before the
    // longer hash is written.
    if (!PasswordColumnReady()) return AddPasswordColumn();
    CommitIfActive(UpdateTransaction);
    Run(UpdateQuery, "select Pwd from SYSTEM");
    const std::string stored = UpdateQuery.Eof() ? "" : fb::ToString(UpdateQuery.Field(0));
    UpdateQuery.Close();
    UpdateTransaction.Commit();
    // The prefix marks a value that is already a hash. Without this test a repeat of the stage,
    // for instance after CreateLakesTable failed under the same version, would hash the hash and
    // the password would no longer match.
    if (!stored.empty() && stored.rfind("$argon2", 0) != 0) {
      StartIfIdle(UpdateTransaction);
      UpdateQuery.SetSQL("update SYSTEM set Pwd = ?P0");
      UpdateQuery.SetParams(std::vector<fb::Value>{HashPassword(stored)});
      UpdateQuery.Execute();
      UpdateTransaction.Commit();
    }
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateTransaction);
    lastError_ = e.what();
    Show(std::string("Error altering system table. ") + e.what());
    return false;
  }
}

bool TB3DDataModule::MarkLineTablesComplete() {
  for (const char* t : {"MLGROUP", "MARKLINE", "LINENODES"})
    if (!TableExists(t)) return false;
  CommitIfActive(UpdateTransaction);
  UpdateQuery.Close();
  // Tables alone don't prove that the build was finished, so the three triggers and two foreign
  // keys are counted as well. RDB$DATABASE holds exactly one row, which makes both counts come
  // back together in a single row.
  Run(UpdateQuery,
      "select (select count(*) from rdb$triggers where rdb$trigger_name in "
      "('MLGROUP_TRIG', 'MARKLINE_TRIG', 'LINENODES_TRIG')), "
      "(select count(*) from rdb$relation_constraints where rdb$constraint_type = 'FOREIGN KEY' "
      "and rdb$relation_name in ('MARKLINE', 'LINENODES')) from rdb$database");
  const bool complete = fb::ToInteger(UpdateQuery.Field(0)) == 3 && fb::ToInteger(UpdateQuery.Field(1)) == 2;
  UpdateQuery.Close();
  UpdateTransaction.Commit();
  return complete;
}

// All old marks go over in one transaction together with the raise to version 10: either every
// mark is converted and the step is done, or nothing is and the next check tries again.
bool TB3DDataModule::ConvertOldMarkTables() {
  std::string table;
  try {
    TPeanoDataBase fine(TPeanoDataBase::kFineLevel), coarse(TPeanoDataBase::kCoarseLevel);
    if (!peano::peano_range(0, 40000000, -10000000, 10000000))
      throw std::runtime_error("The Peano range was refused");
    EnsureConnected();
    const auto tables = UserTables();
    CommitIfActive(AdhocTrans);
    CommitIfActive(MarkTransaction);
    // AdhocTrans reads the old tables, LineNodeTrans reads the points of one mark at a time, and
    // MarkTransaction takes all the writes. MarkTransaction must not be committed before the end:
    // a run that failed later would leave some marks behind, and the next run would insert them
    // again.
    AdhocTrans.Start();
    MarkTransaction.Start();
    for (const auto& t : tables) {
      if (!IsOldMarkTable(t)) continue;
      table = t;
      TPeanoDataBase& coder = Contains(t, "MARI") ? fine : coarse;
      const std::string digits = t.size() > 4 ? t.substr(4, 9) : "";
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("no block number in the name");
      const auto block = static_cast<uint32_t>(std::stoul(digits));
      AdhocQuery.Close();
      AdhocQuery.SetSQL("Select * from " + t);
      for (AdhocQuery.Execute(); !AdhocQuery.Eof(); AdhocQuery.Next()) {
        const auto pcode = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field(0)));
        double ex, ey, lat, lon, mx, my;
        // The cell code and block number give an equal-area position, which becomes latitude and
        // longitude and then Mercator metres. The last step is needed because line points are
        // stored as offsets from the mark in that projection. Mind the argument order: one call
        // takes ey before ex, the other lon before lat.
        coder.BlockCellToPosition(pcode, block, ex, ey);
        Mercator::EqualAreaToLatLong(ey, ex, lat, lon);
        Mercator::LatLongToMercator(lon, lat, mx, my);
        int type = static_cast<int>(fb::ToInteger(AdhocQuery.Field(1)));
        int height = static_cast<int>(fb::ToInteger(AdhocQuery.Field(2)));
        std::string desc = fb::ToString(AdhocQuery.Field(3));
        const fb::Value date = AdhocQuery.Field(4);
        const int colour = static_cast<int>(fb::ToInteger(AdhocQuery.Field(5)));
        // Types above 100 become locked, but points are read for types above 99. Type 100
        // therefore gets its points and stays unlocked.
        const int locked = type > 100 ? 1 : 0;
        if (type == 101) height = 0;
        if (type == 102) {
          // The note goes in front, so when the text is too long the cut takes the end of the old
          // description and not the note.
          desc = dbtext::FirstChars("[Nettrack with No depth] " + desc, TMarkRecord::kMaxDescLength);
          type = 101;
        }
        desc = dbtext::FirstChars(desc, TMarkRecord::kMaxDescLength);
        std::vector<TLineNodeRecord> points;
        if (type > 99) {
          CommitIfActive(LineNodeTrans);
          LineNodeTrans.Start();
          LineNodeQuery.Close();
          LineNodeQuery.SetSQL("select * from line_nodes where pcode = ?");
          LineNodeQuery.SetParams({pcode});
          for (LineNodeQuery.Execute(); !LineNodeQuery.Eof(); LineNodeQuery.Next()) {
            double plat, plon;
            // X counts against the direction of mx and Z along my: a mark at mx 1000 with X 200
            // and Z 50 has its point at 800, and 50 above my.
            Mercator::MercatorToLatLong(my + fb::ToDouble(LineNodeQuery.Field("Z")),
                                        mx - fb::ToDouble(LineNodeQuery.Field("X")), plat, plon);
            while (plon >= 360.0) plon -= 360.0;
            TLineNodeRecord p;
            p.LNType = type;
            p.Lat = uLLFunctions::DegreesToMicro360(false, plat);
            p.Lon = uLLFunctions::DegreesToMicro360(true, plon);
            p.Depth = type == 101 ? 0 : static_cast<int32_t>(fb::ToInteger(LineNodeQuery.Field("Y")));
            points.push_back(p);
          }
          LineNodeQuery.Close();
          LineNodeTrans.Commit();
          if (points.empty()) continue;  // a line without points leaves no row
        }
        MarkQuery.Close();
        MarkQuery.SetSQL(
            "Insert into markline (MLType,MLDate,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC)"
            "values(?P0,?P1,?P2,?P3,?P4,?P5,?P6,?P7,?P8) returning MLKEY");
        // Every converted mark goes into group 1. The statement returns the new MLKEY, which must
        // be read before the query is closed, because each point carries it in LNFKEY.
        MarkQuery.SetParams(std::vector<fb::Value>{
            int64_t{type}, date, int64_t{1}, int64_t{uLLFunctions::DegreesToMicro360(false, lat)},
            int64_t{uLLFunctions::DegreesToMicro360(true, lon)}, int64_t{height},
            int64_t{colour}, int64_t{locked}, desc});
        MarkQuery.Execute();
        const auto key = static_cast<int32_t>(fb::ToInteger(MarkQuery.Field(0)));
        MarkQuery.Close();
        for (auto& p : points) {
          p.FKey = key;
          MarkQuery.SetSQL(
              "Insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP)"
              "values(?P0,?P1,?P2,?P3,?P4,?P5);");
          MarkQuery.SetParams({p.FKey, p.LNType, p.Lat, p.Lon, p.Depth, p.Tmp});
          MarkQuery.Execute();
        }
      }
      AdhocQuery.Close();
    }
    // No table is being converted from here on, so an error in the version update or the commit is
    // reported without a table name.
    table.clear();
    // Uses MarkTransaction and not SetStoredVersion, which would commit separately: a crash
    // between two commits would leave converted marks under the old version, to be converted
    // twice.
    MarkQuery.SetSQL("Update SYSTEM set VERSION = ?P0");
    MarkQuery.SetParams({10});
    MarkQuery.Execute();
    MarkTransaction.Commit();
    CommitIfActive(AdhocTrans);
    return true;
  } catch (const std::exception& e) {
    // Everything inserted so far is undone here, and the version with it. The message names the
    // old table only when the error came while one was being converted.
    AdhocQuery.Close();
    RollbackIfActive(MarkTransaction);
    RollbackIfActive(LineNodeTrans);
    RollbackIfActive(AdhocTrans);
    lastError_ = (table.empty() ? std::string() : "Old mark table " + table + ": ") + e.what();
    return false;
  }
}

bool TB3DDataModule::AddAllUpdateProcedures() {
  SendProgress(TDbProgress::kStoreStage, 1);
  SendProgress(TDbProgress::kUpgrading, 1);
  return AddUpdateProcedures();
}

bool TB3DDataModule::AddUpdateProcedures() {
  try {
    const auto tables = UserTables();
    SendProgress(TDbProgress::kBarMaximum, static_cast<int>(tables.size()));
    // Collects the results of all tables. The call below stands to the left of && ok, so it still
    // runs after an earlier table failed, and one failure is enough to make the stage return
    // false.
    bool ok = true;
    for (size_t i = 0; i < tables.size(); ++i) {
      const std::string& t = tables[i];
      // Tables that already have their UPDATE2_ procedure are passed over, so a repeated run only
      // handles those still without one.
      if (Contains(t, "BATH") && ValidCellTableName(t) &&
          !Bathydatabase.ProcedureExists("UPDATE2_" + t)) {
        // CreateDepthTable keeps its failure in the last-error field.
        ok = CreateDepthTable(t, t.rfind("BATHI", 0) == 0, false) && ok;
      }
      SendProgress(TDbProgress::kBarPosition, static_cast<int>(i + 1));
      if (Progress) Progress->ProcessMessages();
    }
    return ok;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    Show(std::string("error adding new stored procedure. Error=") + e.what());
    return false;
  }
}

// Turns the colour numbers 1 to 9 into the values of the table: colour 2, for example, becomes
// 32768. None of the new values lies between 1 and 9, so no pass picks up a row that an earlier
// one changed. Everything shares one transaction, because after a partial run the next one could
// not tell old numbers from new.
bool TB3DDataModule::RenumberMarkColours() {
  static const int values[9] = {255, 32768, 65280, 16711680, 16776960, 0, 16777215, 8388736, 8421504};
  try {
    CommitIfActive(UpdateTransaction);
    UpdateQuery.Close();
    StartIfIdle(UpdateTransaction);
    for (int n = 1; n <= 9; ++n) {
      UpdateQuery.SetSQL("Update markline set colour = ?P0 where colour = ?P1");
      UpdateQuery.SetParams({values[n - 1], n});
      UpdateQuery.Execute();
    }
    UpdateQuery.SetSQL("Update markline set colour = ?P0 where colour < 1 ");
    UpdateQuery.SetParams({16777215});
    UpdateQuery.Execute();
    UpdateQuery.SetSQL("Update markline set mltype = 3 where mltype = 4");
    // This statement has no placeholders, so the parameter left from the one before must go first.
    UpdateQuery.ClearParams();
    UpdateQuery.Execute();
    UpdateTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(UpdateTransaction);
    lastError_ = e.what();
    Show(std::string("Error altering mark colours table. ") + e.what());
    return false;
  }
}

// Serves both kinds of cell table: the flag picks the name to look for, the SQL builder and the
// error text. Each table is committed separately, so after a failure the earlier ones keep their
// new procedure, and a repeat finds it and alters it once more.
bool TB3DDataModule::AlterCellProcedures(bool depth) {
  try {
    for (const auto& t : UserTables()) {
      if (!Contains(t, depth ? "BATH" : "ROUGH") || !ValidCellTableName(t)) continue;
      // A table whose procedure is missing gets it made new.
      const bool alter = Bathydatabase.ProcedureExists("UPDATE2_" + t);
      CommitIfActive(BathyTransaction);
      // For depth tables the builder is given 100 when the name holds BATHI and 30 otherwise;
      // rough tables take no such number.
      Run(BathyQuery, depth ? DepthProcedureSQL(t, Contains(t, "BATHI") ? 100 : 30, alter)
                            : RoughProcedureSQL(t, alter));
      BathyTransaction.Commit();
    }
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(BathyTransaction);
    lastError_ = e.what();
    Show(std::string(depth ? "Error altering store procedure. Please notify support. "
                           : "Error altering rh store procedure. Please notify support. ") +
         e.what());
    return false;
  }
}

bool TB3DDataModule::AlterDepthUpdateProcedures() { return AlterCellProcedures(true); }
bool TB3DDataModule::AlterRoughUpdateProcedures() { return AlterCellProcedures(false); }
