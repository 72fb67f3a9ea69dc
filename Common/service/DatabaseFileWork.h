#pragma once
// Work on a database file (copying, replacing, restoring, repairing, validating it): first the
// logging service and this program's own attachments let go of the file and no other program may
// hold it; afterwards everything is started again as it was, also when the work failed.
// Vaultkeeper, Quaymaster and Gridwright all go through this one routine.
//
// Order: stop the logging service (running or paused) -> look for other programs' attachments in
// the database's monitoring tables -> stop the database server's service, which releases this
// program's own attachments -> the work -> start the database server's service -> start the
// logging service again (and pause it again when it was paused).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uService {

// One attachment to a database as its monitoring tables show it.
struct TAttachmentInfo {
    int64_t id = 0;
    std::string user;
    std::string process;  // empty where the engine does not know it (embedded attachments)
    int64_t pid = 0;      // the attaching process where known, else 0
};

// Attachments to the database that belong to other processes (this process's own connections
// and the engine's system attachments left out). A missing file has none. Throws
// benthora::fb::Error when the database cannot be opened.
std::vector<TAttachmentInfo> OtherAttachments(const std::string& databaseName);

enum class TFileWorkResult {
    Ready,             // the file may be worked on; End() starts everything again
    LoggerNotStopped,  // the logging service did not stop; nothing else was touched
    InUse,             // another program holds the file; what was stopped runs again
    CheckFailed,       // the monitoring tables could not be read; what was stopped runs again
};

class TDatabaseFileWork {
public:
    struct Options {
        // Refuse when another program holds the file. Off for work that the server itself
        // refuses on a shared file with its own message (validation).
        bool requireSoleUse = true;
        // A file that does not open as a database (damaged, or not one at all) has no
        // attachments to look for: go on. For work that replaces the file (a restore).
        bool allowUnreadableFile = false;
        std::string loggerService = "BrineDBSvc3D";
        std::string databaseServerService = "FirebirdServerDefaultInstance";
    };

    explicit TDatabaseFileWork(std::string databaseName);
    TDatabaseFileWork(std::string databaseName, Options options);
    ~TDatabaseFileWork();  // End()
    TDatabaseFileWork(const TDatabaseFileWork&) = delete;
    TDatabaseFileWork& operator=(const TDatabaseFileWork&) = delete;

    TFileWorkResult Begin();
    // Starts again what Begin stopped; does nothing the second time.
    void End();

    // Why Begin refused, in words for the user.
    const std::string& Message() const { return message_; }
    // The other attachments Begin found (InUse).
    const std::vector<TAttachmentInfo>& Others() const { return others_; }

private:
    std::string databaseName_;
    Options options_;
    std::string message_;
    std::vector<TAttachmentInfo> others_;
    int loggerBefore_ = 0;
    bool loggerStopped_ = false;
    bool serverStopped_ = false;
};

// Begin, the work, End (also when the work throws; the exception is passed on after the
// restart). false with the reason in `message` when Begin refused; the work did not run.
bool RunDatabaseFileWork(const std::string& databaseName, const std::function<void()>& work, std::string& message,
                         TDatabaseFileWork::Options options = {});

}  // namespace uService
