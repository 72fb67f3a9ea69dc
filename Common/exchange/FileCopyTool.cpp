/*
 * Copies, moves, zips or unpacks a single file for a dialog and turns the outcome into a
 * ToolResult with a text to show. CheckCopyPaths and CreateFolder settle the paths first;
 * CopyOrMoveFile then derives the target name and hands the work to the zip or the plain copy. A
 * move is that same copy followed by deleting the input, and the delete comes last so every
 * earlier failure leaves the input in place.
 */
#include "Common/exchange/FileCopyTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Common/exchange/WholeFile.h"
#include "platform/system/Files.h"

namespace exchange {

namespace {

bool IsFile(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& p) {
  const auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Closes its descriptor when it leaves scope; -1 from a failed open is left alone. Don't copy one,
// since both copies would close the same number.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to n bytes; fewer only at the end of the file. -1 on an error.
ssize_t ReadFull(int fd, char* buf, std::size_t n) {
  std::size_t got = 0;
  // read may return less than asked, so the loop refills the block; SameContent needs full blocks
  // to compare like with like.
  while (got < n) {
    const ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

PathState CheckCopyPaths(const std::string& input, const std::string& outputFolder) {
  if (input.empty() || !IsFile(input)) return PathState::MissingInput;
  if (outputFolder.empty()) return PathState::MissingOutput;
  if (!IsFolder(outputFolder)) return PathState::NoFolder;
  return PathState::Ok;
}

bool CreateFolder(const std::string& folder) {
  platform::makeFolders(folder);
  return IsFolder(folder);
}

// Trailing slashes go first, so "/in/a.dat" into "/out//" with zip gives "/out/a.dat.zip". The
// root folder keeps its single slash and gives "/a.dat", not "//a.dat".
std::string CopyTarget(const std::string& input, const std::string& outputFolder, bool zip) {
  std::string folder = outputFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string target = (folder == "/" ? folder : folder + "/") + BaseName(input);
  if (zip) target += ".zip";
  return target;
}

bool SameContent(const std::string& a, const std::string& b) {
  Fd fa{::open(a.c_str(), O_RDONLY | O_CLOEXEC)};
  Fd fb{::open(b.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fa.fd < 0 || fb.fd < 0) return false;
  struct stat sa{}, sb{};
  if (::fstat(fa.fd, &sa) != 0 || ::fstat(fb.fd, &sb) != 0 || sa.st_size != sb.st_size) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    const ssize_t na = ReadFull(fa.fd, ba.data(), ba.size());
    const ssize_t nb = ReadFull(fb.fd, bb.data(), bb.size());
    if (na < 0 || nb < 0 || na != nb) return false;
    // Both files ended at the same block, so all before it matched; two empty files count as
    // equal.
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
  }
}

ToolResult CopyOrMoveFile(const std::string& input, const std::string& outputFolder, bool zip, bool move,
                          const ProgressFn& progress) {
  const std::string target = CopyTarget(input, outputFolder, zip);
  ToolResult r;
  if (zip) {
    if (!ZipFiles(input, target, "", r.message, progress)) return r;  // the archive is verified when true
  } else {
    try {
      CopyFileWithProgress(input, target, progress);
    } catch (const FileError& e) {
      r.message = e.what();
      return r;
    }
    // The copy was flushed and renamed into place; a move still reads it back before it lets the
    // input go.
    if (move && !SameContent(input, target)) {
      r.message = "The copy " + target + " does not match " + input + "; the input file is kept.";
      return r;
    }
  }
  // When the delete fails, ok stays false although the target stands, and the message tells the
  // user that both files now exist.
  if (move && ::unlink(input.c_str()) != 0) {
    r.message = "Copied to " + target + ", but " + input + " could not be deleted: " + std::strerror(errno);
    return r;
  }
  r.ok = true;
  r.message = move ? "Move complete" : "Copy complete";
  return r;
}

ToolResult UnzipInto(const std::string& archive, const std::string& outputFolder, const ProgressFn& progress) {
  ToolResult r;
  std::string message;
  r.ok = UnzipArchive(archive, outputFolder, "", message, progress);
  // On success the extraction count from UnzipArchive is replaced by a fixed text; on failure its
  // reason is passed on.
  r.message = r.ok ? "file unziped" : message;
  return r;
}

}  // namespace exchange
