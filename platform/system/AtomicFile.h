#pragma once
// Whole-file reads and all-or-nothing writes: a write goes to a private temporary beside the
// target, is flushed and synced, and is renamed over it, so a failure leaves the old file as it
// was and a reader never sees half a file. The one routine for every program's small files.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
 public:
  explicit FileError(const std::string& what, int error = 0, std::string reason = {});
  // The system's error number of the step that failed, 0 where there was none.
  int Error() const { return error_; }
  // Why, in a few words: the system's text for Error() unless told otherwise.
  const std::string& Reason() const { return reason_; }

 private:
  int error_ = 0;
  std::string reason_;
};

// Throws FileError when the file cannot be read or is no regular file (a pipe is not waited on).
std::string ReadWholeFile(const std::string& path);
// Throws FileError; the target's folder must exist.
void WriteFileAtomic(const std::string& path, const std::string& data);

// An open private temporary in the target's folder that becomes the target on Commit() and is
// removed otherwise; for writers that stream.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  void Write(const char* data, std::size_t n);
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  void Commit();

 private:
  void Flush();
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace platform
