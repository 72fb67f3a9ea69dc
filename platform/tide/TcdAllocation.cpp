// Allocation for libtcd, linked in under its own names (see CMakeLists.txt): every block gets
// a spare zeroed byte past its end, the byte libtcd's bit unpacking reads beyond its buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t kSpare = 8;
}

extern "C" {

void* platform_tide_malloc(std::size_t size) {
  if (size > SIZE_MAX - kSpare) return nullptr;
  return std::calloc(1, size + kSpare);
}

void* platform_tide_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > (SIZE_MAX - kSpare) / size) return nullptr;
  return std::calloc(1, count * size + kSpare);
}

void* platform_tide_realloc(void* block, std::size_t size) {
  if (size > SIZE_MAX - kSpare) return nullptr;
  void* grown = std::realloc(block, size + kSpare);
  // The spare bytes must read as zero, as those of a fresh block do.
  if (grown) std::memset(static_cast<char*>(grown) + size, 0, kSpare);
  return grown;
}
}
