#include "platform/crash/CrashLog.h"
#include "platform/system/Files.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

namespace crashlog {

namespace {

std::string g_file;
char g_path[4096] = {};  // a copy the signal handler reads without allocating
unsigned g_mode = 0644;   // the log's bits in its folder, found before any crash

void writeText(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void report(const char* what) {
  const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, g_mode);  // refused on another user's log, which has its bits already
  writeText(fd, "Exception: ");
  writeText(fd, what);
  writeText(fd, "\n");
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, n, fd);
  writeText(fd, "\n");
  ::close(fd);
}

void onSignal(int sig) {
  report(strsignal(sig));
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onTerminate() {
  std::string what = "uncaught exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what += ": ";
      what += x.what();
    } catch (...) {
    }
  }
  report(what.c_str());
  std::_Exit(134);
}

}  // namespace

void Install(const std::string& logFile) {
  g_file = logFile;
  std::strncpy(g_path, logFile.c_str(), sizeof g_path - 1);
  g_mode = platform::modeForFileIn(logFile);
  // Load the unwinder now, not inside the first crash.
  void* warm[1];
  ::backtrace(warm, 1);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, onSignal);
  std::set_terminate(onTerminate);
}

const std::string& LogFile() { return g_file; }

}  // namespace crashlog
