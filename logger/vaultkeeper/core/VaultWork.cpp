#include "logger/vaultkeeper/core/VaultWork.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "Common/programs/SuiteProgram.h"
#include "Common/service/DatabaseFileWork.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Files.h"
#include "platform/winmsg/WinMsg.h"

namespace vaultkeeper {

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

constexpr const char* kServerConnectionError = "Error on server connection";
constexpr const char* kOptionsError = "Options error";

constexpr const char* kNoBackup = "No backup was made.";
constexpr const char* kNotRestored = "Nothing was restored.";
constexpr const char* kNotRepaired = "Nothing was repaired.";
constexpr const char* kStoppedAdvice =
    "The server stopped validating at damage it cannot read past. Next repairs the database: what the mend "
    "cannot read is rebuilt by a backup that passes over the damage and a restore. A backup made before the "
    "damage can be restored instead.";
constexpr const char* kRestoreAdvice =
    "Restore the database from a backup: \"Restore from database backup\" on the first page.";

// A job that was refused or failed says, after why, what it therefore did not do.
TResult SayUndone(TResult r, const char* undone) {
    if (r.outcome != TOutcome::Failed && r.outcome != TOutcome::InUse) return r;
    r.text += (r.text.empty() ? "" : "\n") + std::string(undone);
    return r;
}

// Held while backups rotate or a database is replaced; a second wizard is refused meanwhile. The
// folder and the lock file are the group's, so that every member of it can take the lock. Its
// error says why it is not held.
class TFolderLock {
public:
    explicit TFolderLock(const std::string& folder) {
        const std::string name = folder + "/.vaultkeeper.lock";
        if (!platform::makeFolders(folder)) {
            error_ = folder + ": " + std::strerror(errno);
            return;
        }
        fd_ = platform::openFileIn(name, O_RDWR);
        if (fd_ < 0) {
            error_ = name + ": " + std::strerror(errno);
            return;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            error_ = errno == EWOULDBLOCK ? std::string(kBusyText) : name + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TFolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    static constexpr const char* kBusyText =
        "Another Vault Keeper is working on the database backups. Try again when it has finished.";

private:
    int fd_ = -1;
    std::string error_;
};

// A free name for a file the server creates: ".<base>.<what>.XXXXXX" in the folder. The
// placeholder that mkstemp makes is removed again, as the server refuses to overwrite a file.
std::string TemporaryName(const std::string& folder, const std::string& base, const std::string& what) {
    std::string name = folder + "/." + base + "." + what + ".XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(name.c_str());
    return name;
}

// Removes a temporary file on every path out unless kept.
class TTempFile {
public:
    explicit TTempFile(std::string path) : path_(std::move(path)) {}
    ~TTempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

// Copies a file completely to disk (every write checked, synchronised), or fails with the
// reason; a partly written target is the caller's to remove.
bool CopyFileSynced(const std::string& from, const std::string& to, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = from + ": " + std::strerror(errno);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    platform::giveFolderMode(out, to);
    std::vector<char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = from + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = to + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    if (ok && ::fsync(out) != 0) {
        error = to + ": " + std::strerror(errno);
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        error = to + ": " + std::strerror(errno);
        ok = false;
    }
    ::close(in);
    return ok;
}

// The file opens as a sounding database: it attaches and has the SYSTEM table with its version.
bool IsSoundingDatabase(const std::string& name, std::string& error) {
    try {
        fb::Attachment att;
        att.Open(name);
        fb::Transaction tr(att);
        fb::Query q(tr);
        q.SetSQL("SELECT VERSION FROM SYSTEM");
        tr.Start();
        q.Execute();
        const bool ok = !q.Eof();
        tr.Commit();
        att.Close();
        if (!ok) error = "The database holds no version record.";
        return ok;
    } catch (const std::exception& e) {
        error = std::string("The restored file is not a Benthora database.\n") + e.what();
        return false;
    }
}

// An attachment for counting, made anew after the engine's consistency check failed on it.
class TCountingAttachment {
public:
    explicit TCountingAttachment(std::string name) : name_(std::move(name)) { Renew(); }
    fb::Attachment& operator*() { return *att_; }
    void Renew() {
        if (att_) att_->Close();
        att_ = std::make_unique<fb::Attachment>();
        att_->Open(name_);
    }

private:
    std::string name_;
    std::unique_ptr<fb::Attachment> att_;
};

struct TReadRows {
    std::int64_t rows = 0;  // with a failure: the rows read before it
    bool complete = false;
};

// Runs a query that counts rows (COUNT(*)) or lists them (each row counts). A failed consistency
// check renews the attachment, once the query's transaction has gone.
TReadRows ReadRows(TCountingAttachment& att, const std::string& sql, const std::vector<fb::Value>& params, bool counts) {
    TReadRows read;
    bool bugcheck = false;
    {
        fb::Transaction tr(*att);
        fb::Query q(tr);
        try {
            q.SetSQL(sql);
            q.SetParams(params);
            tr.Start();
            q.Execute();
            if (counts)
                read.rows = q.AsInteger(0);
            else
                for (; !q.Eof(); q.Next()) ++read.rows;
            tr.Commit();
            read.complete = true;
        } catch (const fb::Error& e) {
            tr.EndQuietly(false);
            bugcheck = e.IsBugcheck();
        } catch (const std::exception&) {
            tr.EndQuietly(false);
        }
    }
    if (bugcheck) att.Renew();
    return read;
}

struct TRowCount {
    std::int64_t readable = 0;
    std::int64_t unreadable = 0;  // keys whose rows could not be read
};

// The rows of one cell table that can be read. A damaged page makes every read through it fail,
// so the table is counted by ranges of its key: a range that cannot be read is halved until the
// unreadable keys are alone, and the rows of the sound pages all count. Without a usable key every
// range fails; after a bounded number of failures the count read in key order up to the damage
// is taken when it is larger.
TRowCount ReadableRows(TCountingAttachment& att, const std::string& table) {
    TRowCount count;
    int failures = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges{{INT32_MIN, INT32_MAX}};
    const std::string inRange = "SELECT COUNT(*) FROM " + table + " WHERE PCODE BETWEEN ?P0 AND ?P1";
    while (!ranges.empty()) {
        const auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (const TReadRows read = ReadRows(att, inRange, {lo, hi}, true); read.complete) {
            count.readable += read.rows;
        } else if (lo == hi) {
            ++count.unreadable;
        } else if (++failures < 4096) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            ranges.push_back({lo, mid});
            ranges.push_back({mid + 1, hi});
        }
    }
    if (failures >= 4096)
        count.readable =
            std::max(count.readable, ReadRows(att, "SELECT PCODE FROM " + table + " ORDER BY PCODE", {}, false).rows);
    return count;
}

// The keys of the table's primary-key index, or -1 when they cannot be measured. The index is
// counted from its own pages (its statistics made anew), without the records: a record whose page
// cannot be read at all, which the engine passes over as if it were not there, still has its key.
std::int64_t IndexedKeys(TCountingAttachment& att, const std::string& table) {
    std::string index;
    std::int64_t keys = -1;
    {
        fb::Transaction tr(*att);
        fb::Query q(tr);
        try {
            q.SetSQL("SELECT TRIM(RDB$INDEX_NAME) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = ?P0 "
                     "AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
            q.SetParams(std::vector<fb::Value>{table});
            tr.Start();
            q.Execute();
            if (!q.Eof()) index = q.AsString(0);
            q.Close();
            tr.Commit();
            if (index.empty() || index.find('"') != std::string::npos) return -1;
            tr.Start();
            q.SetSQL("SET STATISTICS INDEX \"" + index + "\"");
            q.Execute();
            tr.Commit();
            tr.Start();
            q.SetSQL("SELECT RDB$STATISTICS FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?P0");
            q.SetParams(std::vector<fb::Value>{index});
            q.Execute();
            // A unique index's selectivity is one over its number of keys; none: 0.
            if (!q.Eof()) {
                const double selectivity = q.AsDouble(0);
                keys = selectivity > 0 ? std::llround(1.0 / selectivity) : 0;
            }
            q.Close();
            tr.Commit();
        } catch (const std::exception&) {
            tr.EndQuietly(false);
            return -1;
        }
    }
    return keys;
}

// "BATHI...", "BATHY...", "BATHD..." followed by the block's digits.
bool DepthTableName(const std::string& t) {
    return t.size() > 5 && t.compare(0, 4, "BATH") == 0 && std::string_view("IYD").find(t[4]) != std::string_view::npos &&
           t.find_first_not_of("0123456789-", 5) == std::string::npos;
}

// The depth cells of a database, read and unreadable; with keysToo the unreadable ones are the
// keys of the tables' indexes that could not be read, whatever became of their pages.
TRowCount DepthCells(const std::string& name, bool keysToo) {
    TRowCount cells;
    try {
        TCountingAttachment att(name);
        for (const std::string& t : (*att).UserTables()) {
            if (!DepthTableName(t)) continue;
            TRowCount table = ReadableRows(att, t);
            if (const std::int64_t keys = keysToo ? IndexedKeys(att, t) : -1; keys >= 0)
                table.unreadable = std::max<std::int64_t>(0, keys - table.readable);
            cells.readable += table.readable;
            cells.unreadable += table.unreadable;
        }
        (*att).Close();
    } catch (const std::exception&) {
    }
    return cells;
}

// The depth cells a scan of the tables' pages reads, no index used; -1 when one cannot be read
// through.
std::int64_t ScannedCells(const std::string& name) {
    try {
        TCountingAttachment att(name);
        std::int64_t cells = 0;
        for (const std::string& t : (*att).UserTables()) {
            if (!DepthTableName(t)) continue;
            const TReadRows read = ReadRows(att, "SELECT COUNT(*) FROM " + t, {}, true);
            if (!read.complete) return -1;
            cells += read.rows;
        }
        (*att).Close();
        return cells;
    } catch (const std::exception&) {
        return -1;
    }
}

int UserTableCount(const std::string& name) {
    try {
        fb::Attachment att;
        att.Open(name);
        return static_cast<int>(att.UserTables().size());
    } catch (const std::exception&) {
        return 0;
    }
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

TVaultWork::TVaultWork(std::string databasePath, std::string backupFolder, bool useTcp)
    : databasePath_(std::move(databasePath)), backupFolder_(std::move(backupFolder)), useTcp_(useTcp) {}

std::string TVaultWork::ServerName(const std::string& path) const { return useTcp_ ? "127.0.0.1:" + path : path; }

void TVaultWork::Cancel() {
    std::lock_guard lock(runningMutex_);
    cancelled_ = true;
    if (running_) running_->Cancel();
}

std::vector<TBackupFile> TVaultWork::Backups() const {
    std::vector<TBackupFile> out;
    for (const char* name : kBackupNames) {
        TBackupFile f;
        const std::string path = backupFolder_ + "/" + name;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            f.exists = true;
            f.size = fs::file_size(path, ec);
            f.modified = FileDateTime(path);
        }
        out.push_back(f);
    }
    return out;
}

bool TVaultWork::RotateBackups(const std::string& folder, std::string& error) {
    const std::string bu1 = folder + "/" + kBackupNames[0], bu2 = folder + "/" + kBackupNames[1],
                      bu3 = folder + "/" + kBackupNames[2];
    std::error_code ec;
    if (!fs::exists(bu3, ec)) return true;
    // rename() replaces its target in one step: there is never a moment without bu1.
    if (fs::exists(bu2, ec) && ::rename(bu2.c_str(), bu1.c_str()) != 0) {
        error = bu2 + ": " + std::strerror(errno);
        return false;
    }
    if (::rename(bu3.c_str(), bu2.c_str()) != 0) {
        error = bu3 + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void TVaultWork::SetNewBackupDate() { uORV_Functions::WriteAllUsersValue("LastBackup", "d", NowDateTime()); }

TResult TVaultWork::Validate() {
    {
        std::lock_guard lock(runningMutex_);
        cancelled_ = false;
    }
    uService::TDatabaseFileWork fileWork(databasePath_, {.requireSoleUse = false});
    if (fileWork.Begin() != uService::TFileWorkResult::Ready)
        return {TOutcome::Skipped, "Can not stop BrineDBlog service. Click Ok to skip validation and continue"};
    if (OnProgress) OnProgress(-1);
    std::unique_ptr<fb::Services> svc;
    try {
        svc = std::make_unique<fb::Services>(ServerName(databasePath_));
    } catch (const fb::Error& e) {
        return {TOutcome::Failed, std::string(kServerConnectionError) + "\n" + e.what()};
    }
    {
        std::lock_guard lock(runningMutex_);
        if (cancelled_) return {TOutcome::Cancelled, "Validation cancelled."};
        running_ = svc.get();
    }
    TResult result{TOutcome::Done, {}};
    try {
        if (OnServerWork) OnServerWork();
        svc->Validate(OnLine);
    } catch (const fb::Cancelled&) {
        result = {TOutcome::Cancelled, "Validation cancelled."};
    } catch (const fb::ErrorsFound& e) {
        result = {TOutcome::ErrorsFound, e.what()};
    } catch (const fb::Error& e) {
        const std::string text = e.what();
        if (text.find(kSecondaryAttachmentText) != std::string::npos)
            result = {TOutcome::NoExclusiveAccess,
                      "Can not get exclusive access to db. Reboot PC and try validation again.\nError=" + text};
        else
            // The engine stopped on the damage before the end: as much a failed validation.
            result = {TOutcome::ErrorsFound, text + "\n\n" + kStoppedAdvice};
    }
    {
        std::lock_guard lock(runningMutex_);
        running_ = nullptr;
    }
    return result;
}

TResult TVaultWork::Backup() { return SayUndone(RunBackup(), kNoBackup); }

TResult TVaultWork::RunBackup() {
    TFolderLock lock(backupFolder_);
    if (!lock.held()) return {TOutcome::Failed, lock.error()};
    const std::string temp = TemporaryName(backupFolder_, kBackupNames[2], "new");
    if (temp.empty()) return {TOutcome::Failed, backupFolder_ + ": " + std::strerror(errno)};
    TTempFile tempFile(temp);

    // Progress by table: the server names each table as it writes its data.
    const int tables = UserTableCount(ServerName(databasePath_));
    int done = 0;
    if (OnProgress) OnProgress(tables > 0 ? 0 : -1);
    auto lines = [&](const std::string& line) {
        if (OnLine) OnLine(line);
        if (tables > 0 && line.find("writing data for table") != std::string::npos && OnProgress)
            OnProgress(std::min(99, 100 * done++ / tables));
    };
    std::unique_ptr<fb::Services> svc;
    try {
        svc = std::make_unique<fb::Services>(ServerName(databasePath_));
    } catch (const fb::Error& e) {
        return {TOutcome::Failed, std::string(kServerConnectionError) + "\n" + e.what()};
    }
    try {
        if (OnServerWork) OnServerWork();
        svc->Backup(temp, fb::BackupOptions{.ignoreLimbo = true, .verbose = true}, lines);
    } catch (const fb::Error& e) {
        return {TOutcome::Failed, std::string(kOptionsError) + "\n" + e.what()};
    }
    svc.reset();
    // Made by the engine with its own bits; the group's like everything in the folder.
    platform::giveFolderMode(temp);
    std::string error;
    if (!RotateBackups(backupFolder_, error)) return {TOutcome::Failed, error};
    const std::string bu3 = backupFolder_ + "/" + kBackupNames[2];
    if (::rename(temp.c_str(), bu3.c_str()) != 0) return {TOutcome::Failed, bu3 + ": " + std::strerror(errno)};
    tempFile.keep();
    SyncFolder(backupFolder_);
    SetNewBackupDate();
    if (OnProgress) OnProgress(100);
    return {TOutcome::Done, {}};
}

TResult TVaultWork::CheckSource(const std::string& source, TSourceKind kind, bool mustExist) {
    if (kind == TSourceKind::Backup ? !EndsWith(source, ".bak") : !(EndsWith(source, ".fdb") || EndsWith(source, ".FDB")))
        return {TOutcome::WrongType, "Wrong data type selected"};
    if (kind == TSourceKind::DatabaseCopy || mustExist) {
        std::error_code ec;
        const char* what = kind == TSourceKind::Backup ? "The backup file " : "The database copy ";
        if (!fs::is_regular_file(source, ec)) return {TOutcome::Failed, what + source + " does not exist."};
        if (fs::file_size(source, ec) == 0) return {TOutcome::Failed, what + source + " is empty."};
    }
    return {TOutcome::Done, {}};
}

TResult TVaultWork::Restore(const std::string& source, TSourceKind kind, const std::string& destination) {
    return SayUndone(RunRestore(source, kind, destination), kNotRestored);
}

TResult TVaultWork::RunRestore(const std::string& source, TSourceKind kind, const std::string& destination) {
    std::error_code ec;
    if (const TResult check = CheckSource(source, kind, false); !check.ok()) return check;

    TFolderLock lock(backupFolder_);
    if (!lock.held()) return {TOutcome::Failed, lock.error()};
    // A damaged database that no longer opens is what a restore is for.
    uService::TDatabaseFileWork fileWork(destination, {.allowUnreadableFile = true});
    switch (fileWork.Begin()) {
        case uService::TFileWorkResult::Ready: break;
        case uService::TFileWorkResult::InUse: return {TOutcome::InUse, fileWork.Message()};
        default: return {TOutcome::Failed, fileWork.Message()};
    }

    const fs::path dest(destination);
    const std::string folder = dest.parent_path().empty() ? "." : dest.parent_path().string();
    if (!fs::is_directory(folder, ec)) return {TOutcome::Failed, "The folder " + folder + " does not exist."};
    const std::string temp = TemporaryName(folder, dest.filename().string(), "restore");
    if (temp.empty()) return {TOutcome::Failed, folder + ": " + std::strerror(errno)};
    TTempFile tempFile(temp);

    if (kind == TSourceKind::Backup) {
        int metaTables = 0, dataTables = 0;
        if (OnProgress) OnProgress(-1);
        auto lines = [&](const std::string& line) {
            if (OnLine) OnLine(line);
            // The tables are named first with their definitions, then again as their data comes.
            if (line.find("restoring data for table") != std::string::npos) {
                ++dataTables;
                if (OnProgress && metaTables > 0) OnProgress(std::min(99, 100 * (dataTables - 1) / metaTables));
            } else if (line.find("restoring table") != std::string::npos) {
                ++metaTables;
            }
        };
        std::unique_ptr<fb::Services> svc;
        try {
            svc = std::make_unique<fb::Services>(ServerName(temp));
        } catch (const fb::Error& e) {
            return {TOutcome::Failed, std::string(kServerConnectionError) + "\n" + e.what()};
        }
        try {
            if (OnServerWork) OnServerWork();
            svc->Restore(source,
                         fb::RestoreOptions{.replace = true, .useAllSpace = true, .buffers = 3000, .pageSize = 4096, .verbose = true},
                         lines);
        } catch (const fb::Error& e) {
            return {TOutcome::Failed, std::string(kOptionsError) + "\n" + e.what()};
        }
    } else {
        if (OnProgress) OnProgress(-1);
        if (OnLine) OnLine("Replacing database");
        if (OnServerWork) OnServerWork();
        std::string error;
        if (!CopyFileSynced(source, temp, error)) return {TOutcome::Failed, error};
    }

    std::string error;
    if (!IsSoundingDatabase(ServerName(temp), error)) return {TOutcome::Failed, error};
    platform::giveFolderMode(temp);
    if (::rename(temp.c_str(), destination.c_str()) != 0)
        return {TOutcome::Failed, destination + ": " + std::strerror(errno)};
    tempFile.keep();
    SyncFolder(folder);
    if (OnProgress) OnProgress(100);
    return {TOutcome::Done, {}};
}

TResult TVaultWork::Repair() {
    TFolderLock lock(backupFolder_);
    if (!lock.held()) return SayUndone({TOutcome::Failed, lock.error()}, kNotRepaired);
    uService::TDatabaseFileWork fileWork(databasePath_);
    switch (fileWork.Begin()) {
        case uService::TFileWorkResult::Ready: break;
        case uService::TFileWorkResult::InUse: return SayUndone({TOutcome::InUse, fileWork.Message()}, kNotRepaired);
        default: return SayUndone({TOutcome::Failed, fileWork.Message()}, kNotRepaired);
    }
    TResult result = RunRepair();
    fileWork.End();
    if (result.ok()) SetNewBackupDate();
    return SayUndone(result, kNotRepaired);
}

TResult TVaultWork::RunRepair() {
    const fs::path db(databasePath_);
    const std::string folder = db.parent_path().empty() ? "." : db.parent_path().string();
    const std::string temp = TemporaryName(folder, db.filename().string(), "repair");
    if (temp.empty()) return {TOutcome::Failed, folder + ": " + std::strerror(errno)};
    TTempFile tempFile(temp);
    if (OnProgress) OnProgress(-1);
    std::string error;
    if (!CopyFileSynced(databasePath_, temp, error)) return {TOutcome::Failed, error};
    TRepairReport report;
    const TRowCount before = DepthCells(ServerName(temp), true);
    report.cellsBefore = before.readable;
    report.cellsUnreadable = before.unreadable;

    std::unique_ptr<fb::Services> svc;
    try {
        svc = std::make_unique<fb::Services>(ServerName(temp));
    } catch (const fb::Error& e) {
        return {TOutcome::Failed, std::string(kServerConnectionError) + "\n" + e.what()};
    }
    // What the mend leaves damaged (an index page it does not rebuild), or a mend the engine
    // stops, is rebuilt from a backup of the mended copy: the clerk is never sent round validating
    // and repairing the same damage again.
    std::string unmended;
    try {
        if (OnServerWork) OnServerWork();
        svc->Repair(OnLine);
    } catch (const fb::ErrorsFound& e) {
        // The damage it found is mended as far as the server can; the report goes to the memo.
        if (OnLine) OnLine(e.what());
    } catch (const fb::Error& e) {
        unmended = e.what();
    }
    if (unmended.empty()) {
        try {
            svc->Validate(OnLine);
        } catch (const fb::Error& e) {
            unmended = e.what();
        }
    }
    svc.reset();
    std::string repaired = temp;
    const std::string rebuilt = TemporaryName(folder, db.filename().string(), "rebuilt");
    TTempFile rebuiltFile(rebuilt);
    if (!unmended.empty()) {
        if (OnLine) OnLine("The repair left damage: rebuilding the database from a backup");
        if (rebuilt.empty()) return {TOutcome::Failed, folder + ": " + std::strerror(errno)};
        if (const TResult r = Rebuild(temp, rebuilt); !r.ok())
            return {r.outcome, "The repair could not mend the database:\n" + unmended + "\n" + r.text + "\n" + kRestoreAdvice};
        repaired = rebuilt;
        report.rebuilt = true;
    }
    if (!IsSoundingDatabase(ServerName(repaired), error)) return {TOutcome::Failed, error};
    report.cellsAfter = DepthCells(ServerName(repaired), false).readable;

    // The damaged original stays in the backup folder under the time of the repair.
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    platform::makeFolders(backupFolder_);
    const std::string kept = backupFolder_ + "/" + db.stem().string() + "-damaged-" + stamp + db.extension().string();
    if (::link(databasePath_.c_str(), kept.c_str()) != 0) {
        // Another file system: a full copy, removed again when it cannot be finished.
        if (!CopyFileSynced(databasePath_, kept, error)) {
            ::unlink(kept.c_str());
            return {TOutcome::Failed, error};
        }
    }
    platform::giveFolderMode(repaired);
    if (::rename(repaired.c_str(), databasePath_.c_str()) != 0) {
        const std::string text = databasePath_ + ": " + std::strerror(errno);
        ::unlink(kept.c_str());
        return {TOutcome::Failed, text};
    }
    (repaired == temp ? tempFile : rebuiltFile).keep();
    SyncFolder(folder);
    SyncFolder(backupFolder_);
    report.keptOriginal = kept;
    lastRepair_ = report;
    return {TOutcome::Done, {}};
}

// A backup of the mended copy that reads past what is still damaged, restored into a new file
// whose indices are built afresh; taken only when the server then finds it sound and it lost no
// cell the mended copy could give.
TResult TVaultWork::Rebuild(const std::string& mended, const std::string& rebuilt) {
    const fs::path at(rebuilt);
    const std::string backup = TemporaryName(at.parent_path().string(), at.filename().string(), "fbk");
    if (backup.empty()) return {TOutcome::Failed, at.parent_path().string() + ": " + std::strerror(errno)};
    TTempFile backupFile(backup);
    try {
        fb::Services(ServerName(mended)).Backup(backup, fb::BackupOptions{.ignoreLimbo = true, .ignoreDamage = true, .verbose = true}, OnLine);
        fb::Services(ServerName(rebuilt)).Restore(backup, fb::RestoreOptions{.verbose = true}, OnLine);
    } catch (const fb::Error& e) {
        return {TOutcome::Failed, std::string(kOptionsError) + "\n" + e.what()};
    }
    try {
        fb::Services(ServerName(rebuilt)).Validate(OnLine);
    } catch (const fb::Error& e) {
        return {TOutcome::Failed, std::string("The rebuilt database is damaged too:\n") + e.what()};
    }
    const std::int64_t kept = ScannedCells(ServerName(mended));
    const std::int64_t restored = ScannedCells(ServerName(rebuilt));
    if (kept >= 0 && restored < kept)
        return {TOutcome::Failed, "The rebuilt database would lose " + std::to_string(kept - restored) + " depth cells."};
    return {TOutcome::Done, {}};
}

std::string RepairReportText(const TRepairReport& r) {
    std::string text = "Depth cells readable before the repair: " + std::to_string(r.cellsBefore);
    if (r.cellsUnreadable > 0) text += " (" + std::to_string(r.cellsUnreadable) + " more could not be read)";
    text += "\nDepth cells after the repair: " + std::to_string(r.cellsAfter);
    if (const std::int64_t lost = r.cellsBefore + r.cellsUnreadable - r.cellsAfter; lost > 0)
        text += " (" + std::to_string(lost) + " lost with the damaged pages)";
    if (r.rebuilt) text += "\nWhat the repair could not mend was rebuilt by a backup and a restore.";
    return text + "\nThe damaged original is kept as " + r.keptOriginal;
}

std::string OtherProgramRefusal() {
    if (programs::ProgramRunsOnMachine("gridwright", "Grid Wright"))
        return "Please close Grid Wright first if you use Vault Keeper";
    if (programs::ProgramRunsOnMachine("quaymaster", "Quay Master"))
        return "Please close Quay Master first if you use Vault Keeper";
    return {};
}

bool PlotterRunning() { return static_cast<bool>(winmsg::FindWindow("TApplication", "Benthora")); }

bool ClosePlotter(int timeoutMs) {
    const winmsg::WindowHandle plotter = winmsg::FindWindow("TApplication", "Benthora");
    if (!plotter) return true;
    winmsg::PostMessage(plotter, winmsg::WM_CLOSE, 0, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!winmsg::IsWindow(plotter)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !winmsg::IsWindow(plotter);
}

double NowDateTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return platform::ini::encodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

double FileDateTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    return platform::ini::encodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatDateTime(double dateTime) { return platform::ini::formatDateTime(dateTime); }

}  // namespace vaultkeeper
