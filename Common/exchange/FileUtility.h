#pragma once
// File utility shared by Quaymaster and Gridwright: file sizes, block copies with progress,
// inflating a zlib stream, and zip archives (libzip). Every write goes to a temporary name and is
// renamed into place only when it is whole, so a failure never leaves a half-written target.
#include <cstdint>
#include <functional>
#include <string>

namespace exchange {

// Inflated content larger than this is refused, for area files and trip files alike: a hostile
// stream of a few megabytes cannot fill the disk or the memory.
inline constexpr std::uint64_t kContentCap = 1ull << 30;

// The size of the first file that matches the path (wildcards allowed); 0 when none matches.
std::uint64_t FileSizeByName(const std::string& path);

// Progress in percent; returning false cancels.
using ProgressFn = std::function<bool(int percent)>;

// Copies source onto target (replaced) in 1 MiB steps that the kernel copies, flushed to the disk
// before it replaces the target. The same file as source and target is refused. Throws FileError
// (a failed or cancelled copy leaves the target as it was).
void CopyFileWithProgress(const std::string& source, const std::string& target,
                          const ProgressFn& progress = {});

// Inflates the zlib stream of source into target. False (with the reason) when the source is not
// a whole stream, its content passes the cap or the target cannot be written; nothing is left
// at the target then.
bool DecompressFile(const std::string& source, const std::string& target, std::string* why = nullptr,
                    std::uint64_t cap = kContentCap);

// Inflates the zlib stream of source, handing the content on in pieces; false (with the reason)
// as DecompressFile. A check that a stream is whole when `out` is empty.
bool InflateFile(const std::string& source, const std::function<void(const char*, std::size_t)>& out,
                 std::string* why = nullptr, std::uint64_t cap = kContentCap);

// Unpacks every file of the archive into the folder (created with its parents when missing).
// Entries named with "..", an absolute path, a drive or a backslash are refused, symbolic links
// skipped; nothing is written outside the folder. message: "%d files extracted from archive.",
// plus "  -  (%d files not extracted due to ERRORS.)" when some failed (then false); an archive
// that cannot be opened gives false with libzip's text.
bool UnzipArchive(const std::string& archive, const std::string& folder, const std::string& password,
                  std::string& message, const ProgressFn& progress = {});

// Packs one file into a new archive of that name (AES-256 when a password is given). An archive
// of the same name is replaced only when the new one stands and holds the file whole.
bool ZipFiles(const std::string& file, const std::string& archive, const std::string& password,
              std::string& message, const ProgressFn& progress = {});

// True when two paths name the same file (both must exist).
bool SameFile(const std::string& a, const std::string& b);

// A private folder (mode 0700) in the temporary folder holding one file name; both are removed
// when it goes.
class PrivateTemp {
 public:
  explicit PrivateTemp(const std::string& name = "content");
  ~PrivateTemp();
  PrivateTemp(const PrivateTemp&) = delete;
  PrivateTemp& operator=(const PrivateTemp&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace exchange
