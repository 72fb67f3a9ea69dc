#pragma once
// Database tests: a Firebird root of their own (under the temporary folder, never the shared
// /opt one) and a fresh temporary folder per test for its database files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"

namespace benthora::testing {

// The embedded engine is shut down and its threads given time to end before the program exits:
// LeakSanitizer's exit-time tracer can crash when it stops threads that are still winding down,
// and the engine ends some of its threads after its shutdown call has returned.
class EngineShutdownAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    benthora::fb::Shutdown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (ThreadCount() > 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  static long ThreadCount() {
    std::error_code ec;
    long n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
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
