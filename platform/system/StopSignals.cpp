/*
 * Turns SIGTERM and SIGINT into bytes on a socket pair that an event loop can watch. The waiting
 * thread and its write end last as long as the process.
 */
#include "platform/system/StopSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace platform {

int TakeStopSignals() {
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int writeEnd = pair[1];
  std::thread([set, writeEnd] {
    for (;;) {
      int sig = 0;
      if (::sigwait(&set, &sig) != 0) continue;
      const char c = 1;
      [[maybe_unused]] ssize_t n = ::write(writeEnd, &c, 1);
    }
  }).detach();
  return pair[0];
}

void DrainStopSignals(int fd) {
  char drained[16];
  // Blocks when nothing is waiting: call it once fd is readable.
  [[maybe_unused]] ssize_t n = ::read(fd, drained, sizeof drained);
}

}  // namespace platform
