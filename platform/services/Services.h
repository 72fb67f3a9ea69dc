#pragma once
// Services by name, in place of the Windows service control manager. Two back-ends behind one
// interface: systemd (through systemctl) where systemd runs and the unit is installed, and
// otherwise our own supervisor:
// - a service is defined by "<name>.ini" in the definitions folder (BENTHORA3D_SERVICES, by
//   default /etc/benthora3d/services), section [Service]: Program (full path), Arguments (split
//   like a Windows command line), optionally SystemdUnit (default "<name>.service");
// - the supervisor starts the program detached (own session, not our child);
// - the service program announces itself with ServiceInstance once it runs: it writes
//   "<name>.pid" in the run folder (BENTHORA3D_RUNDIR, by default /run/benthora3d) and holds a
//   lock on it for as long as it lives, so a crashed service never looks like a running one;
// - pause and continue are SIGUSR1 and SIGUSR2; the service marks itself paused;
// - release and reopen are SIGRTMIN and SIGRTMIN+1: a service that holds an outside resource
//   (the logging service its database connection) lets it go and goes on working without it
//   until it may take it back, and marks itself released meanwhile. Being signals, only root
//   (or the service's own user) can ask;
// - stop sends SIGTERM; the service stops cleanly. While the process still lives the state is
//   "stop pending", never "stopped".

#include <memory>
#include <string>
#include <string_view>

namespace platform::services {

// States of the Windows service control manager, plus 0 (no state: no such service or the
// query failed) and 8 (the start or stop request was refused).
enum ServiceState : int {
    kNoState = 0,
    kStopped = 1,
    kStartPending = 2,
    kStopPending = 3,
    kRunning = 4,
    kContinuePending = 5,
    kPausePending = 6,
    kPaused = 7,
    kRequestRefused = 8,
};

std::string definitionsFolder();
std::string runFolder();
// Letters, digits, "_", "-" and "." (not first): a name that can only mean one file.
bool isValidServiceName(std::string_view name);

class ServiceBackend {
public:
    virtual ~ServiceBackend() = default;
    virtual int queryState(const std::string& name) = 0;
    // The request was accepted (the state then moves on its own); false: refused.
    virtual bool requestStart(const std::string& name) = 0;
    virtual bool requestStop(const std::string& name) = 0;
    // Pause and continue for a service that allows them; refused by default.
    virtual bool requestPause(const std::string&) { return false; }
    virtual bool requestContinue(const std::string&) { return false; }
    // Release and reopen for a service that allows them; refused by default.
    virtual bool requestRelease(const std::string&) { return false; }
    virtual bool requestReopen(const std::string&) { return false; }
};

class SupervisorBackend : public ServiceBackend {
public:
    int queryState(const std::string& name) override;
    bool requestStart(const std::string& name) override;
    bool requestStop(const std::string& name) override;
    bool requestPause(const std::string& name) override;
    bool requestContinue(const std::string& name) override;
    bool requestRelease(const std::string& name) override;
    bool requestReopen(const std::string& name) override;
};

class SystemdBackend : public ServiceBackend {
public:
    // systemd runs on this machine and has the service's unit.
    static bool handles(const std::string& name);
    int queryState(const std::string& name) override;
    bool requestStart(const std::string& name) override;
    bool requestStop(const std::string& name) override;
    bool requestPause(const std::string& name) override;
    bool requestContinue(const std::string& name) override;
    bool requestRelease(const std::string& name) override;
    bool requestReopen(const std::string& name) override;
    static int stateOfActiveState(std::string_view activeState);
};

// The back-end for a service: systemd when it handles the name, else the supervisor.
ServiceBackend& backendFor(const std::string& name);

// The running service has let go of what a release asked for (its marker "<name>.released").
bool markedReleased(const std::string& name);

// The service program's side: announces the running service and withdraws it when destroyed.
class ServiceInstance {
public:
    // nullptr (and the reason) when the pid file cannot be written or the service runs already.
    static std::unique_ptr<ServiceInstance> announce(const std::string& name, std::string* error = nullptr);
    ~ServiceInstance();
    // A service that allows pause and continue tells when it has paused or continued; the
    // state then reads "paused" (a marker "<name>.paused" beside the pid file).
    void setPaused(bool paused);
    // Likewise once it has let go after a release ("<name>.released"), and taken back after a
    // reopen.
    void setReleased(bool released);
    ServiceInstance(const ServiceInstance&) = delete;
    ServiceInstance& operator=(const ServiceInstance&) = delete;

private:
    ServiceInstance(std::string file, int fd, std::string pausedFile, std::string releasedFile)
        : file_(std::move(file)), fd_(fd), pausedFile_(std::move(pausedFile)), releasedFile_(std::move(releasedFile)) {}
    std::string file_;
    int fd_;
    std::string pausedFile_;
    std::string releasedFile_;
};

// Pause and continue requests reach the service as SIGUSR1 and SIGUSR2 (handled from
// installStopHandler on); true while the last request was a pause. A member of the service's
// group who may not signal it (a service started by root or by another member) leaves the
// request, stop too, as "<name>.ask-stop|pause|continue" in the group's run folder instead;
// waitForStop takes it.
bool pauseRequested();
// Release and reopen requests reach the service as SIGRTMIN and SIGRTMIN+1 (handled from
// installStopHandler on); true while the last request was a release.
bool releaseRequested();

// SIGTERM and SIGINT ask the program to stop: they only raise a flag. Call this before the
// program starts any thread: the signals are blocked and taken by a thread of its own.
void installStopHandler();
bool stopRequested();
// Waits until a stop was asked for or the time ran out; true when asked.
bool waitForStop(int timeoutMs);

}  // namespace platform::services
