#pragma once
// TB3DDataModule: the sounding database of the suite. One Firebird file holds the depth and
// roughness/hardness cells of the Peano blocks, marks and lines with their points, mark groups,
// lakes and the one-row SYSTEM table with the schema version.
//
// Every statement component has its own transaction on the one connection. Cell writes go
// through the per-table merge procedures "UPDATE2_" + table, which other programs call on the
// same file at the same time; the procedures lock the cell row they merge into, so concurrent
// writers never lose a merge.

#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <map>
#include <vector>

#include "Common/database/MarkLineTypes.h"
#include "platform/firebird/Firebird.h"

struct TMarkRecord;

class TB3DDataModule {
 public:
  static constexpr int LatestVersion = 14;
  // Wide enough for a libsodium password hash (crypto_pwhash_STRBYTES).
  static constexpr int PasswordColumnWidth = 128;
  static constexpr const char* TemplateFileName = "DONT_DELETE.FDB";

  TB3DDataModule();   // update mode 0, mode letter "K", table kind "Y"
  ~TB3DDataModule();  // commits every active transaction, then closes the connection
  TB3DDataModule(const TB3DDataModule&) = delete;
  TB3DDataModule& operator=(const TB3DDataModule&) = delete;

  // ---- connection
  void SetDatabaseName(const std::string& name) { databaseName_ = name; }
  const std::string& DatabaseName() const { return databaseName_; }
  void Connect();  // throws benthora::fb::Error (Firebird's text) when it cannot connect
  void Disconnect();
  bool Connected() const { return Bathydatabase.Connected(); }

  // Creates a new database file of the version-14 schema (SQL dialect 3, WIN1251). An existing
  // file is never touched. Built under a temporary name and renamed into place, so a failure
  // leaves no half-built database; on a server ("host:path") the server makes the file and a
  // half-built one is dropped again. Throws on failure.
  static void CreateDatabase(const std::string& path);
  // Creates the empty template "DONT_DELETE.FDB" in the folder when it is missing; returns its
  // path.
  static std::string EnsureTemplateDatabase(const std::string& folder);

  // ---- fields
  void SetModeLetter(const std::string& letter) { modeLetter_ = letter; }
  void SetTableKind(const std::string& kind) { tableKind_ = kind; }
  const std::string& ModeLetter() const { return modeLetter_; }
  const std::string& TableKind() const { return tableKind_; }
  void SetUpdateMode(int mode);  // 0 merge, 1 overwrite, 2 insert only, 3 replace
  int UpdateMode() const { return updateMode_; }
  const std::string& LastDepthTable() const { return lastDepthTable_; }
  const std::string& LastRoughTable() const { return lastRoughTable_; }
  // The next write to each table checks it in the database connected then.
  void ClearTableNames() {
    lastDepthTable_.clear();
    lastRoughTable_.clear();
  }
  const std::string& LastError() const { return lastError_; }
  void SetLastError(const std::string& text) { lastError_ = text; }

  // Shows a message to the user (a message box in the programs); by default the text goes to
  // standard error.
  std::function<void(const std::string&)> OnMessage;

  // ---- connection-wide operations
  void CommitAllTransactions() noexcept;
  bool TableExists(const std::string& name);
  bool ExecuteSQL(const std::string& sql);
  bool ExecuteExistSQL(const std::string& sql);
  void GetDatabaseStatistics(int& BathiCount, int& BathyCount, int& RoughCount,
                             int& LatestVersionOut, int& StoredVersion);
  void SetForcedWrites(bool On);
  int CountTables();  // the user tables (no system tables, no views)
  bool ForcedWritesOn();  // the database information item (true = forced writes)
  void ShowOpenQueries();

  // ---- schema creation routines
  bool CreateSystemTable();
  bool CreateGroupTable();
  bool CreateMarkLineTables();
  bool CreateGroupConstraints();
  bool DropMarkLineObjects();
  bool CreateLakesTable();

  // ---- cell tables and merges
  bool CreateDepthTable(const std::string& table, bool Fine, bool CreateTable);
  bool CreateRoughTable(const std::string& table, bool Fine);
  bool EnsureDepthTable(const std::string& table);
  bool EnsureRoughTable(const std::string& table);
  // Merges a depth (plain, in the database's unit) into a cell; Key is the scrambling key.
  void WriteDepth(const std::string& table, int PCode, int Depth, int Count, int Key, bool Commit,
                  bool& Success);
  void WriteRough(const std::string& table, int PCode, int16_t Rough, int16_t Hard, int Count,
                  int UMode, int UType, bool Commit, bool& Success);
  // Commits the cell writes made without a commit of their own (the update query's transaction),
  // when there are any; throws when the commit fails.
  void CommitUpdates();
  bool DeleteDepthCell(int PCode, const std::string& table, bool Commit);
  bool DeleteRoughCell(int Kind, int PCode, const std::string& table, bool Commit);
  void DeleteAllDepthData();
  void DeleteAllRoughData();

  // Texts of the merge procedures (CREATE, or ALTER for an existing one).
  static std::string DepthTableSQL(const std::string& table);
  static std::string RoughTableSQL(const std::string& table);
  static std::string DepthProcedureSQL(const std::string& table, int threshold, bool alter = false);
  static std::string RoughProcedureSQL(const std::string& table, bool alter = false);
  // Cell table names that may be put into SQL: "BATH" or "ROUGH", a kind letter I, Y or D, then
  // the block number.
  static bool ValidCellTableName(const std::string& table);

  // ---- marks, lines, groups and lakes
  static void MarkTypeName(int type, std::string& name);
  // Fills the rows of the marks-and-lines list: MarkType 0 all marks (Marks) or all lines and
  // tracks; 3 or 4 the types 3 and 4; another n the type n.
  void FillMarkLineList(std::vector<TListItem>& list, bool Marks, int MarkType);
  void LoadLakes(std::vector<TListItem>& list);
  void LoadGroups();  // the program-wide group list (uORV_Classes::GroupList)
  int UpdateMarkLine(const TMarkRecord& mark);  // the key, or -1
  int InsertMarkLine(const TMarkRecord& mark);  // the new key, or -1
  bool InsertLineNode(const TLineNodeRecord& node);
  // A recorded track: the header row and its points in one transaction, so no half track is
  // ever stored. A point the database refuses is counted in failedPoints (LastError names the
  // last reason) and the others still go in. The new key, or -1 when the header failed (nothing
  // stored). Shows nothing: the caller reports.
  int InsertTrack(const TMarkRecord& header, const std::vector<TLineNodeRecord>& nodes, int& failedPoints);
  bool DeleteMark(int key, int type);  // with its points for types 100, 101, 102
  bool DeleteLake(int lakeId);
  // The LINENODES rows of one line or track in stored order; false (LastError) on failure.
  bool ReadLineNodes(int key, std::vector<TLineNodeRecord>& nodes);
  // ---- marks-and-lines exchange file and groups
  // Mode 0 everything, 1 marks only, 2 lines and tracks only, 3 everything of the group whose key
  // is groupKey. The file is written under a temporary name and renamed into place.
  bool ExportMarksLines(const std::string& file, int mode, const std::string& groupKey = {});
  // Replaces a stored mark at each imported position; unreadable lines are skipped and named in
  // SkippedLines() and in one message.
  bool ImportMarksLines(const std::string& file);
  // Exported, or imported and stored: marks (type below 100) and lines and tracks of the last run.
  int MarksHandled() const { return marksHandled_; }
  int LinesHandled() const { return linesHandled_; }
  const std::vector<std::string>& SkippedLines() const { return skippedLines_; }
  // The last file opened but none of its marks or lines could be read and stored: it was not read.
  bool MarksFileUnread() const { return marksHandled_ + linesHandled_ == 0 && !skippedLines_.empty(); }
  static constexpr size_t kMaxGroupLength = 40;
  bool AddGroup(const std::string& description);  // cut to kMaxGroupLength characters
  // The key of the first group of the program's group list with this description; -1 for none.
  static int GroupIdOfDescription(const std::string& description);
  // Deletes the stored mark or line (with its points) at the record's position.
  bool DeleteMarkAtPosition(const TMarkRecord& mark);
  // ExecuteSQL with the values bound to the statement's ?P0, ?P1... in order.
  bool ExecuteSQL(const std::string& sql, const std::vector<benthora::fb::Value>& params);
  // Whether the query with bound values finds a row; false when the query itself failed
  // (LastError), so that a failed check is never taken for "no row".
  bool QueryFindsRow(const std::string& sql, const std::vector<benthora::fb::Value>& params, bool& found);

  // ---- export password (a salted slow hash in SYSTEM.PWD; null or empty: never set; a single
  // blank: the user chose to need none)
  enum class ExportPasswordState { NotSet, NoneRequired, Protected };
  static constexpr const char* kNoPasswordRequired = " ";
  ExportPasswordState GetExportPasswordState();  // throws when it cannot be read
  bool ExportPasswordSet();  // set or none required
  void SetExportPassword(const std::string& password);  // throws; an empty password: never set
  // The user's choice: an empty password means none required. False (LastError) on failure.
  bool WriteExportPassword(const std::string& password);
  bool CheckExportPassword(const std::string& password);
  static std::string HashPassword(const std::string& password);

  // ---- version check and upgrades
  // Progress window of the program; none: nothing is sent.
  TDbProgress* Progress = nullptr;
  void CheckVersion();
  // The name of the upgrade step that failed in the last CheckVersion (empty: none).
  const std::string& FailedUpgradeStep() const { return failedStep_; }
  int StoredVersion();  // VERSION of SYSTEM; 0 without the table
  bool ClearOldMarkTables();
  bool AlterOldUpdateProcedures();
  bool AddPasswordColumn();
  bool ConvertOldMarkTables();
  bool AddAllUpdateProcedures();
  bool AddUpdateProcedures();
  bool RenumberMarkColours();
  bool AlterDepthUpdateProcedures();
  bool AlterRoughUpdateProcedures();
  static std::string OldDepthProcedureSQL(const std::string& table);

  // ---- components
  benthora::fb::Attachment Bathydatabase;
  benthora::fb::Transaction DBTrans{Bathydatabase, "DBTrans"};
  benthora::fb::Transaction BathyTransaction{Bathydatabase, "BathyTransaction"};
  benthora::fb::Transaction SPUpdateTrans{Bathydatabase, "SPUpdateTrans"};
  benthora::fb::Transaction UpdateTransaction{Bathydatabase, "UpdateTransaction"};
  benthora::fb::Transaction UpdateDBTrans{Bathydatabase, "UpdateDBTrans"};
  benthora::fb::Transaction UpdateDb2Trans{Bathydatabase, "UpdateDb2Trans"};
  benthora::fb::Transaction MarkTransaction{Bathydatabase, "MarkTransaction"};
  benthora::fb::Transaction AdhocTrans{Bathydatabase, "AdhocTrans"};
  benthora::fb::Transaction Adhoc2Trans{Bathydatabase, "Adhoc2Trans"};
  benthora::fb::Transaction LineNodeTrans{Bathydatabase, "LineNodeTrans"};
  benthora::fb::Transaction LineNodeTrans2{Bathydatabase, "LineNodeTrans2"};
  benthora::fb::Transaction MLHDTrans{Bathydatabase, "MLHDTrans"};
  benthora::fb::Transaction HDBathyTrans{Bathydatabase, "HDBathyTrans"};
  benthora::fb::Transaction RHQueryTrans{Bathydatabase, "RHQueryTrans"};
  // Read-only: may stay open between a writer's batches, each of which reads back the cells it
  // wrote; a transaction started and committed for every such read cost as much as the read.
  benthora::fb::Transaction CellReadTrans{Bathydatabase, "CellReadTrans"};

  benthora::fb::Query BathyQuery{BathyTransaction, "BathyQuery"};
  benthora::fb::Query SPUpdate{SPUpdateTrans, "SPUpdate"};
  benthora::fb::Query UpdateQuery{UpdateTransaction, "UpdateQuery"};
  benthora::fb::Query UpdateDB{UpdateDBTrans, "UpdateDB"};
  benthora::fb::Query UpdateDb2{UpdateDb2Trans, "UpdateDb2"};
  benthora::fb::Query MarkQuery{MarkTransaction, "MarkQuery"};
  benthora::fb::Query AdhocQuery{AdhocTrans, "AdhocQuery"};
  benthora::fb::Query Adhoc2{Adhoc2Trans, "Adhoc2"};
  benthora::fb::Query LineNodeQuery{LineNodeTrans, "LineNodeQuery"};
  benthora::fb::Query LineNodeQuery2{LineNodeTrans2, "LineNodeQuery2"};
  benthora::fb::Query MLHeightdata{MLHDTrans, "MLHeightdata"};
  benthora::fb::Query HDBathyQuery{HDBathyTrans, "HDBathyQuery"};
  benthora::fb::Query RHQuery{RHQueryTrans, "RHQuery"};
  benthora::fb::Query CellReadQuery{CellReadTrans, "CellReadQuery"};

 private:
  void Show(const std::string& text);
  void EnsureConnected();
  std::vector<std::string> UserTables();
  // Runs one statement on a component, starting its transaction when needed.
  static void Run(benthora::fb::Query& q, const std::string& sql);
  static void StartIfIdle(benthora::fb::Transaction& t);
  static void CommitIfActive(benthora::fb::Transaction& t);
  static void RollbackIfActive(benthora::fb::Transaction& t) noexcept;
  bool EnsureCellTable(const std::string& table, bool depth);
  void ExecuteCellWrite(const std::string& sql, std::initializer_list<int64_t> params, bool Commit);
  void ExecuteCellStatement();  // UpdateQuery, waiting out other writers' cell locks
  void AfterFailedWrite(bool Commit) noexcept;
  bool PrepareCellCall(const std::string& table, bool depth);
  void TryCellWrite(const std::string& table, bool depth, std::initializer_list<int64_t> params, bool Commit,
                    bool& Success);
  // Through a server every statement is a round trip. Merges without Commit are therefore held
  // per table and sent as blocks (EXECUTE BLOCK of up to kMergeBlock merges) once a table has a
  // full block, and before any other statement of the update transaction and before its commit;
  // a rollback drops them. Failures come with the merge that sends the block, or with the
  // statement or commit that sends them; a block that fails is sent again merge by merge, so
  // only the failing merges fail, as when each is sent by itself.
  struct HeldMerge {
    bool depth;
    std::vector<int64_t> params;
  };
  static constexpr std::size_t kMergeBlock = 32;
  void SendHeld(const std::string& table, std::size_t n);
  void SendBlock(const std::string& table, bool depth, std::size_t n, const std::vector<benthora::fb::Value>& values);
  void SendAllHeld();
  benthora::fb::Query& MergeBlock(const std::string& table, bool depth, std::size_t n);
  static std::string CellCall(const std::string& table, bool depth);
  void BuildSchema();  // the whole version-14 schema in a new, empty database

  std::string databaseName_;
  std::string tableKind_ = "Y";
  std::string modeLetter_ = "K";
  int updateMode_ = 0;
  std::string lastDepthTable_;
  std::string lastRoughTable_;
  std::string depthCall_;  // the merge call of the last depth table
  std::string roughCall_;
  std::string lastError_;
  std::string failedStep_;
  std::map<std::string, std::vector<HeldMerge>> held_;
  std::map<std::string, std::unique_ptr<benthora::fb::Query>> mergeBlocks_;  // "table/n"
  bool sendingHeld_ = false;
  bool MarkLineTablesComplete();
  void StorePassword(const benthora::fb::Value& stored);  // throws
  int InsertMarkRow(const TMarkRecord& mark, int32_t latMicro, int32_t lngMicro,
                    bool replacing = false);  // throws
  bool DeleteMarkAtMicro(int32_t latMicro, int32_t lngMicro);
  void DeleteRowAtMicro(int32_t latMicro, int32_t lngMicro);  // throws
  int marksHandled_ = 0;
  int linesHandled_ = 0;
  std::vector<std::string> skippedLines_;
  bool PasswordColumnReady();
  bool WidenPasswordColumn();
  void SendProgress(int code, int value);
  void SetStoredVersion(int version);
  bool AlterCellProcedures(bool depth);
};
