// A child program for multi-process tests: started with fork/exec, talked to over pipes.
// Also gives each test process its own shared-memory namespace (inherited by its children), so
// parallel test runs never meet, and removes what a failed test may leave behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

inline const std::string& ShmNamespace() {
  static const std::string ns = [] {
    std::string n = "bt" + std::to_string(getpid());
    setenv("BENTHORA3D_SHM_NAMESPACE", n.c_str(), 1);
    return n;
  }();
  return ns;
}

// Names of a namespace's objects still present in /dev/shm (by default this test process's).
inline std::vector<std::string> LeftoverShmObjects(const std::string& ns = ShmNamespace()) {
  std::vector<std::string> names;
  const std::string prefix = ns + ".";
  if (DIR* d = opendir("/dev/shm")) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A killed program cannot remove its objects: the test that started it does.
inline void RemoveShmObjects(const std::string& ns = ShmNamespace()) {
  for (const std::string& n : LeftoverShmObjects(ns)) unlink(("/dev/shm/" + n).c_str());
}

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& args) {
    ShmNamespace();
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~PeerProcess() {
    CloseInput();
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (fromChild_ >= 0) close(fromChild_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // One line from the child's output, without its line feed; empty on time-out or end. The
  // deadline is for a child that never answers: a loaded machine may take many seconds to start
  // a sanitizer-built peer and its engine.
  std::string ReadLine(int timeoutMs = 120000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return {};
      pollfd p {fromChild_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[256];
      ssize_t n = read(fromChild_, buf, sizeof buf);
      if (n <= 0) return {};
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // One line to the child's input; false when it cannot take it.
  bool WriteLine(const std::string& line) {
    const std::string s = line + "\n";
    return toChild_ >= 0 && write(toChild_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }

  // The child takes the end of its input as the sign to close up and leave.
  void CloseInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

  void Kill() { kill(pid_, SIGKILL); }

  // Exit status, or -signal when killed.
  int Wait() {
    if (reaped_) return status_;
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace testsupport
