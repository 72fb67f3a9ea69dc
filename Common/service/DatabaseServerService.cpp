#include "Common/service/DatabaseServerService.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/service/uService.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/services/Services.h"

namespace uService {
namespace {

constexpr const char* kServiceName = "FirebirdServerDefaultInstance";

std::mutex g_hooksMutex;
std::map<int, std::function<void()>> g_hooks;
int g_nextHandle = 1;

void ReleaseOwnAttachments() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(g_hooksMutex);
        for (auto& [handle, hook] : g_hooks) hooks.push_back(hook);
    }
    // Outside the lock: a hook may remove itself while it disconnects.
    for (auto& hook : hooks) hook();
}

// A Firebird server is set up when the service has a definition (our supervisor's, which may
// name the systemd unit); without one the suite uses the embedded engine.
bool ServerSetUp() {
    using namespace platform::services;
    std::error_code ec;
    return std::filesystem::exists(definitionsFolder() + "/" + kServiceName + ".ini", ec);
}

// With a server set up the service is that server's process (systemd or our supervisor; the
// supervisor's service reads as stopped only once the server process has ended). The embedded
// engine lives in each program instead; "stopped" is then this program's own promise not to
// hold the file until the next start. Either way a stop first releases this program's own
// attachments.
class DatabaseServerBackend : public platform::services::ServiceBackend {
public:
    int queryState(const std::string& name) override {
        using namespace platform::services;
        if (ServerSetUp()) return backendFor(name).queryState(name);
        if (stopped_) return kStopped;
        try {
            return benthora::fb::RootFolderComplete(benthora::fb::DefaultRootFolder()) ? kRunning : kStopped;
        } catch (const std::exception&) {
            return kStopped;
        }
    }
    bool requestStart(const std::string& name) override {
        if (ServerSetUp()) return platform::services::backendFor(name).requestStart(name);
        try {
            benthora::fb::EnsureRootFolder(benthora::fb::DefaultRootFolder());
        } catch (const std::exception&) {
            return false;
        }
        stopped_ = false;
        return true;
    }
    bool requestStop(const std::string& name) override {
        ReleaseOwnAttachments();
        if (ServerSetUp()) return platform::services::backendFor(name).requestStop(name);
        stopped_ = true;
        return true;
    }
    // Neither a server nor the engine pauses.
    bool requestPause(const std::string&) override { return false; }
    bool requestContinue(const std::string&) override { return false; }

private:
    std::atomic<bool> stopped_{false};
};

}  // namespace

void RegisterDatabaseServerService() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterServiceBackend(kServiceName, std::make_shared<DatabaseServerBackend>()); });
}

int AddAttachmentReleaseHook(std::function<void()> release) {
    std::lock_guard lock(g_hooksMutex);
    const int handle = g_nextHandle++;
    g_hooks.emplace(handle, std::move(release));
    return handle;
}

void RemoveAttachmentReleaseHook(int handle) {
    std::lock_guard lock(g_hooksMutex);
    g_hooks.erase(handle);
}

}  // namespace uService
