#pragma once
// A thin layer over Firebird's own C++ interface (firebird/Interface.h): attachments,
// transactions and prepared statements with positional parameters.
//
// Every statement runs in an explicit transaction, as the callers' components each own one.
// Errors are benthora::fb::Error, carrying Firebird's own status text.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace benthora::fb {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text, std::vector<long> codes = {}, int sqlCode = 0);
  // Firebird's error codes (isc_...), outermost first; empty for errors of this layer.
  const std::vector<long>& Codes() const { return codes_; }
  int SqlCode() const { return sqlCode_; }
  bool Has(long code) const;
  // Deadlock, update conflict, lock conflict or time-out: the same work may succeed once the
  // other transaction has ended.
  bool IsLockConflict() const;
  // The file is missing, cannot be read or is not a database (not a fault of the road to it).
  bool IsFileProblem() const;
  // The engine's internal consistency check failed: the attachment that met it does no more
  // work; a new attachment does.
  bool IsBugcheck() const;

 private:
  std::vector<long> codes_;
  int sqlCode_;
};

struct Timestamp {
  int year = 1858, month = 11, day = 17;
  int hour = 0, minute = 0, second = 0;
  int fraction = 0;  // ten-thousandths of a second
  bool operator==(const Timestamp&) const = default;
};

// A parameter or field value. Integers of every width are int64_t; a null is monostate.
using Value = std::variant<std::monostate, int64_t, double, std::string, Timestamp>;

class Transaction;
class Query;
struct Status;

class Attachment {
 public:
  Attachment();
  ~Attachment();  // closes the connection (see Close)
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  // A plain path opens the file with the embedded engine; "host:path" goes to that Firebird
  // server with the credentials of CredentialsFile(). Connection character set UTF8.
  void Open(const std::string& databaseName);
  // Creates a new database of SQL dialect 3 and character set WIN1251 and stays connected.
  // Without forced writes the file is written through the system's cache (for a bulk build
  // that is synchronised once at its end).
  void Create(const std::string& databaseName, bool forcedWrites = true);
  // Commits every active transaction (rolls it back when the commit fails), drops the prepared
  // statements and detaches. Does nothing when not connected.
  void Close();
  // Deletes the connected database (a half-built one); the connection ends with it.
  void Drop();
  bool Connected() const;
  const std::string& DatabaseName() const { return name_; }

  // Names of the user tables (no system tables, no views), as the server keeps them.
  std::vector<std::string> UserTables();
  bool ProcedureExists(std::string_view name);
  // Database information item "forced writes" (true = synchronous writes).
  bool ForcedWrites();
  // The transactions of this connection, in the order they were made.
  std::vector<Transaction*> Transactions() const;
  // The number the database gives the next transaction that any connection starts, and how many
  // this connection has started: the two together tell whether anyone else started one.
  std::uint64_t NextTransaction();
  std::uint64_t TransactionsStarted() const { return started_.load(); }
  // Transactions active in the database now, this connection's among them.
  std::uint64_t ActiveTransactions();

  Firebird::IAttachment* Raw() const { return att_; }

 private:
  friend class Transaction;
  void Attach(const std::string& name, bool create, bool forcedWrites);
  void Register(Transaction* t);
  void Unregister(Transaction* t);

  Firebird::IAttachment* att_ = nullptr;
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<Transaction*> transactions_;
  std::atomic<std::uint64_t> started_{0};
};

// Read committed (latest committed versions), waiting for locks, read-write unless set to read.
class Transaction {
 public:
  explicit Transaction(Attachment& db, std::string name = {});
  ~Transaction();  // rolls back an active transaction
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Attachment& Database() const { return db_; }
  const std::string& Name() const { return name_; }
  bool Active() const { return tra_ != nullptr; }
  // For bulk writes: no undo log of the whole transaction (a rollback still undoes everything,
  // through the engine's normal garbage collection). Takes effect at the next Start.
  void SetNoAutoUndo(bool on) { noAutoUndo_ = on; }
  // Seconds to wait for a lock held by another transaction before the statement fails with a
  // lock conflict; 0 waits for as long as it takes. Takes effect at the next Start.
  void SetLockTimeout(int seconds) { lockTimeout_ = seconds; }
  // Reads only. The engine counts a read-only read-committed transaction as committed from its
  // start: it may stay open between reads for as long as the connection lasts, holding back no
  // cleanup of old record versions, and each read sees what is committed by then. Takes effect
  // at the next Start.
  void SetReadOnly(bool on) { readOnly_ = on; }
  // Active and started read-only: the engine does not count it among its active transactions.
  bool ActiveReadOnly() const { return tra_ != nullptr && startedReadOnly_; }
  void Start();     // throws when already active
  void Commit();    // throws when not active
  void Rollback();  // throws when not active
  // Commit/Rollback when active; errors swallowed (a failed commit rolls back).
  void EndQuietly(bool commit) noexcept;
  // For a module that holds writes back: `send` runs before a statement of this transaction
  // executes and before a commit (an exception from it fails that statement or commit);
  // `discard` runs before a rollback. Neither runs again while one of them runs.
  void SetWriteHooks(std::function<void()> send, std::function<void()> discard);

  Firebird::ITransaction* Raw() const { return tra_; }
  // The queries bound to this transaction (their cursors close at its end).
  std::vector<Query*> Queries() const;

 private:
  friend class Query;
  friend class Attachment;
  void Register(Query* q);
  void Unregister(Query* q);
  void CloseCursors();
  void ReleaseStatements();
  void SendHeldWrites();

  Attachment& db_;
  std::string name_;
  Firebird::ITransaction* tra_ = nullptr;
  bool noAutoUndo_ = false;
  bool readOnly_ = false;
  bool startedReadOnly_ = false;
  int lockTimeout_ = 0;
  mutable std::mutex mutex_;
  std::vector<Query*> queries_;
  std::function<void()> send_, discard_;
  bool inHook_ = false;
};

// A statement component: SQL text, positional parameters, and (for row-returning statements) a
// cursor positioned on the current row. "?" and the forms "?P0", "?P1"... are positional
// parameters, numbered in the order they appear. The statement is prepared once per text and
// connection and reused.
class Query {
 public:
  explicit Query(Transaction& tr, std::string name = {});
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  const std::string& Name() const { return name_; }
  Transaction& Trans() const { return tr_; }

  void SetSQL(std::string text);  // closes the cursor; a new text is prepared on next use
  const std::string& SQL() const { return sql_; }
  void Prepare();
  int ParamCount();
  void SetParam(int index, Value v);
  void SetParams(std::vector<Value> values);
  void SetParams(std::initializer_list<int64_t> values);  // the first parameters, all integers
  void ClearParams();

  // Runs the statement in the transaction (which must be active). A row-returning statement is
  // left positioned on its first row (Eof() when there is none).
  void Execute();
  bool Open() const { return open_; }
  bool Eof() const { return eof_; }
  void Next();
  void Close();  // closes the cursor

  int FieldCount() const { return static_cast<int>(row_.size()); }
  std::string FieldName(int index) const;
  int FieldIndex(std::string_view name) const;  // -1 when missing; ignores case
  const Value& Field(int index) const;
  const Value& Field(std::string_view name) const;
  bool IsNull(int index) const;
  int64_t AsInteger(int index) const;
  double AsDouble(int index) const;
  std::string AsString(int index) const;

  struct Column;

 private:
  friend class Transaction;
  void ReleaseStatement();
  void FetchRow();
  void StoreParams();

  Transaction& tr_;
  std::string name_;
  std::unique_ptr<Status> status_;  // reused by every call of this query
  std::string sql_;
  std::string prepared_sql_;  // with "?Pn" reduced to "?"
  int paramsInText_ = 0;
  Firebird::IStatement* stmt_ = nullptr;
  Firebird::IResultSet* cursor_ = nullptr;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  unsigned stmtType_ = 0;
  std::vector<Column> in_, out_;
  std::vector<unsigned char> inBuf_, outBuf_;
  std::vector<Value> params_;
  std::vector<Value> row_;
  bool open_ = false;
  bool eof_ = true;
};

// Value helpers: conversions a caller may apply to a field.
int64_t ToInteger(const Value& v);  // null gives 0
double ToDouble(const Value& v);
std::string ToString(const Value& v);

// Ends the engine's work in this process (optional; the client library also does it at exit).
void Shutdown() noexcept;

}  // namespace benthora::fb
