/*
 * Controls services by name and gives the service program its half of the exchange. On the
 * controlling side, backendFor chooses between systemctl calls and a supervisor that works through
 * signals and small files in the run folder. On the service side, announce locks a pid file, a
 * dedicated thread turns signals into flags, and waitForStop turns request files into the same
 * flags. Both sides rely on the same file suffixes and signal numbers, so a change on one side
 * needs the same change on the other. The service calls installStopHandler before it starts
 * threads, then waitForStop regularly, since request files are noticed only there.
 */
#include "platform/services/Services.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "platform/ini/IniFile.h"
#include "platform/system/Process.h"

namespace platform::services {

namespace {

// A variable set to the empty string counts as unset; otherwise an empty run folder would put the
// files directly under "/".
std::string envOr(const char* name, const char* def) {
    const char* v = std::getenv(name);
    return v && *v ? v : def;
}

struct Definition {
    std::string program;
    std::string arguments;
    std::string systemdUnit;
};

// The name is checked first because it becomes part of a path. Missing keys are no error: Program
// and Arguments stay empty and the unit falls back to the name plus ".service". On false, def is
// left untouched.
bool loadDefinition(const std::string& name, Definition& def) {
    if (!isValidServiceName(name)) return false;
    IniDocument doc;
    try {
        doc = IniFile(definitionsFolder() + "/" + name + ".ini").load();
    } catch (const IniError&) {
        return false;
    }
    if (!doc.sectionExists("Service")) return false;
    def.program = doc.readString("Service", "Program", "");
    def.arguments = doc.readString("Service", "Arguments", "");
    def.systemdUnit = doc.readString("Service", "SystemdUnit", name + ".service");
    return true;
}

std::string runFile(const std::string& name, const char* suffix) { return runFolder() + "/" + name + suffix; }

// Gives -1 for a file that is missing, empty, not a number or not positive. Callers depend on
// that, since kill() takes zero and negative values as process groups.
pid_t readPid(const std::string& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    auto v = ini::parseInteger(std::string_view(buf, static_cast<size_t>(n)));
    return v && *v > 0 ? static_cast<pid_t>(*v) : -1;
}

// Writes a temporary file beside the target and renames it over, so a reader sees the old pid or
// the new one, never half a number. It must lie in the same folder because rename works only
// within one file system.
bool writePidAtomically(const std::string& file, pid_t pid) {
    std::string tmp = file + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::string text = std::to_string(pid) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // mkostemp creates the file with mode 0600; other users must be able to read the pid.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The pid of the running service program: it holds the lock of its pid file.
pid_t announcedPid(const std::string& name) {
    const std::string file = runFile(name, ".pid");
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The service holds an exclusive lock, so a shared one is refused with EWOULDBLOCK while it
    // lives. The kernel drops the lock when the process dies, so a pid file left by a crash gives
    // -1. Asking for a shared lock keeps simultaneous queries from mistaking each other for the
    // service.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held ? readPid(file) : -1;
}

bool ensureRunFolder() {
    std::error_code ec;
    // The error code is not looked at: what counts is whether the folder is there afterwards,
    // whoever made it.
    std::filesystem::create_directories(runFolder(), ec);
    return std::filesystem::is_directory(runFolder());
}

// g_stop is never reset, so a stop is final for the process; g_pause and g_release follow the
// latest request.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void onStopSignal(int) { g_stop = 1; }
volatile std::sig_atomic_t g_pause = 0;
extern "C" void onPauseSignal(int sig) { g_pause = sig == SIGUSR1 ? 1 : 0; }
volatile std::sig_atomic_t g_release = 0;
// The announced service's name, for the requests the group leaves in the run folder.
std::mutex g_askedMutex;
// Empty while no service is announced; takeAskedRequests then does nothing.
std::string g_askedName;
bool markedPaused(const std::string& name);
bool marked(const std::string& name, const char* suffix);

// In glibc SIGRTMIN is a run-time call, not a constant, so these numbers can't be constants or
// case labels.
int releaseSignal() { return SIGRTMIN; }
int reopenSignal() { return SIGRTMIN + 1; }

}  // namespace

std::string definitionsFolder() { return envOr("BENTHORA3D_SERVICES", "/etc/benthora3d/services"); }
std::string runFolder() { return envOr("BENTHORA3D_RUNDIR", "/run/benthora3d"); }

// Names end up in file paths and on the systemctl command line. Without "/" and a leading "." a
// name can't leave its folder, and without a leading "-" it can't pass for an option: "db-1.main"
// is accepted, "../x" fails on its first character. The cap of 200 leaves room for the suffixes
// within the usual 255-byte file name limit.
bool isValidServiceName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.' || name.front() == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// --- supervisor ---------------------------------------------------------------------------------

int SupervisorBackend::queryState(const std::string& name) {
    Definition def;
    if (!loadDefinition(name, def)) return kNoState;
    const pid_t stopping = readPid(runFile(name, ".stop"));
    const pid_t pid = announcedPid(name);
    // The stop note holds a pid rather than just existing, so a note left for process 412 doesn't
    // make a later run with pid 498 look as if it were stopping.
    if (pid > 0) return pid == stopping ? kStopPending : markedPaused(name) ? kPaused : kRunning;
    // Withdrawn, but the process still lives: it is stopping yet.
    if (stopping > 0 && processAlive(stopping)) return kStopPending;
    // Launched but not yet announced. Once the program takes its lock, the check above answers
    // first; if it dies before that, the state falls through to stopped.
    if (processAlive(readPid(runFile(name, ".start")))) return kStartPending;
    return kStopped;
}

// True means the program was launched, not that it runs: the state stays "start pending" until it
// announces itself. A second copy is turned away by the lock in announce.
bool SupervisorBackend::requestStart(const std::string& name) {
    Definition def;
    if (!loadDefinition(name, def) || def.program.empty() || !ensureRunFolder()) return false;
    std::vector<std::string> args = splitCommandLine(def.arguments);
    args.insert(args.begin(), def.program);
    ::unlink(runFile(name, ".stop").c_str());
    pid_t pid = -1;
    if (startDetached(args, &pid) != 0) return false;
    writePidAtomically(runFile(name, ".start"), pid);
    return true;
}

namespace {
// A member of the group may not signal a service started by root or by another member; the
// request is then left in the run folder, where only the group may write, and the service takes
// it within a tenth of a second.
bool signalOrAsk(const std::string& name, pid_t pid, int sig, const char* askSuffix) {
    if (::kill(pid, sig) == 0) return true;
    // EPERM means the process exists but belongs to someone else. Other errors, such as a process
    // that has just gone, are a refusal, as nobody would take the request.
    if (errno != EPERM) return false;
    const std::string file = runFile(name, askSuffix);
    // The file's existence is the whole request, so asking twice before it is taken counts once.
    // O_NOFOLLOW refuses a symbolic link under that name.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
}  // namespace

bool SupervisorBackend::requestStop(const std::string& name) {
    const pid_t pid = announcedPid(name);
    if (pid <= 0) return false;
    // The note is written before the signal, so the state reads "stop pending" from the start and
    // still does after the service has withdrawn its pid file but not yet exited. If the request
    // fails, the note is removed again, or a service that runs on would look as if it were
    // stopping.
    if (!writePidAtomically(runFile(name, ".stop"), pid)) return false;
    if (!signalOrAsk(name, pid, SIGTERM, ".ask-stop")) {
        ::unlink(runFile(name, ".stop").c_str());
        return false;
    }
    return true;
}

bool SupervisorBackend::requestPause(const std::string& name) {
    const pid_t pid = announcedPid(name);
    return pid > 0 && signalOrAsk(name, pid, SIGUSR1, ".ask-pause");
}

bool SupervisorBackend::requestContinue(const std::string& name) {
    const pid_t pid = announcedPid(name);
    return pid > 0 && signalOrAsk(name, pid, SIGUSR2, ".ask-continue");
}

// There is no request file to fall back on here: a caller who may not signal the process is
// refused.
bool SupervisorBackend::requestRelease(const std::string& name) {
    const pid_t pid = announcedPid(name);
    return pid > 0 && ::kill(pid, releaseSignal()) == 0;
}

bool SupervisorBackend::requestReopen(const std::string& name) {
    const pid_t pid = announcedPid(name);
    return pid > 0 && ::kill(pid, reopenSignal()) == 0;
}

namespace {
bool marked(const std::string& name, const char* suffix) {
    struct stat st {};
    return ::stat(runFile(name, suffix).c_str(), &st) == 0;
}
bool markedPaused(const std::string& name) { return marked(name, ".paused"); }
}  // namespace

bool markedReleased(const std::string& name) { return isValidServiceName(name) && marked(name, ".released"); }

// --- systemd ----------------------------------------------------------------------------------------

namespace {
// A unit can be controlled without a definition file; the definition only serves to give it
// another name.
std::string unitOf(const std::string& name) {
    Definition def;
    if (loadDefinition(name, def)) return def.systemdUnit;
    return name + ".service";
}

// Any failure gives an empty string, which is neither "loaded" nor a known active state, so
// callers end up with "not handled" or kNoState.
std::string systemctlShow(const std::string& unit, const char* property) {
    ProcessOutput r = runAndCapture({"systemctl", "show", "-p", property, "--value", "--", unit}, 10000);
    if (r.error != 0 || r.exitCode != 0) return {};
    return std::string(ini::trim(r.output));
}
}  // namespace

bool SystemdBackend::handles(const std::string& name) {
    if (!isValidServiceName(name)) return false;
    std::error_code ec;
    // This folder exists only when systemd is the running init; systemctl being installed does not
    // prove that. The cheap checks come first, as the last one starts a process.
    if (!std::filesystem::is_directory("/run/systemd/system", ec)) return false;
    if (findProgram("systemctl").empty()) return false;
    return systemctlShow(unitOf(name), "LoadState") == "loaded";
}

// "failed" counts as stopped, and a word not listed here, the empty one included, gives kNoState.
int SystemdBackend::stateOfActiveState(std::string_view s) {
    if (s == "active" || s == "reloading" || s == "refreshing") return kRunning;
    if (s == "inactive" || s == "failed" || s == "maintenance") return kStopped;
    if (s == "activating") return kStartPending;
    if (s == "deactivating") return kStopPending;
    return kNoState;
}

int SystemdBackend::queryState(const std::string& name) {
    if (!isValidServiceName(name)) return kNoState;
    const int state = stateOfActiveState(systemctlShow(unitOf(name), "ActiveState"));
    // systemd has no paused state, so the marker set by the service itself turns running into
    // paused. It is ignored in other states.
    return state == kRunning && markedPaused(name) ? kPaused : state;
}

bool SystemdBackend::requestStart(const std::string& name) {
    if (!isValidServiceName(name)) return false;
    // With --no-block systemctl returns once the job is queued, so true means accepted, not
    // started; the same goes for the stop below.
    ProcessOutput r = runAndCapture({"systemctl", "start", "--no-block", "--", unitOf(name)}, 10000);
    return r.error == 0 && r.exitCode == 0;
}

bool SystemdBackend::requestStop(const std::string& name) {
    if (!isValidServiceName(name)) return false;
    ProcessOutput r = runAndCapture({"systemctl", "stop", "--no-block", "--", unitOf(name)}, 10000);
    return r.error == 0 && r.exitCode == 0;
}

bool SystemdBackend::requestPause(const std::string& name) {
    if (!isValidServiceName(name)) return false;
    // Only the main process gets the signal. SIGUSR1 ends a process that doesn't handle it, so
    // helper processes in the unit would die.
    ProcessOutput r = runAndCapture({"systemctl", "kill", "--kill-who=main", "--signal=SIGUSR1", "--", unitOf(name)}, 10000);
    return r.error == 0 && r.exitCode == 0;
}

bool SystemdBackend::requestContinue(const std::string& name) {
    if (!isValidServiceName(name)) return false;
    ProcessOutput r = runAndCapture({"systemctl", "kill", "--kill-who=main", "--signal=SIGUSR2", "--", unitOf(name)}, 10000);
    return r.error == 0 && r.exitCode == 0;
}

namespace {
bool signalMain(const std::string& name, int sig) {
    if (!isValidServiceName(name)) return false;
    ProcessOutput r =
        runAndCapture({"systemctl", "kill", "--kill-who=main", "--signal=" + std::to_string(sig), "--", unitOf(name)}, 10000);
    return r.error == 0 && r.exitCode == 0;
}
}  // namespace

bool SystemdBackend::requestRelease(const std::string& name) { return signalMain(name, releaseSignal()); }
bool SystemdBackend::requestReopen(const std::string& name) { return signalMain(name, reopenSignal()); }

// Decided anew on each call, which can cost a systemctl run; installing a unit can therefore move
// a service to the other back-end. The objects are shared and live until the program ends, so
// callers must not delete them.
ServiceBackend& backendFor(const std::string& name) {
    static SystemdBackend systemd;
    static SupervisorBackend supervisor;
    if (SystemdBackend::handles(name)) return systemd;
    return supervisor;
}

// --- the service's side ---------------------------------------------------------------------------

std::unique_ptr<ServiceInstance> ServiceInstance::announce(const std::string& name, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<ServiceInstance> {
        if (error) *error = why;
        return nullptr;
    };
    if (!isValidServiceName(name)) return fail("invalid service name \"" + name + "\"");
    if (!ensureRunFolder()) return fail("cannot create the run folder " + runFolder());
    const std::string file = runFile(name, ".pid");
    // Opened without O_TRUNC: the lock isn't ours yet, and emptying the file now would wipe the
    // pid of an instance that is already running.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot open " + file + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return fail("the service " + name + " runs already");
    }
    std::string text = std::to_string(::getpid()) + "\n";
    // Cut to zero first, or a shorter pid would leave old digits behind: "678" written over
    // "12345" would leave a stray "5" on a second line.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return fail("cannot write " + file + ": " + std::strerror(errno));
    }
    ::unlink(runFile(name, ".paused").c_str());
    ::unlink(runFile(name, ".released").c_str());
    // A request left for an earlier run is not this one's.
    for (const char* ask : {".ask-stop", ".ask-pause", ".ask-continue"}) ::unlink(runFile(name, ask).c_str());
    {
        // Set only after the old request files are gone, so waitForStop can't take one meant for
        // an earlier run.
        std::lock_guard lock(g_askedMutex);
        g_askedName = name;
    }
    // The instance takes over the descriptor and with it the lock, which lasts until the
    // destructor closes it.
    return std::unique_ptr<ServiceInstance>(
        new ServiceInstance(file, fd, runFile(name, ".paused"), runFile(name, ".released")));
}

// The name is cleared first, so no more request files are taken, and the lock is released last.
// The process may live on after this; queryState then goes by the stop note.
ServiceInstance::~ServiceInstance() {
    {
        std::lock_guard lock(g_askedMutex);
        g_askedName.clear();
    }
    ::unlink(pausedFile_.c_str());
    ::unlink(releasedFile_.c_str());
    ::unlink(file_.c_str());
    ::close(fd_);
}

namespace {
void setMarker(const std::string& file, bool on) {
    if (!on) {
        ::unlink(file.c_str());
        return;
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}
}  // namespace

void ServiceInstance::setPaused(bool paused) { setMarker(pausedFile_, paused); }
void ServiceInstance::setReleased(bool released) { setMarker(releasedFile_, released); }

bool pauseRequested() { return g_pause != 0; }
bool releaseRequested() { return g_release != 0; }

void installStopHandler() {
    // The signals are taken by a thread of their own with sigwait and blocked everywhere else:
    // libraries with handlers of their own (the embedded database engine shuts its attachments
    // down on SIGTERM) never see them, so the service can still write its last data. Called
    // before the program starts other threads, which inherit the mask.
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, releaseSignal(), reopenSignal()}) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // The set is captured by copy, since the detached thread outlives this call.
        std::thread([set] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) != 0) continue;
                // The handlers run here as plain function calls on this thread, not in signal
                // context.
                if (sig == SIGTERM || sig == SIGINT)
                    onStopSignal(sig);
                else if (sig == releaseSignal() || sig == reopenSignal())
                    g_release = sig == releaseSignal() ? 1 : 0;
                else
                    onPauseSignal(sig);
            }
        }).detach();
    });
}

bool stopRequested() { return g_stop != 0; }

namespace {
// Takes the requests the group left in the run folder (see signalOrAsk), each once.
void takeAskedRequests() {
    std::string name;
    {
        // Copied under the lock so that the file work below runs without holding it.
        std::lock_guard lock(g_askedMutex);
        name = g_askedName;
    }
    if (name.empty()) return;
    // unlink tests for the request and consumes it in one step: it succeeds only if the file was
    // there.
    auto take = [&](const char* suffix) { return ::unlink(runFile(name, suffix).c_str()) == 0; };
    // Continue is looked at after pause, so it wins when both files are waiting.
    if (take(".ask-pause")) g_pause = 1;
    if (take(".ask-continue")) g_pause = 0;
    if (take(".ask-stop")) g_stop = 1;
}
}  // namespace

// Checks the flags about every 10 ms and the run folder about every 100 ms, starting with a look
// at once on each call. So a timeout of 0 still takes waiting requests and returns without
// sleeping, while 25 returns false after about 30 ms, at the first check past the deadline. A stop
// found in the folder counts even if the time has run out.
bool waitForStop(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto nextLook = std::chrono::steady_clock::now();
    while (!stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextLook) {
            takeAskedRequests();
            nextLook = now + std::chrono::milliseconds(100);
            if (stopRequested()) break;
        }
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace platform::services
