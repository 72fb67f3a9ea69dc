/*
 * Frees a database file for exclusive work and restarts the services afterwards. Begin records the
 * logger's state, stops it, looks for foreign attachments and then stops the database server; each
 * stop sets a flag that tells End what to start again. End runs from Begin itself on a refusal
 * after the attachment check, from RunDatabaseFileWork after the work, and from the destructor, so
 * the flags must be the one record of what is owed.
 */
#include "Common/service/DatabaseFileWork.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Common/service/DatabaseServerService.h"
#include "Common/service/SendMsg.h"
#include "Common/service/uService.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"

namespace uService {

using namespace platform::services;

std::vector<TAttachmentInfo> OtherAttachments(const std::string& databaseName) {
    namespace fb = benthora::fb;
    std::vector<TAttachmentInfo> out;
    std::error_code ec;
    // Only a local path can be looked up on disk. The error_code form does not throw, so a path
    // that cannot be examined counts as missing and gives an empty list.
    if (!benthora::fb::IsServerName(databaseName) && !std::filesystem::exists(databaseName, ec)) return out;

    fb::Attachment att;
    att.Open(databaseName);
    fb::Transaction tr(att);
    fb::Query q(tr);
    // Embedded attachments of this process carry its pid as the engine's pid and no remote pid;
    // a server connection of this process carries it as the remote pid.
    q.SetSQL(
        "SELECT MON$ATTACHMENT_ID, MON$USER, MON$REMOTE_PROCESS, MON$REMOTE_PID, MON$SERVER_PID "
        "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
    tr.Start();
    const int64_t self = ::getpid();
    for (q.Execute(); !q.Eof(); q.Next()) {
        TAttachmentInfo a;
        a.id = q.AsInteger(0);
        a.user = q.IsNull(1) ? "" : q.AsString(1);
        while (!a.user.empty() && a.user.back() == ' ') a.user.pop_back();
        a.process = q.IsNull(2) ? "" : q.AsString(2);
        // A null remote pid marks an embedded attachment, whose engine runs inside the attaching
        // process, so the server pid names the owner. If this process is 4000, a row with no
        // remote pid and server pid 4000 is skipped, while one with remote pid 4100 is listed.
        const bool remote = !q.IsNull(3);
        const int64_t serverPid = q.IsNull(4) ? 0 : q.AsInteger(4);
        a.pid = remote ? q.AsInteger(3) : serverPid;
        if (a.pid == self) continue;
        out.push_back(std::move(a));
    }
    tr.Commit();
    att.Close();
    return out;
}

TDatabaseFileWork::TDatabaseFileWork(std::string databaseName) : TDatabaseFileWork(std::move(databaseName), Options{}) {}

TDatabaseFileWork::TDatabaseFileWork(std::string databaseName, Options options)
    : databaseName_(std::move(databaseName)), options_(std::move(options)) {}

TDatabaseFileWork::~TDatabaseFileWork() { End(); }

TFileWorkResult TDatabaseFileWork::Begin() {
    // Must come before the state is read below: otherwise a logger stopped by an earlier Begin
    // would be recorded as stopped, and its running or paused state would be lost.
    End();  // a second Begin starts from what runs now
    message_.clear();
    others_.clear();
    RegisterDatabaseServerService();

    loggerBefore_ = GetServiceState(options_.loggerService);
    if (loggerBefore_ == kRunning || loggerBefore_ == kPaused) {
        const int state = StopServiceByName(options_.loggerService);
        // Asked to stop: End() starts it again whatever came of it.
        loggerStopped_ = true;
        // This return does not call End, so the flag stays set and the logger is started again by
        // a later End or by the destructor.
        if (state != kStopped) {
            // Still running, or stopping yet: it may hold the file.
            message_ = "Can not stop BrineDBlog service.";
            return TFileWorkResult::LoggerNotStopped;
        }
    } else if (loggerBefore_ != kStopped && loggerBefore_ != kNoState) {
        message_ = "Can not stop BrineDBlog service.";
        return TFileWorkResult::LoggerNotStopped;
    }

    if (options_.requireSoleUse) {
        try {
            others_ = OtherAttachments(databaseName_);
        } catch (const benthora::fb::Error& e) {
            // An unreadable file passes only when the option allows it and the name is a local
            // path; others_ is then empty and the work goes on. For a server name the error may
            // concern the connection rather than the file, so it always refuses.
            if (!options_.allowUnreadableFile || benthora::fb::IsServerName(databaseName_)) {
                message_ = std::string("Could not check whether another program uses the database.\n") + e.what();
                End();
                return TFileWorkResult::CheckFailed;
            }
        }
        if (!others_.empty()) {
            message_ = "Another program is using the database (" + std::to_string(others_.size()) +
                       (others_.size() == 1 ? " connection" : " connections");
            for (const auto& a : others_) {
                if (!a.process.empty())
                    message_ += ", " + a.process;
                else if (a.pid)
                    message_ += ", process " + std::to_string(a.pid);
            }
            message_ += "). Close it and try again.";
            // Restarts the logger but keeps message_ and others_, which the caller reads after the
            // refusal.
            End();
            return TFileWorkResult::InUse;
        }
    }

    // Comes after the attachment check, which itself opens a connection to the database. The flag
    // is set only if the service was running, so End does not start one that was idle before.
    if (GetServiceState(options_.databaseServerService) == kRunning) {
        StopServiceByName(options_.databaseServerService);
        serverStopped_ = true;
    }
    return TFileWorkResult::Ready;
}

void TDatabaseFileWork::End() {
    // Reverses the order of Begin: the database server comes back before the logger. Each flag is
    // cleared before its restart, so a repeated End does not try again.
    if (serverStopped_) {
        serverStopped_ = false;
        // The programs go on with the file; whoever sits at the computer must know.
        if (const int state = StartServiceByName(options_.databaseServerService); state != kRunning)
            SendMsg::SendNetMessage("The database server (" + options_.databaseServerService +
                                    ") could not be started again after the work on the database; its state is " +
                                    std::to_string(state) + ".");
    }
    if (loggerStopped_) {
        // The wait below is bounded at ten polls of 500 ms, about five seconds; after that the
        // start is attempted whatever the state.
        loggerStopped_ = false;
        // A stop that is still under way ends before the service can start again.
        for (int poll = 0; poll < 10 && GetServiceState(options_.loggerService) == kStopPending; ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A logger that was paused is paused again only once it is confirmed running.
        if (StartServiceByName(options_.loggerService) == kRunning && loggerBefore_ == kPaused)
            PauseServiceByName(options_.loggerService);
    }
}

bool RunDatabaseFileWork(const std::string& databaseName, const std::function<void()>& work, std::string& message,
                         TDatabaseFileWork::Options options) {
    TDatabaseFileWork fileWork(databaseName, std::move(options));
    if (fileWork.Begin() != TFileWorkResult::Ready) {
        // Copied out now because the message belongs to fileWork, which is destroyed on return.
        message = fileWork.Message();
        return false;
    }
    message.clear();
    work();  // on a throw the destructor starts everything again
    // Restarts the services before success is reported; the destructor's own End then finds both
    // flags cleared.
    fileWork.End();
    return true;
}

}  // namespace uService
