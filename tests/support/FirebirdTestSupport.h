#pragma once
// Database tests: a Firebird root of their own (under the temporary folder, never the shared
// /opt one) and a fresh temporary folder per test for its database files.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"

namespace benthora::testing {

// The embedded engine is shut down and its threads waited for until they have ended, before the
// program exits: LeakSanitizer's exit-time tracer crashes when it stops a thread that is still
// winding down, and the engine ends its threads after its shutdown call has returned, later the
// busier the machine. The engine's threads are the unnamed ones started after this environment's
// set-up (the toolkit's and the GL driver's threads carry names and live as long as the program).
// Some stay, parked: the client library's signal watcher, started by the first attachment and
// asleep on a semaphore until the library is unloaded, and idle workers of the code under test.
class EngineShutdownAtEnd : public ::testing::Environment {
 public:
  void SetUp() override {
    ownName_ = Name(std::to_string(::getpid()));
    before_ = Tids();
  }
  void TearDown() override {
    if (Started().empty()) return;  // the engine never ran here
    benthora::fb::Shutdown();
    // A deadline no load reaches; a quiet machine waits some milliseconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<std::string> left;
    int parked = 0;  // looks in a row that found only parked threads
    while (parked < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      parked = OnlyParked(left = Started()) ? parked + 1 : 0;
    }
    if (parked < 2)
      for (const std::string& t : left)
        std::fprintf(stderr, "thread %s still runs after the engine's shutdown: %s\n", t.c_str(),
                     Read("/proc/self/task/" + t + "/syscall").c_str());
  }

 private:
  static std::string Read(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  }
  static std::string Name(const std::string& tid) { return Read("/proc/self/task/" + tid + "/comm"); }
  static std::set<std::string> Tids() {
    std::set<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
      out.insert(it->path().filename().string());
    return out;
  }
  // Unnamed threads that did not run at the set-up. A thread that ends between the listing and
  // the reading of its name reads as nameless and counts until the next look.
  std::vector<std::string> Started() const {
    std::vector<std::string> out;
    for (const std::string& t : Tids()) {
      if (before_.count(t)) continue;
      const std::string name = Name(t);
      if (name.empty() || name == ownName_) out.push_back(t);
    }
    return out;
  }
  // None left but threads parked: blocked in a futex wait without a time-out ("/proc/<tid>/syscall"
  // gives the call's number and arguments while a thread blocks in it), as the watcher is and as
  // a program's own idle workers are. A thread that is ending is never parked.
  static bool OnlyParked(const std::vector<std::string>& started) {
    for (const std::string& t : started) {
      std::istringstream call(Read("/proc/self/task/" + t + "/syscall"));
      long nr = -1;
      std::string word, op, value, timeout;
      if (!(call >> nr >> word >> op >> value >> timeout) || nr != SYS_futex || timeout != "0x0") return false;
    }
    return true;
  }
  std::string ownName_;
  std::set<std::string> before_;
};
inline ::testing::Environment* const kEngineShutdownAtEnd =
    ::testing::AddGlobalTestEnvironment(new EngineShutdownAtEnd);

inline void UseTestFirebirdRoot() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = (tmp && *tmp) ? tmp : "/tmp";
  benthora::fb::UseRootFolder(base + "/benthora3d-test-fbroot-" + std::to_string(geteuid()));
}

class TempFolder {
 public:
  TempFolder() {
    UseTestFirebirdRoot();
    std::string tmpl = (std::filesystem::temp_directory_path() / "benthora-db-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace benthora::testing
