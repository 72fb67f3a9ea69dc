#pragma once
// The maintenance wizard's work on the sounding database, free of windows so that tests drive it:
// validation, backup into three rotating copies, restore from a backup or a database copy, and
// repair. Every operation runs on the caller's thread (the wizard's worker thread) and reports
// the server's output lines and its progress through the callbacks.
//
// Nothing is lost on a failure: a backup is written to a temporary file in the backup folder and
// the copies rotate only after it succeeded; a restore is written to a temporary file beside the
// destination, checked to open as a sounding database and only then renamed over it; a repair
// mends a copy, rebuilds it by a backup and a restore when the server still finds damage, and
// swaps it in only when it is sound; the damaged original stays in the backup folder. Two
// wizards never rotate or replace at once (a lock file in the backup folder).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace benthora::fb {
class Services;
}

namespace vaultkeeper {

inline constexpr const char* kBackupFolderName = "DBBackups";
inline constexpr const char* kBackupNames[3] = {"bu1.bak", "bu2.bak", "bu3.bak"};  // oldest first
inline constexpr const char* kSecondaryAttachmentText = "secondary server attachments cannot validate databases";

enum class TOutcome {
    Done,               // validation passed, backup/restore/repair complete
    ErrorsFound,        // validation found damage (Text() holds the server's report)
    Skipped,            // the logging service could not be stopped: no validation was made
    NoExclusiveAccess,  // another program holds the database: could not validate
    InUse,              // another program holds the file: nothing replaced or repaired
    WrongType,          // "Wrong data type selected"
    Failed,             // the server or a file step failed; nothing was changed
    Cancelled,
};

struct TResult {
    TOutcome outcome = TOutcome::Failed;
    std::string text;  // for the user (error box or error memo)
    bool ok() const { return outcome == TOutcome::Done; }
};

enum class TSourceKind { DatabaseCopy = 0, Backup = 1 };

// What a repair kept: a damaged page's cells are dropped by the mend, so the wizard says how many
// depth cells could be read before and after, and where the damaged original lies.
struct TRepairReport {
    std::int64_t cellsBefore = 0;      // readable in the damaged file
    std::int64_t cellsUnreadable = 0;  // in the damaged file but not readable: lost to the mend
    std::int64_t cellsAfter = 0;
    std::string keptOriginal;
    bool rebuilt = false;  // what the mend left damaged was rebuilt by a backup and a restore
};

struct TBackupFile {
    bool exists = false;
    std::uintmax_t size = 0;
    double modified = 0;  // local date-time, days since 30/12/1899
};

class TVaultWork {
public:
    // The database (a local path) and the backup folder; with useTcp the server on the loopback
    // address does the work ("127.0.0.1:" + path).
    TVaultWork(std::string databasePath, std::string backupFolder, bool useTcp);

    const std::string& DatabasePath() const { return databasePath_; }
    const std::string& BackupFolder() const { return backupFolder_; }
    // The name the services API gets for a local path.
    std::string ServerName(const std::string& path) const;

    // Output lines of the running service; progress 0..100, or -1 while the end is unknown.
    // Called on the working thread.
    std::function<void(const std::string&)> OnLine;
    std::function<void(int percent)> OnProgress;
    // Called when the server's work on the file is about to start (tests look at the services then).
    std::function<void()> OnServerWork;

    TResult Validate();
    TResult Backup();
    TResult Restore(const std::string& source, TSourceKind kind, const std::string& destination);
    // Whether a file can be restored from, before anything is asked or stopped: its name names its
    // kind (else WrongType) and, for a database copy or with mustExist, it is a file with content.
    static TResult CheckSource(const std::string& source, TSourceKind kind, bool mustExist);
    TResult Repair();
    // The last repair that completed.
    const TRepairReport& LastRepair() const { return lastRepair_; }
    // From another thread: abandons a running validation. Nothing is written by a validation.
    void Cancel();

    // The three backups, oldest first.
    std::vector<TBackupFile> Backups() const;
    // Renames the copies for a new "bu3.bak": bu3 -> bu2 and, when bu2 exists too, bu2 -> bu1
    // (the old bu1 goes). With only bu3 present, bu1 stays as it is.
    static bool RotateBackups(const std::string& folder, std::string& error);

    // Sets `LastBackup` in the all-users profile to now.
    static void SetNewBackupDate();

private:
    // The jobs; their public callers add to a refusal what was therefore not done.
    TResult RunBackup();
    TResult RunRestore(const std::string& source, TSourceKind kind, const std::string& destination);
    TResult RunRepair();
    TResult Rebuild(const std::string& mended, const std::string& rebuilt);

    std::string databasePath_;
    std::string backupFolder_;
    bool useTcp_ = false;
    std::mutex runningMutex_;
    benthora::fb::Services* running_ = nullptr;
    bool cancelled_ = false;
    TRepairReport lastRepair_;
};

// "Depth cells readable before the repair: ..." lines of the repair's last page.
std::string RepairReportText(const TRepairReport& r);

// Messages of the wizard about the suite's other programs.
// The refusal text when Gridwright or Quaymaster runs, for any user of the machine ("Please close
// ... first ..."), else empty.
std::string OtherProgramRefusal();
// Sends WM_CLOSE to the plotter's application window and waits until it has gone; true when it
// is gone (or never ran), false when it still runs after the time-out.
bool ClosePlotter(int timeoutMs);
bool PlotterRunning();

// Local date-time now and of a file, days since 30/12/1899.
double NowDateTime();
double FileDateTime(const std::string& path);
std::string FormatDateTime(double dateTime);  // "dd/mm/yyyy hh:nn:ss"

}  // namespace vaultkeeper
