// The suite's programs started by their tests: start, wait for a condition or for the end, and
// nothing left running when a test ends, however it ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Polls `done` until it holds; false when it did not within `limit`.
template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  return done();
}

// Where a program's output goes: files (its errors appended or replaced); empty: this process's own.
struct ProgramOutput {
  std::string out, err;
  bool appendErr = false;
};

class ChildPrograms {
 public:
  ChildPrograms() = default;
  ChildPrograms(const ChildPrograms&) = delete;
  ChildPrograms& operator=(const ChildPrograms&) = delete;
  ~ChildPrograms() { KillAll(); }

  // Starts argv[0] with this process's environment; 0 when it could not.
  pid_t Start(const std::vector<std::string>& argv, const ProgramOutput& output = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!output.out.empty()) posix_spawn_file_actions_addopen(&fa, 1, output.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!output.err.empty())
      posix_spawn_file_actions_addopen(&fa, 2, output.err.c_str(),
                                       O_WRONLY | O_CREAT | (output.appendErr ? O_APPEND : O_TRUNC), 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  // Exit status (128 + the signal when one ended it), or -1 when it has not ended within `limit`.
  int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    int status = -1;
    WaitUntil(
        [&] {
          int st = 0;
          if (::waitpid(pid, &st, WNOHANG) != pid) return false;
          std::erase(started_, pid);
          status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        limit, std::chrono::milliseconds(20));
    return status;
  }

  void KillAll() {
    for (pid_t p : started_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    started_.clear();
  }

 private:
  std::vector<pid_t> started_;
};

}  // namespace testsupport
