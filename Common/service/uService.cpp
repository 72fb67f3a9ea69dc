/*
 * Queries and changes the state of named services through a back-end: the one registered for the
 * name, else the platform's. A change first reads the state and returns it when the change does
 * not apply; otherwise it marks the program busy, sends the request and polls a limited number of
 * times. A change that does not finish in time therefore shows only in the state returned. One
 * mutex guards the registered back-ends and the busy hook.
 */
#include "Common/service/uService.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace uService {

using namespace platform::services;

namespace {

std::atomic<int> g_pollInterval{1000};
std::mutex g_registeredMutex;
std::map<std::string, std::shared_ptr<ServiceBackend>> g_registered;

// At the default interval of 1000 ms, ten polls wait about ten seconds, plus the time the queries
// take.
constexpr int kPolls = 10;

// Keeps a registered back-end alive while it is in use.
struct Backend {
    // Null for a platform back-end, which is only pointed to and not owned here.
    std::shared_ptr<ServiceBackend> owned;
    ServiceBackend* backend;
};

Backend backendOf(const std::string& name) {
    {
        // The lock covers the lookup alone, so a long request or poll does not hold up other
        // threads that register or look up a back-end.
        std::lock_guard<std::mutex> lock(g_registeredMutex);
        auto it = g_registered.find(name);
        if (it != g_registered.end()) return {it->second, it->second.get()};
    }
    return {nullptr, &backendFor(name)};
}

std::function<void(bool)> g_busyHook;

// Busy from the request until the last poll.
class Busy {
public:
    Busy() {
        std::lock_guard<std::mutex> lock(g_registeredMutex);
        // Copied so that the destructor's false goes to the hook that got the true, even if
        // SetBusyHook replaces it in between. The true is sent with the mutex held, so a hook must
        // not call back into functions that take it.
        hook_ = g_busyHook;
        if (hook_) hook_(true);
    }
    ~Busy() {
        if (hook_) hook_(false);
    }

private:
    std::function<void(bool)> hook_;
};

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(g_pollInterval.load())); }

}  // namespace

// 0 lets the polls follow each other without a wait.
void SetPollInterval(int milliseconds) { g_pollInterval = milliseconds < 0 ? 0 : milliseconds; }

void SetBusyHook(std::function<void(bool)> hook) {
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    g_busyHook = std::move(hook);
}

void RegisterServiceBackend(const std::string& serviceName, std::shared_ptr<ServiceBackend> backend) {
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    if (backend)
        g_registered[serviceName] = std::move(backend);
    else
        g_registered.erase(serviceName);
}

int GetServiceState(const std::string& serviceName) {
    Backend b = backendOf(serviceName);
    return b.backend->queryState(serviceName);
}

namespace {
int changePause(const std::string& serviceName, bool pause) {
    Backend b = backendOf(serviceName);
    int state = b.backend->queryState(serviceName);
    // Pausing leads from running to paused, continuing the other way; from any other state nothing
    // is requested and that state is returned.
    const int from = pause ? kRunning : kPaused, to = pause ? kPaused : kRunning;
    if (state != from) return state;
    Busy busy;
    if (!(pause ? b.backend->requestPause(serviceName) : b.backend->requestContinue(serviceName)))
        return kRequestRefused;
    for (int poll = 0; poll < kPolls; ++poll) {
        ::uService::pause();
        state = b.backend->queryState(serviceName);
        if (state == to) break;
    }
    return state;
}
}  // namespace

int PauseServiceByName(const std::string& serviceName) { return changePause(serviceName, true); }

bool IsServiceReleased(const std::string& serviceName) { return markedReleased(serviceName); }

namespace {
int changeRelease(const std::string& serviceName, bool release) {
    Backend b = backendOf(serviceName);
    int state = b.backend->queryState(serviceName);
    if (state != kRunning && state != kPaused) return state;
    // Sent even when the marker already shows the wish: a release still under way may be the one
    // to call off.
    Busy busy;
    if (!(release ? b.backend->requestRelease(serviceName) : b.backend->requestReopen(serviceName)))
        return kRequestRefused;
    // The wait is for the release marker, since a service that lets go keeps its running or paused
    // state. The state returned does not tell whether the marker changed in time;
    // IsServiceReleased does.
    for (int poll = 0; poll < kPolls && IsServiceReleased(serviceName) != release; ++poll) ::uService::pause();
    return b.backend->queryState(serviceName);
}
}  // namespace

int ReleaseServiceByName(const std::string& serviceName) { return changeRelease(serviceName, true); }
int ReopenServiceByName(const std::string& serviceName) { return changeRelease(serviceName, false); }
int ContinueServiceByName(const std::string& serviceName) { return changePause(serviceName, false); }

int StartServiceByName(const std::string& serviceName) {
    Backend b = backendOf(serviceName);
    int state = b.backend->queryState(serviceName);
    if (state != kStopped) return state;
    Busy busy;
    if (!b.backend->requestStart(serviceName)) return kRequestRefused;
    // A back-end that acts at once (the embedded engine) needs no pause.
    state = b.backend->queryState(serviceName);
    for (int poll = 0; poll < kPolls && state != kRunning; ++poll) {
        pause();
        state = b.backend->queryState(serviceName);
    }
    return state;
}

int StopServiceByName(const std::string& serviceName) {
    Backend b = backendOf(serviceName);
    int state = b.backend->queryState(serviceName);
    // A paused service is stopped as a running one is (as the service control manager does).
    if (state != kRunning && state != kPaused) return state;
    Busy busy;
    if (!b.backend->requestStop(serviceName)) return kRequestRefused;
    // Asked before the first pause, so that a back-end that stops at once costs no waiting.
    state = b.backend->queryState(serviceName);
    for (int poll = 0; poll < kPolls && state != kStopped; ++poll) {
        pause();
        state = b.backend->queryState(serviceName);
    }
    return state;
}

}  // namespace uService
