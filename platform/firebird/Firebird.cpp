/*
 * Connects to Firebird databases through the client library's object interface, embedded or on a
 * server, and runs transactions on them. An Attachment opens, creates or drops a database and
 * keeps a list of its Transactions; each Transaction keeps a list of its Queries, so closing works
 * downwards: transactions end, statements are released, then the attachment goes. Library
 * exceptions become Error objects carrying the message, the engine codes and the SQL code, except
 * on quiet paths that swallow them. An idle engine instance, shared by the whole process, is held
 * from the first embedded attachment until Shutdown, which comes after all database work.
 */
#include "platform/firebird/Firebird.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/firebird/FirebirdInternal.h"
#include "platform/firebird/FirebirdRoot.h"

using namespace Firebird;

namespace benthora::fb {

// ---------------------------------------------------------------------------------- internals

IMaster* Master() {
  // The function-local static runs this block once, even when threads race for it, and InitEngine
  // comes before the first call into the client library. Other functions here reach the library's
  // interfaces through Master, so none gets ahead of that step.
  static IMaster* master = [] {
    InitEngine();
    PinLoadedEngine();
    return fb_get_master_interface();
  }();
  return master;
}

IUtil* Util() { return Master()->getUtilInterface(); }

namespace {
std::mutex g_engineHoldMutex;
IPluginBase* g_engineHold = nullptr;
// Once set, this stays true, so an attachment made during or after the release cannot take a new
// hold that nobody would give back.
bool g_engineHoldEnded = false;

// Runs from Shutdown and again from the exit handler. The swap under the lock hands the pointer to
// one caller; a later call finds null and does nothing. The release itself happens outside the
// lock, so the plugin manager's work does not run with the mutex held.
void ReleaseEngineHold() noexcept {
  IPluginBase* hold = nullptr;
  {
    std::lock_guard lock(g_engineHoldMutex);
    g_engineHoldEnded = true;
    std::swap(hold, g_engineHold);
  }
  // Through the plugin manager: it also lets the instance's owner go and wakes a client shutdown
  // (one a stop signal started) that waits for the last provider.
  if (hold) Master()->getPluginManager()->releasePlugin(hold);
}
}  // namespace

// The client library drops a provider module a minute after its last instance went, and the
// embedded engine shuts itself down for good as it is dropped; the module itself stays (it is
// pinned), so every later attachment of the process failed with "connection shutdown" after an
// idle minute. One idle instance of the engine, held from the first embedded use, keeps the module
// in use. It is given back at Shutdown, or at exit before the library's own clean-up.
void HoldEngine() {
  // Held through the whole lookup, so two first attachments on different threads cannot each take
  // an instance.
  std::lock_guard lock(g_engineHoldMutex);
  if (g_engineHold || g_engineHoldEnded) return;
  Status st;
  IPluginSet* set = nullptr;
  try {
    set = Master()->getPluginManager()->getPlugins(&st.wrapper, IPluginManager::TYPE_PROVIDER, "Engine12", nullptr);
    g_engineHold = set->getPlugin(&st.wrapper);
    // The set is only the way to the plugin; the instance obtained from it has its own reference
    // and outlives it.
    set->release();
  } catch (const FbException&) {
    if (set) set->release();
    return;  // the attachment that made the engine stands; only idle minutes are at risk
  }
  // Without an instance nothing is registered, and the next embedded attachment tries again. The
  // exit handler is registered only after a hold was taken, hence at most once.
  if (!g_engineHold) return;
  // Registered after the client library was loaded, so it runs before that library's clean-up.
  std::atexit(ReleaseEngineHold);
}

// Walks the status vector, a run of argument kinds each followed by its value, up to isc_arg_end.
// Only isc_arg_gds values are collected: a vector of gds, isc_lock_conflict, string, pointer, end
// yields the single code isc_lock_conflict.
Error ToError(const IStatus* status) {
  char text[4096];
  Util()->formatStatus(text, sizeof text, const_cast<IStatus*>(status));
  std::vector<long> codes;
  const intptr_t* v = const_cast<IStatus*>(status)->getErrors();
  for (const intptr_t* p = v; *p != isc_arg_end;) {
    const intptr_t kind = *p++;
    if (kind == isc_arg_cstring) {
      // A counted string takes two slots after its kind, length and pointer, where other kinds
      // take one. Skipping just one would make the pointer be read as the next kind.
      p += 2;
      continue;
    }
    const intptr_t arg = *p++;
    if (kind == isc_arg_gds) codes.push_back(static_cast<long>(arg));
  }
  const int sqlcode = isc_sqlcode(v);
  std::string msg(text);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  return Error(msg, std::move(codes), sqlcode);
}

[[noreturn]] void Rethrow(const FbException& e) { throw ToError(e.getStatus()); }

Status::Status() : wrapper(Master()->getStatus()) {}
Status::~Status() { wrapper.dispose(); }

// Builds the parameter block for both opening and creating. The forcedWrites argument counts only
// with create; an existing database keeps its own setting, so the value Open passes has no effect.
std::vector<unsigned char> BuildDpb(const std::string& user, const std::string& password,
                                    bool create, bool forcedWrites) {
  Status st;
  IXpbBuilder* dpb = nullptr;
  try {
    dpb = Util()->getXpbBuilder(&st.wrapper, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st.wrapper, isc_dpb_user_name, user.c_str());
    if (!password.empty()) dpb->insertString(&st.wrapper, isc_dpb_password, password.c_str());
    // The connection speaks UTF-8 although new databases store WIN1251; the engine converts
    // between them, so a character outside WIN1251 cannot be stored in such a column.
    dpb->insertString(&st.wrapper, isc_dpb_lc_ctype, "UTF8");
    if (create) {
      dpb->insertInt(&st.wrapper, isc_dpb_sql_dialect, 3);
      dpb->insertString(&st.wrapper, isc_dpb_set_db_charset, "WIN1251");
      dpb->insertInt(&st.wrapper, isc_dpb_page_size, 8192);
      dpb->insertInt(&st.wrapper, isc_dpb_force_write, forcedWrites ? 1 : 0);
    }
    const unsigned char* b = dpb->getBuffer(&st.wrapper);
    // Copied because the buffer belongs to the builder, which is disposed on the next line.
    std::vector<unsigned char> out(b, b + dpb->getBufferLength(&st.wrapper));
    dpb->dispose();
    return out;
  } catch (const FbException& e) {
    if (dpb) dpb->dispose();
    Rethrow(e);
  }
}

// Fills user and password and returns the string to connect with. For a server name the
// credentials file is read on each call, so a changed file applies from the next attachment.
std::string Credentials(const std::string& name, std::string& user, std::string& password) {
  if (IsServerName(name)) {
    const ServerCredentials c = ReadServerCredentials(CredentialsFile());
    user = c.user;
    password = c.password;
    return ServerAddress(name, c.port);
  }
  // The embedded engine trusts the process; the name only sets the owner of new objects.
  user = "SYSDBA";
  password.clear();
  return name;
}

// ------------------------------------------------------------------------------------- Error

Error::Error(const std::string& text, std::vector<long> codes, int sqlCode)
    : std::runtime_error(text), codes_(std::move(codes)), sqlCode_(sqlCode) {}

// Looks through all codes of the vector, not just the first, so a conflict reported as a secondary
// code is still recognised.
bool Error::Has(long code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool Error::IsLockConflict() const {
  return Has(isc_deadlock) || Has(isc_update_conflict) || Has(isc_lock_conflict) ||
         Has(isc_lock_timeout);
}

bool Error::IsFileProblem() const { return Has(isc_io_error) || Has(isc_bad_db_format); }
bool Error::IsBugcheck() const { return Has(isc_bug_check); }

// -------------------------------------------------------------------------------- Attachment

Attachment::Attachment() = default;

Attachment::~Attachment() { Close(); }

void Attachment::Attach(const std::string& name, bool create, bool forcedWrites) {
  if (att_) throw Error("The database " + name_ + " is already connected");
  if (name.empty()) throw Error("No database name given");
  std::string user, password;
  const std::string target = Credentials(name, user, password);
  const auto dpb = BuildDpb(user, password, create, forcedWrites);
  Status st;
  try {
    IProvider* prov = Master()->getDispatcher();
    att_ = create ? prov->createDatabase(&st.wrapper, target.c_str(), dpb.size(), dpb.data())
                  : prov->attachDatabase(&st.wrapper, target.c_str(), dpb.size(), dpb.data());
    prov->release();
  } catch (const FbException& e) {
    Rethrow(e);
  }
  // Done after the attachment because the client library loads the engine module on demand,
  // possibly only during the call above.
  PinLoadedEngine();
  if (!IsServerName(name)) HoldEngine();
  // Set last, so the name changes only after a successful attach. Close leaves it in place.
  name_ = name;
}

void Attachment::Open(const std::string& databaseName) { Attach(databaseName, false, true); }
void Attachment::Create(const std::string& databaseName, bool forcedWrites) {
  Attach(databaseName, true, forcedWrites);
}

bool Attachment::Connected() const { return att_ != nullptr; }

// Commits what is still open, while Drop and the Transaction destructor roll back. If a commit
// fails, EndQuietly falls back to a rollback. The loop runs over a copy of the list, so the mutex
// is not held while transactions end and their hooks run.
void Attachment::Close() {
  if (!att_) return;
  for (Transaction* t : Transactions()) {
    t->EndQuietly(true);
    t->ReleaseStatements();
  }
  Status st;
  try {
    att_->detach(&st.wrapper);
  } catch (const FbException&) {
    // A broken connection cannot be detached; drop what is left of it.
    try {
      Status st2;
      att_->release();
    } catch (...) {
    }
  }
  att_ = nullptr;
}

void Attachment::Drop() {
  if (!att_) throw Error("The database is not connected");
  for (Transaction* t : Transactions()) {
    t->EndQuietly(false);
    t->ReleaseStatements();
  }
  Status st;
  try {
    // On failure the attachment stays connected, but its transactions have already been rolled
    // back.
    att_->dropDatabase(&st.wrapper);
  } catch (const FbException& e) {
    Rethrow(e);
  }
  att_ = nullptr;
}

std::vector<Transaction*> Attachment::Transactions() const {
  std::lock_guard lock(mutex_);
  return transactions_;
}

void Attachment::Register(Transaction* t) {
  std::lock_guard lock(mutex_);
  transactions_.push_back(t);
}

void Attachment::Unregister(Transaction* t) {
  std::lock_guard lock(mutex_);
  std::erase(transactions_, t);
}

std::vector<std::string> Attachment::UserTables() {
  // Declared before the query, so it is destroyed after it. If a step throws, the destructor rolls
  // the transaction back.
  Transaction tr(*this);
  Query q(tr);
  q.SetSQL(
      "select trim(rdb$relation_name) from rdb$relations "
      "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null "
      "order by rdb$relation_id");
  tr.Start();
  std::vector<std::string> names;
  for (q.Execute(); !q.Eof(); q.Next()) names.push_back(q.AsString(0));
  q.Close();
  tr.Commit();
  return names;
}

// Compares with the name as stored. Firebird stores unquoted names in capitals, so a procedure
// created as my_proc is found only as MY_PROC.
bool Attachment::ProcedureExists(std::string_view name) {
  Transaction tr(*this);
  Query q(tr);
  q.SetSQL("select 1 from rdb$procedures where rdb$procedure_name = ?");
  q.SetParam(0, std::string(name));
  tr.Start();
  q.Execute();
  const bool found = !q.Eof();
  q.Close();
  tr.Commit();
  return found;
}

namespace {
std::uint64_t NumberItem(Firebird::IAttachment* att, unsigned char wanted, const char* what) {
  if (!att) throw Error("The database is not connected");
  const unsigned char items[] = {wanted, isc_info_end};
  unsigned char res[64] = {};
  Status st;
  try {
    att->getInfo(&st.wrapper, sizeof items, items, sizeof res, res);
  } catch (const FbException& e) {
    Rethrow(e);
  }
  // The reply is a series of items: one tag byte, a two-byte length with the low byte first, then
  // the value. After the wanted tag, 04 00 2A 00 00 00 gives length 4 and value 42. Other items
  // are stepped over by their length.
  for (const unsigned char* p = res; p < res + sizeof res && *p != isc_info_end;) {
    const unsigned char item = *p++;
    const int len = isc_vax_integer(reinterpret_cast<const char*>(p), 2);
    p += 2;
    if (item == wanted) return static_cast<std::uint64_t>(isc_portable_integer(p, static_cast<short>(len)));
    p += len;
  }
  throw Error(std::string("The server gave no ") + what);
}
}  // namespace

bool Attachment::ForcedWrites() { return NumberItem(att_, isc_info_forced_writes, "forced-writes information") != 0; }

std::uint64_t Attachment::NextTransaction() {
  return NumberItem(att_, isc_info_next_transaction, "next-transaction number");
}

std::uint64_t Attachment::ActiveTransactions() {
  return NumberItem(att_, isc_info_active_tran_count, "count of active transactions");
}

// ------------------------------------------------------------------------------- Transaction

Transaction::Transaction(Attachment& db, std::string name) : db_(db), name_(std::move(name)) {
  db_.Register(this);
}

// Uses db_, so the Attachment must outlive its transactions. Work not committed by now is rolled
// back.
Transaction::~Transaction() {
  EndQuietly(false);
  ReleaseStatements();
  db_.Unregister(this);
}

void Transaction::Start() {
  if (tra_) throw Error("Transaction " + name_ + " is already active");
  if (!db_.Raw()) throw Error("The database is not connected");
  std::vector<unsigned char> tpb = {isc_tpb_version3,      static_cast<unsigned char>(readOnly_ ? isc_tpb_read : isc_tpb_write),
                                    isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
  if (noAutoUndo_) tpb.push_back(isc_tpb_no_auto_undo);
  // Zero or less adds no limit, and isc_tpb_wait then waits until the other transaction ends. A
  // positive value is written as four bytes, low byte first: 300 becomes 2C 01 00 00.
  if (lockTimeout_ > 0) {
    const uint32_t t = static_cast<uint32_t>(lockTimeout_);
    tpb.insert(tpb.end(), {isc_tpb_lock_timeout, 4, static_cast<unsigned char>(t & 0xFF),
                           static_cast<unsigned char>((t >> 8) & 0xFF),
                           static_cast<unsigned char>((t >> 16) & 0xFF),
                           static_cast<unsigned char>((t >> 24) & 0xFF)});
  }
  Status st;
  try {
    tra_ = db_.Raw()->startTransaction(&st.wrapper, static_cast<unsigned>(tpb.size()), tpb.data());
    // Keeps the mode the transaction really began with, since readOnly_ is only read at the next
    // Start.
    startedReadOnly_ = readOnly_;
    ++db_.started_;
  } catch (const FbException& e) {
    Rethrow(e);
  }
}

void Transaction::SetWriteHooks(std::function<void()> send, std::function<void()> discard) {
  send_ = std::move(send);
  discard_ = std::move(discard);
}

namespace {
// Clears the flag even when a hook throws; otherwise later commits would skip sending the held
// writes.
struct HookGuard {
  bool& flag;
  explicit HookGuard(bool& f) : flag(f) { flag = true; }
  ~HookGuard() { flag = false; }
};
}  // namespace

void Transaction::SendHeldWrites() {
  // A hook that leads back here returns at once instead of calling itself without end.
  if (!send_ || inHook_) return;
  HookGuard guard(inHook_);
  send_();
}

void Transaction::CloseCursors() {
  for (Query* q : Queries()) q->Close();
}

void Transaction::ReleaseStatements() {
  for (Query* q : Queries()) q->ReleaseStatement();
}

void Transaction::Commit() {
  if (!tra_) throw Error("Transaction " + name_ + " is not active");
  SendHeldWrites();
  // Checked again because the send hook runs outside code that may have ended the transaction.
  if (!tra_) throw Error("Transaction " + name_ + " is not active");
  CloseCursors();
  Status st;
  try {
    tra_->commit(&st.wrapper);
  } catch (const FbException& e) {
    Rethrow(e);  // still active: the caller may roll back
  }
  tra_ = nullptr;
}

void Transaction::Rollback() {
  if (!tra_) throw Error("Transaction " + name_ + " is not active");
  if (discard_ && !inHook_) {
    HookGuard guard(inHook_);
    discard_();
  }
  CloseCursors();
  Status st;
  try {
    tra_->rollback(&st.wrapper);
  } catch (const FbException& e) {
    // A transaction that cannot be rolled back (lost connection) is gone all the same.
    tra_->release();
    tra_ = nullptr;
    Rethrow(e);
  }
  tra_ = nullptr;
}

// With commit set, a failed Commit leads on to Rollback. Errors from either are swallowed, which
// lets destructors and Close use it.
void Transaction::EndQuietly(bool commit) noexcept {
  if (!tra_) return;
  try {
    if (commit) {
      Commit();
      return;
    }
  } catch (...) {
  }
  try {
    Rollback();
  } catch (...) {
  }
}

std::vector<Query*> Transaction::Queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

void Transaction::Register(Query* q) {
  std::lock_guard lock(mutex_);
  queries_.push_back(q);
}

void Transaction::Unregister(Query* q) {
  std::lock_guard lock(mutex_);
  std::erase(queries_, q);
}

void Shutdown() noexcept {
  // Comes before the provider shutdown, which would otherwise meet an engine instance still in
  // use.
  ReleaseEngineHold();
  try {
    Status st;
    IProvider* prov = Master()->getDispatcher();
    prov->shutdown(&st.wrapper, 0, fb_shutrsn_app_stopped);
    prov->release();
  } catch (...) {
  }
}

}  // namespace benthora::fb
