// libFuzzer target for the height-tile and relief-grid readers (scripts/fuzz-terrain builds and
// runs it with clang).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/terrain/TerrainReadersFuzz.h"

namespace {
// Kept for the life of the process (never destroyed), so the exit handler may still read it.
const std::string& Folder() {
  static const std::string* folder = [] {
    auto* f = new std::string("/tmp/benthora-fuzz-" + std::to_string(::getpid()));
    ::mkdir(f->c_str(), 0700);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return f;
  }();
  return *folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  terrainfuzz::One(data, size, Folder());
  return 0;
}
