#pragma once
// Starting other programs with an argument list; never through a shell.

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// Splits a command line the way Windows programs split theirs: blanks separate arguments,
// double quotes group blanks into one argument, \" is a literal quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The full path of a program: a name with "/" as it is, else the first match in PATH; empty
// when none is found.
std::string findProgram(std::string_view name);

// Starts args[0] with the arguments as a child of this process. Returns 0 and the child's pid,
// or the errno of the failed start (ENOENT = 2 for a missing program, as on Windows).
int startProcess(const std::vector<std::string>& args, pid_t& pid);

// Waits up to timeoutMs (negative: for ever) for a child started by startProcess. Returns 0 when
// it ended (exit code in *exitCode, -1 when killed by a signal), 258 when the time ran out; the
// child then runs on and is reaped in the background when it ends.
constexpr int kWaitTimeout = 258;
int waitProcess(pid_t pid, int timeoutMs, int* exitCode = nullptr);

// Starts a program that outlives this one: its own session (setsid), standard streams on
// /dev/null, no inherited descriptors, not a child of this process. Returns 0 (and its pid) or
// the errno of the failed start.
int startDetached(const std::vector<std::string>& args, pid_t* pid = nullptr);

// Starts a program as startDetached does, and watches it for `watchMs`: one that ends in that
// time is told with its exit code (-1: ended by a signal) and the end of its error output (a
// start that fails at once, such as a keyboard program without a session bus); one still running
// goes on on its own.
struct WatchedStart {
    int error = 0;      // errno of a failed start (ENOENT: no such program)
    bool ended = false;  // it ended within the watch
    int exitCode = 0;
    std::string errorOutput;  // its last 4 KiB of standard error, when it ended
    pid_t pid = -1;
};
WatchedStart startWatched(const std::vector<std::string>& args, int watchMs);

// Starts a program as startDetached does and watches it, from a process of its own, for as long
// as it runs: `reportFd` becomes readable when it ends (or when its start failed), and
// readWatchedEnd tells how. The caller closes reportFd; closing it early ends nothing, the program
// runs on. error: errno of a start that failed at once (ENOENT: no such program on the PATH); a
// program given by its path that cannot be run is told in the report.
struct WatchedProgram {
    int error = 0;
    int reportFd = -1;
};
WatchedProgram startWatching(const std::vector<std::string>& args);
// Reads the end reported on a WatchedProgram's reportFd (waiting for it): ended with its exit code
// and error output, or error set for a failed start (ECHILD: the watcher went without a word).
WatchedStart readWatchedEnd(int reportFd);

// Runs a program to its end and collects its standard output (for tools such as systemctl).
struct ProcessOutput {
    int error = 0;      // errno of a failed start, kWaitTimeout when it overran (it is killed)
    int exitCode = -1;  // -1 when it did not end normally
    std::string output;
};
ProcessOutput runAndCapture(const std::vector<std::string>& args, int timeoutMs);

// True while a process with that pid exists and is not a zombie.
bool processAlive(pid_t pid);

}  // namespace platform
