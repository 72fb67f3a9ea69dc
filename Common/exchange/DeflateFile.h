#pragma once
// A zlib stream (RFC 1950, deflate level 1) written as it comes into a private temporary beside
// the target and renamed over it on Commit(); destroyed without Commit() it leaves the target as
// it was. Trip files and other compressed exports stream through it.
#include <cstddef>
#include <memory>
#include <string>

#include "Common/exchange/WholeFile.h"

namespace exchange {

class DeflateFile {
 public:
  // Throws FileError when the temporary cannot be made (the target's folder must exist).
  explicit DeflateFile(const std::string& target, int level = 1);
  ~DeflateFile();
  DeflateFile(const DeflateFile&) = delete;
  DeflateFile& operator=(const DeflateFile&) = delete;

  void Write(const void* data, std::size_t n);  // throws FileError
  void Commit();                                // throws FileError
  std::size_t ContentBytes() const { return content_; }

 private:
  void Pump(int flush);
  struct Stream;
  std::unique_ptr<Stream> z_;
  AtomicFile out_;
  std::size_t content_ = 0;
};

// Compresses a whole file into target (level 1); false with the reason when any step fails, the
// target then left as it was.
bool CompressFile(const std::string& source, const std::string& target, std::string* why = nullptr);

}  // namespace exchange
