#pragma once
// Database tests: a Firebird root of their own (under the temporary folder, never the shared
// /opt one) and a fresh temporary folder per test for its database files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"

namespace benthora::testing {

// The embedded engine's threads are joined before the program exits: LeakSanitizer's exit-time
// tracer can crash when it stops threads that are still winding down.
class EngineShutdownAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { benthora::fb::Shutdown(); }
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
