#include "platform/system/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

std::vector<std::string> splitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < s.size(); ++i) {
            char c = s[i];
            if (c == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
                arg += '"';
                ++i;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                arg += c;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string findProgram(std::string_view name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) return std::string(name);
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir.push_back('.');
        std::string candidate = std::move(dir);
        candidate.append("/").append(name);
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

namespace {

std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

struct SpawnAttrs {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttrs() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttrs() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

int spawn(const std::vector<std::string>& args, pid_t& pid, SpawnAttrs& sa) {
    if (args.empty() || args[0].empty()) return ENOENT;
    std::string program = findProgram(args[0]);
    if (program.empty()) return ENOENT;
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    std::vector<char*> argv = argvOf(args);
    return posix_spawn(&pid, program.c_str(), &sa.actions, &sa.attr, argv.data(), environ);
}

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

int startProcess(const std::vector<std::string>& args, pid_t& pid) {
    SpawnAttrs sa;
    return spawn(args, pid, sa);
}

int waitProcess(pid_t pid, int timeoutMs, int* exitCode) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int fd = pidfdOpen(pid);
    while (true) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (fd >= 0) ::close(fd);
            if (exitCode) *exitCode = (r == pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
            return 0;
        }
        int waitMs = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            waitMs = static_cast<int>(left);
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, waitMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs < 0 || waitMs > 10 ? 10 : waitMs));
        }
    }
    if (fd >= 0) ::close(fd);
    // It runs on; reap it when it ends so that it leaves no zombie behind.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return kWaitTimeout;
}

namespace {

// In a forked child, up to exec: default signals, standard streams on /dev/null (standard error on
// `errorFd` when it is one), "/" as the folder, no inherited descriptors. Only async-signal-safe
// calls: the parent may have threads. Returns the errno of the failed exec.
int execDetached(const char* program, char* const* argv, int errorFd, int keepFd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(errorFd >= 0 ? errorFd : null, 2);
        if (null > 2) ::close(null);
    }
    if (::chdir("/") != 0) {
    }
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
        long max = ::sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (max > 0 ? max : 1024); ++fd)
            if (fd != keepFd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(program, argv, environ);
    return errno;
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

long long nowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

int startDetached(const std::vector<std::string>& args, pid_t* pidOut) {
    if (args.empty() || args[0].empty()) return ENOENT;
    const std::string program = findProgram(args[0]);
    if (program.empty()) return ENOENT;
    std::vector<char*> argv = argvOf(args);
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return errno;

    // Only async-signal-safe calls between fork and exec: the caller may have threads.
    pid_t child = ::fork();
    if (child < 0) {
        int e = errno;
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        return e;
    }
    if (child == 0) {
        ::close(pipeFd[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild != 0) {
            int report[2] = {static_cast<int>(grandchild), grandchild < 0 ? errno : 0};
            (void)!::write(pipeFd[1], report, sizeof report);
            ::_exit(0);
        }
        int report[2] = {0, execDetached(program.c_str(), argv.data(), -1, pipeFd[1])};
        (void)!::write(pipeFd[1], report, sizeof report);
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int report[2] = {0, 0};
    int result = 0;
    pid_t pid = -1;
    // First the grandchild's pid from the middle process, then an errno if exec failed.
    ssize_t n;
    while ((n = ::read(pipeFd[0], report, sizeof report)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof report)) {
        result = ECHILD;
    } else {
        pid = report[0];
        result = report[1];
        if (result == 0) {
            while ((n = ::read(pipeFd[0], report, sizeof report)) < 0 && errno == EINTR) {
            }
            if (n == static_cast<ssize_t>(sizeof report)) result = report[1] ? report[1] : ECHILD;
        }
    }
    ::close(pipeFd[0]);
    if (result == 0 && pidOut) *pidOut = pid;
    return result;
}

namespace {

// Closes every descriptor from 3 up except `a` and `b`: a watcher that may run for hours keeps no
// copy of its program's files, sockets or locks.
void closeAllBut(int a, int b) {
    const unsigned lo = static_cast<unsigned>(a < b ? a : b), hi = static_cast<unsigned>(a < b ? b : a);
    auto closeRange = [](unsigned first, unsigned last) {
        if (first <= last) ::syscall(SYS_close_range, first, last, 0u);
    };
    if (lo > 3) closeRange(3, lo - 1);
    if (hi > lo + 1) closeRange(lo + 1, hi - 1);
    closeRange(hi + 1, ~0u);
}

// What the watcher tells: {0, errno} a failed start; {1, pid} still running when the watch
// ended; {2, exit code, pid, error bytes} ended, followed by that many bytes of its error output.
struct Report {
    int kind, value, pid, bytes;
};

// Starts the program under a watcher process (see startWatched; a negative watchMs watches until
// it ends) and returns the read end of the watcher's report pipe, or -1 with out.error set.
int launchWatched(const std::vector<std::string>& args, int watchMs, WatchedStart& out) {
    const std::string program = args.empty() ? std::string() : findProgram(args[0]);
    if (program.empty()) {
        out.error = ENOENT;
        return -1;
    }
    std::vector<char*> argv = argvOf(args);
    int reportFd[2];
    if (::pipe2(reportFd, O_CLOEXEC) != 0) {
        out.error = errno;
        return -1;
    }
    // A middle process in a session of its own starts the watcher and ends, so that neither the
    // watcher nor the program is our child; the watcher is the program's parent and sees its end.
    const pid_t middle = ::fork();
    if (middle < 0) {
        out.error = errno;
        ::close(reportFd[0]);
        ::close(reportFd[1]);
        return -1;
    }
    if (middle == 0) {
        ::close(reportFd[0]);
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher != 0) {
            if (watcher < 0) {
                const Report r{0, errno, 0, 0};
                writeAll(reportFd[1], &r, sizeof r);
            }
            ::_exit(0);
        }
        // A reader that went away (its program ended first) is no reason to end the watch.
        ::signal(SIGPIPE, SIG_IGN);
        int errorFd[2], execFd[2];
        if (::pipe2(errorFd, O_CLOEXEC) != 0 || ::pipe2(execFd, O_CLOEXEC) != 0) {
            const Report r{0, errno, 0, 0};
            writeAll(reportFd[1], &r, sizeof r);
            ::_exit(0);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            const int e = execDetached(program.c_str(), argv.data(), errorFd[1], execFd[1]);
            writeAll(execFd[1], &e, sizeof e);
            ::_exit(127);
        }
        ::close(errorFd[1]);
        ::close(execFd[1]);
        int execError = 0;
        if (child < 0) {
            execError = errno;
        } else if (readAll(execFd[0], &execError, sizeof execError)) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        } else {
            execError = 0;  // the exec closed the pipe: the program runs
        }
        if (execError != 0) {
            const Report r{0, execError, 0, 0};
            writeAll(reportFd[1], &r, sizeof r);
            ::_exit(0);
        }
        closeAllBut(errorFd[0], reportFd[1]);
        // Its error output, the last 4 KiB of it, while it is watched.
        char tail[4096];
        size_t kept = 0;
        bool open = true;
        auto take = [&](int timeoutMs) {
            pollfd p{errorFd[0], POLLIN, 0};
            if (!open || ::poll(&p, 1, timeoutMs) <= 0) return;
            char buf[1024];
            const ssize_t n = ::read(errorFd[0], buf, sizeof buf);
            if (n <= 0) {
                open = n < 0 && errno == EINTR;
                return;
            }
            const size_t got = static_cast<size_t>(n);  // at most sizeof buf < sizeof tail
            if (kept + got > sizeof tail) {
                const size_t drop = kept + got - sizeof tail;
                ::memmove(tail, tail + drop, kept - drop);
                kept -= drop;
            }
            ::memcpy(tail + kept, buf, got);
            kept += got;
        };
        auto reportEnd = [&](int status) {
            const Report r{2, WIFEXITED(status) ? WEXITSTATUS(status) : -1, child, static_cast<int>(kept)};
            if (writeAll(reportFd[1], &r, sizeof r)) writeAll(reportFd[1], tail, kept);
            ::_exit(0);
        };
        if (watchMs < 0) {
            // Until it ends: blocked on its error output, then on its end, never polling.
            while (open) take(-1);
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            reportEnd(status);
        }
        const long long deadline = nowMs() + watchMs;
        while (true) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                for (int i = 0; i < 64 && open; ++i) take(0);  // what it wrote before it ended
                reportEnd(status);
            }
            const long long left = deadline - nowMs();
            if (left <= 0) break;
            if (open)
                take(left < 20 ? static_cast<int>(left) : 20);
            else
                ::poll(nullptr, 0, left < 20 ? static_cast<int>(left) : 20);
        }
        const Report r{1, 0, child, 0};
        writeAll(reportFd[1], &r, sizeof r);
        ::close(reportFd[1]);
        // It runs on: its error output is read (and dropped) for as long as it writes, so that a
        // write never fails on a closed pipe; then it is collected.
        while (open) take(-1);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(reportFd[1]);
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return reportFd[0];
}

WatchedStart readReport(int fd) {
    WatchedStart out;
    Report r{};
    if (!readAll(fd, &r, sizeof r)) {
        out.error = ECHILD;
    } else if (r.kind == 0) {
        out.error = r.value != 0 ? r.value : ECHILD;
    } else {
        out.pid = r.pid;
        out.ended = r.kind == 2;
        out.exitCode = r.value;
        if (out.ended && r.bytes > 0) {
            out.errorOutput.resize(static_cast<size_t>(r.bytes));
            if (!readAll(fd, out.errorOutput.data(), out.errorOutput.size())) out.errorOutput.clear();
        }
    }
    return out;
}

}  // namespace

WatchedStart startWatched(const std::vector<std::string>& args, int watchMs) {
    WatchedStart out;
    const int fd = launchWatched(args, watchMs > 0 ? watchMs : 0, out);
    if (fd < 0) return out;
    out = readReport(fd);
    ::close(fd);
    return out;
}

WatchedProgram startWatching(const std::vector<std::string>& args) {
    WatchedStart failed;
    WatchedProgram out;
    out.reportFd = launchWatched(args, -1, failed);
    out.error = failed.error;
    return out;
}

WatchedStart readWatchedEnd(int reportFd) { return readReport(reportFd); }

ProcessOutput runAndCapture(const std::vector<std::string>& args, int timeoutMs) {
    ProcessOutput out;
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) {
        out.error = errno;
        return out;
    }
    SpawnAttrs sa;
    posix_spawn_file_actions_adddup2(&sa.actions, pipeFd[1], 1);
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    out.error = spawn(args, pid, sa);
    ::close(pipeFd[1]);
    if (out.error != 0) {
        ::close(pipeFd[0]);
        return out;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            out.error = kWaitTimeout;
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.output.append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out.error == 0 && WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
    return out;
}

bool processAlive(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    // A zombie has ended; only its parent has not collected it yet.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace platform
