#pragma once
// Database tests: a Firebird root of their own (under the temporary folder, never the shared
// /opt one) and a fresh temporary folder per test for its database files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"

namespace benthora::testing {

// The embedded engine is shut down and its threads left to end before the program exits, so
// that the exit-time leak check meets no thread half-way out. The engine ends some threads after
// its shutdown call has returned, and the client library keeps one asleep until it is unloaded:
// the wait is for every other thread to be asleep (not gone), three times in a row. The deadline
// only bounds a thread that never settles; a loaded machine may take seconds to wind them down.
class EngineShutdownAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    benthora::fb::Shutdown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      quiet = OthersAsleep() ? quiet + 1 : 0;
    }
    if (quiet < 3) std::fprintf(stderr, "Threads still busy 60 s after the engine's shutdown\n");
  }

 private:
  // True when every thread but this one sleeps (state S) and none is between states.
  static bool OthersAsleep() {
    const std::string self = std::to_string(::gettid());
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string tid = it->path().filename().string();
      if (tid == self) continue;
      std::ifstream in(it->path() / "stat");
      std::string stat;
      if (!std::getline(in, stat)) return false;  // ending right now
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
    }
    return !ec;
  }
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
