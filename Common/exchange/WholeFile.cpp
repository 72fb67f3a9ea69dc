/*
 * Copies a file block by block through an AtomicFile, so the target changes only at the final
 * Commit; an exception on the way leaves it as it was.
 */
#include "Common/exchange/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace exchange {

namespace {

// Reads errno, so call it straight after the failed system call.
std::string ErrText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

void CopyFileBlocks(const std::string& source, const std::string& target,
                    const std::function<bool(int percent)>& progress) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw FileError(ErrText("Cannot open", source));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st{};
  ::fstat(in, &st);
  const double size = static_cast<double>(st.st_size);
  AtomicFile out(target);
  std::vector<char> block(16384);
  unsigned long long copied = 0;
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data came; it is simply repeated.
      if (errno == EINTR) continue;
      throw FileError(ErrText("Cannot read", source));
    }
    if (n == 0) break;
    out.Write(block.data(), static_cast<std::size_t>(n));
    copied += static_cast<unsigned long long>(n);
    // An empty or shrinking source never divides by zero or passes 100.
    const int percent = size > 0 ? static_cast<int>(std::min(100.0, std::nearbyint(copied / size * 100.0))) : 100;
    // For 40000 bytes the calls give 41, 82 and 100. Stopping at 100 still prevents the copy, as
    // Commit comes later; an empty source makes no call.
    if (progress && !progress(percent)) throw FileError("The copy of " + source + " was stopped");
  }
  out.Commit();
}

}  // namespace exchange
