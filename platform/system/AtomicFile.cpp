/*
 * Reads whole files into strings, and replaces files through a temporary that is renamed into
 * place. Written data gathers in a buffer, goes to the temporary once 64 KiB have built up, and
 * takes the target's name on commit. The descriptor and the temporary's name record what is still
 * to be undone, and the destructor closes and unlinks accordingly. Failed reads and writes surface
 * as FileError.
 */
#include "platform/system/AtomicFile.h"

#include "platform/system/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

namespace {

std::string ErrText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  // A pipe, device or socket would wait for a writer or never end: refused, and opening one to
  // look at it does not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw FileError(ErrText("Cannot open", path), errno);
  struct stat st{};
  int refusal = 0;
  if (::fstat(fd, &st) != 0)
    refusal = errno;
  else if (S_ISDIR(st.st_mode))
    refusal = EISDIR;
  if (refusal != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // A pipe or device gets here with refusal 0, so it needs its own text and Error() stays 0.
    const std::string reason = refusal ? std::strerror(refusal) : "not a regular file";
    throw FileError("Cannot read " + path + ": " + reason, refusal, reason);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int error = errno;
      const std::string e = ErrText("Cannot read", path);
      ::close(fd);
      throw FileError(e, error);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

FileError::FileError(const std::string& what, int error, std::string reason)
    : std::runtime_error(what), error_(error),
      reason_(reason.empty() && error ? std::strerror(error) : std::move(reason)) {}

void WriteFileAtomic(const std::string& path, const std::string& data) {
  AtomicFile f(path);
  f.Write(data);
  f.Commit();
}

AtomicFile::AtomicFile(const std::string& target) : target_(target) {
  // In the target's own folder, because rename cannot cross file systems.
  std::string tmpl = FolderOf(target) + "/.benthora-write.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) throw FileError(ErrText("Cannot write in", FolderOf(target)));
  temp_ = name.data();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Write(const char* data, std::size_t n) {
  buffer_.append(data, n);
  if (buffer_.size() >= 1 << 16) Flush();
}

void AtomicFile::Flush() {
  std::size_t done = 0;
  // A write may take only part: if 40000 of 65536 bytes go out, the next round sends 25536 from
  // offset 40000.
  while (done < buffer_.size()) {
    const ssize_t w = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw FileError(ErrText("Cannot write", target_));
    }
    done += static_cast<std::size_t>(w);
  }
  buffer_.clear();
}

// Syncing comes before the rename, so the target's name is not given to data still waiting to
// reach the disk. The mode is set before it too, as mkstemp makes the file 0600. If the rename
// fails, temp_ is still set and the destructor removes the temporary.
void AtomicFile::Commit() {
  Flush();
  if (::fsync(fd_) != 0) throw FileError(ErrText("Cannot write", target_));
  giveFolderMode(fd_, target_);
  ::close(fd_);
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError(ErrText("Cannot write", target_));
  temp_.clear();
}

}  // namespace platform
