#include "Common/service/DatabaseServerService.h"

#include <atomic>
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

// The embedded engine lives in each program; "stopped" is this program's own promise not to
// hold the file until the next start.
class EmbeddedEngineBackend : public platform::services::ServiceBackend {
public:
    int queryState(const std::string&) override {
        using namespace platform::services;
        if (stopped_) return kStopped;
        try {
            return benthora::fb::RootFolderComplete(benthora::fb::DefaultRootFolder()) ? kRunning : kStopped;
        } catch (const std::exception&) {
            return kStopped;
        }
    }
    bool requestStart(const std::string&) override {
        try {
            benthora::fb::EnsureRootFolder(benthora::fb::DefaultRootFolder());
        } catch (const std::exception&) {
            return false;
        }
        stopped_ = false;
        return true;
    }
    bool requestStop(const std::string&) override {
        ReleaseOwnAttachments();
        stopped_ = true;
        return true;
    }

private:
    std::atomic<bool> stopped_{false};
};

}  // namespace

void RegisterDatabaseServerService() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterServiceBackend(kServiceName, std::make_shared<EmbeddedEngineBackend>()); });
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
