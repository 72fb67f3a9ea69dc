// libFuzzer target for the height-tile and relief-grid readers (scripts/fuzz-terrain builds and
// runs it with clang).
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Common/terrain/TerrainReadersFuzz.h"

namespace {
const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = "/tmp/benthora-fuzz-" + std::to_string(::getpid());
    ::mkdir(f.c_str(), 0700);
    return f;
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  terrainfuzz::One(data, size, Folder());
  return 0;
}
