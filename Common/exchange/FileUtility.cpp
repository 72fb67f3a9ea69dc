/*
 * Copies files, inflates zlib streams, and packs and unpacks zip archives, reporting percentages
 * through a callback that can ask for a stop. The writers share one pattern: check that the target
 * is missing or a plain file, write the content under another name, then put it in place as the
 * last step. Guard objects close handles and delete temporaries on each early return, and are
 * disarmed once the rename has succeeded. Plain copies report failure by throwing FileError, while
 * the inflate and zip functions return false with a text.
 */
#include "Common/exchange/FileUtility.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "Common/exchange/WholeFile.h"
#include "platform/system/Files.h"

namespace exchange {

namespace {

// An empty TMPDIR counts as unset; otherwise the appended "/benthora-XXXXXX" would land in the
// root folder.
std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// An entry name that stays inside the target folder.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  // Walks the name one path component at a time. "a/../b" gives "a", then "..", and is refused,
  // while "a..b" is a single component and passes. A trailing slash yields one last empty
  // component, which is harmless.
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool IsSymlinkEntry(zip_t* za, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
  // Archives made on Unix keep the file mode in the upper 16 bits of the external attributes, so
  // the shift is needed before S_ISLNK can test it. On other systems those bits don't hold a mode.
  return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attr >> 16);
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    // Discarding drops unsaved changes, where zip_close would write them. An early return
    // therefore never finishes a half-built archive.
    if (z) zip_discard(z);
  }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::string OpenError(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // The text belongs to the error object, so it is copied into a string before zip_error_fini
  // frees it.
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// A target that exists must be a plain file: a device, pipe or folder is never replaced.
bool PlainOrMissing(const std::string& path) {
  struct stat st{};
  // lstat doesn't follow links, so a symbolic link is refused even when it points to a plain file.
  // Only ENOENT means missing; a path that can't be examined for another reason is refused as
  // well.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Reads errno, so call it straight after the failing call, before anything else can change it.
std::string ErrnoText(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Copies source into a private temporary beside the target, in steps the kernel copies itself
// (read and write where it cannot), with progress after each step; flushed to the disk and
// renamed over the target only when whole, so a failure or a stop leaves the target as it was.
void KernelCopy(const std::string& source, const std::string& target, const ProgressFn& progress) {
  struct Fd {
    int fd = -1;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) throw FileError(ErrnoText("Cannot open", source));
  struct stat st{};
  if (::fstat(in.fd, &st) != 0) throw FileError(ErrnoText("Cannot read", source));
  const auto slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string temp = folder + "/.benthora-write.XXXXXX";
  // mkstemp replaces the X's inside temp itself, so from here temp names the real file. It sits in
  // the target's folder because rename can't cross file systems.
  Fd out{::mkstemp(temp.data())};
  if (out.fd < 0) throw FileError(ErrnoText("Cannot write in", folder));
  // Holds a pointer to temp, not a copy, so clearing temp at the end is what switches the deletion
  // off.
  struct Remove {
    std::string* path;
    ~Remove() {
      if (!path->empty()) ::unlink(path->c_str());
    }
  } remove{&temp};

  constexpr std::size_t kStep = 1 << 20;
  const double size = static_cast<double>(st.st_size);
  bool kernel = true;
  std::vector<char> block;
  unsigned long long copied = 0;
  for (;;) {
    ssize_t n = -1;
    if (kernel) {
      n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, kStep, 0);
      // These errors mean that the kernel can't copy between these two files, not that the copy
      // broke. Falling back is allowed only while nothing has been copied; the same error later
      // ends the copy.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) && copied == 0) {
        kernel = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileError(ErrnoText("Cannot write", target));
    } else {
      block.resize(kStep);
      n = ::read(in.fd, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileError(ErrnoText("Cannot read", source));
      // write may take only part of the block, so the rest is offered again until all n bytes are
      // out.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(out.fd, block.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw FileError(ErrnoText("Cannot write", target));
        done += w;
      }
    }
    if (n == 0) break;
    // A 3 MiB source copied in full steps reports 33, 67 and 100. A source that grows meanwhile
    // stays at 100, and an empty one leaves the loop before any report.
    copied += static_cast<unsigned long long>(n);
    // An empty or shrinking source never divides by zero or passes 100.
    const int percent = size > 0 ? static_cast<int>(std::min(100.0, std::nearbyint(copied / size * 100.0))) : 100;
    if (progress && !progress(percent)) throw FileError("The copy of " + source + " was stopped");
  }
  // Flushed before the rename, so that after a crash the target's name can't stand for data that
  // never reached the disk.
  if (::fsync(out.fd) != 0) throw FileError(ErrnoText("Cannot write", target));
  platform::giveFolderMode(out.fd, target);
  // Closed by hand because close can report a late write error, which the destructor would
  // swallow. The descriptor is then set to -1 on both paths so that it isn't closed twice.
  if (::close(out.fd) != 0) {
    out.fd = -1;
    throw FileError(ErrnoText("Cannot write", target));
  }
  out.fd = -1;
  if (::rename(temp.c_str(), target.c_str()) != 0) throw FileError(ErrnoText("Cannot write", target));
  temp.clear();
}

}  // namespace

std::uint64_t FileSizeByName(const std::string& path) {
  glob_t g{};
  std::uint64_t size = 0;
  // GLOB_NOSORT takes matches in the order the folder yields them, so with several matches the
  // "first" isn't the alphabetical one. Matches that aren't plain files are passed over, and a
  // result of 0 can also mean an empty file.
  if (::glob(path.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      struct stat st{};
      if (::stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
        break;
      }
    }
  }
  ::globfree(&g);
  return size;
}

// Compares device and inode instead of names, so links and different spellings of one path are
// recognised. A missing file makes it false, which lets a copy to a new target go ahead.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void CopyFileWithProgress(const std::string& source, const std::string& target, const ProgressFn& progress) {
  if (SameFile(source, target)) throw FileError("Cannot copy " + source + " onto itself");
  struct stat st{};
  // Checked before KernelCopy opens the source, since opening a pipe for reading could block until
  // a writer appears.
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw FileError("Cannot copy " + source + ": not a file");
  if (!PlainOrMissing(target)) throw FileError("Cannot copy onto " + target + ": not a file");
  KernelCopy(source, target, progress);
}

// Feeds the stream through two 64 KiB buffers, so memory use doesn't grow with the content. The
// pieces reach out before the stream is known to be whole, so a caller must throw away what it
// received when this returns false. Both guards also release the file and the zlib state if out
// throws.
bool InflateFile(const std::string& source, const std::function<void(const char*, std::size_t)>& out,
                 std::string* why, std::uint64_t cap) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  std::FILE* in = std::fopen(source.c_str(), "rbe");
  if (!in) return fail("Cannot open " + source + ": " + std::strerror(errno));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, std::fclose);
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return fail("Cannot start decompression");
  std::unique_ptr<z_stream, int (*)(z_streamp)> ender(&s, inflateEnd);
  std::vector<unsigned char> inBuf(1 << 16), outBuf(1 << 16);
  std::uint64_t total = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // New input is read only when the last block is used up; one input block can fill the output
    // buffer many times over.
    if (s.avail_in == 0) {
      const std::size_t n = std::fread(inBuf.data(), 1, inBuf.size(), in);
      if (n == 0) {
        if (std::ferror(in)) return fail("Cannot read " + source + ": " + std::strerror(errno));
        return fail("The file " + source + " does not inflate to its end");
      }
      s.next_in = inBuf.data();
      s.avail_in = static_cast<uInt>(n);
    }
    s.next_out = outBuf.data();
    s.avail_out = static_cast<uInt>(outBuf.size());
    rc = inflate(&s, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that this call could make no progress; the next round brings a fresh
    // output buffer and, if needed, more input.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return fail("The file " + source + " is not a compressed stream (" + (s.msg ? s.msg : "zlib error") + ")");
    const std::size_t produced = outBuf.size() - s.avail_out;
    total += produced;
    // Tested before the piece is handed on, so out never receives more than cap bytes in total.
    if (total > cap) return fail("The file " + source + " inflates beyond " + std::to_string(cap) + " bytes");
    if (out) out(reinterpret_cast<const char*>(outBuf.data()), produced);
  }
  // Bytes after the stream's end are no part of what was written: the file is damaged.
  if (s.avail_in > 0 || std::fread(inBuf.data(), 1, 1, in) > 0)
    return fail("The file " + source + " has data after the end of its compressed stream");
  // The one-byte read above also returns 0 on a read error, which must not pass for a clean end of
  // file.
  if (std::ferror(in)) return fail("Cannot read " + source + ": " + std::strerror(errno));
  return true;
}

bool DecompressFile(const std::string& source, const std::string& target, std::string* why, std::uint64_t cap) {
  if (!PlainOrMissing(target)) {
    if (why) *why = "Cannot write " + target + ": not a file";
    return false;
  }
  try {
    AtomicFile out(target);
    // Leaving here skips Commit, so an incomplete stream isn't put in place. A FileError thrown
    // while writing passes through InflateFile and is caught below.
    if (!InflateFile(source, [&](const char* d, std::size_t n) { out.Write(d, n); }, why, cap)) return false;
    out.Commit();
  } catch (const FileError& e) {
    if (why) *why = e.what();
    return false;
  }
  return true;
}

bool UnzipArchive(const std::string& archive, const std::string& folder, const std::string& password,
                  std::string& message, const ProgressFn& progress) {
  struct stat st{};
  if (::stat(archive.c_str(), &st) != 0) {
    message = "Missing input file to unzip. " + archive;
    return false;
  }
  int code = 0;
  ZipPtr za(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  if (!za) {
    message = OpenError(code);
    return false;
  }
  if (!platform::makeFolders(folder)) {
    message = "Cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!password.empty()) zip_set_default_password(za.get(), password.c_str());
  const zip_int64_t n = zip_get_num_entries(za.get(), 0);
  int extracted = 0, failed = 0;
  std::vector<char> buf(1 << 16);
  for (zip_int64_t i = 0; i < n; ++i) {
    // Reported before each entry, so four entries give 0, 25, 50 and 75. An empty archive never
    // enters the loop, so n isn't zero in the division.
    if (progress && !progress(static_cast<int>(i * 100 / n))) break;
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    const std::string name = raw ? raw : "";
    // An entry without a readable name arrives here as an empty string and is refused too. The
    // calls to name.back() below rely on that.
    if (!SafeEntryName(name)) {
      ++failed;
      continue;
    }
    // A skipped link isn't counted as failed, so it doesn't make the result false.
    if (IsSymlinkEntry(za.get(), static_cast<zip_uint64_t>(i))) continue;
    const std::string path = folder + "/" + name;
    if (name.back() != '/' && !PlainOrMissing(path)) {
      ++failed;
      continue;
    }
    if (name.back() == '/') {
      platform::makeFolders(path);
      continue;
    }
    // An archive need not list its folders, so the parents are made for each file.
    platform::makeFolders(std::filesystem::path(path).parent_path().string());
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> zf(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0),
                                                        zip_fclose);
    if (!zf) {
      ++failed;
      continue;
    }
    // An error costs only this entry: it is counted and the loop goes on. A negative zip_fread
    // throws before Commit, so a partly read entry isn't committed.
    try {
      AtomicFile out(path);
      zip_int64_t got = 0;
      while ((got = zip_fread(zf.get(), buf.data(), buf.size())) > 0) out.Write(buf.data(), static_cast<std::size_t>(got));
      if (got < 0) throw FileError(zip_file_strerror(zf.get()));
      out.Commit();
      ++extracted;
    } catch (const FileError&) {
      ++failed;
    }
  }
  char text[160];
  std::snprintf(text, sizeof text, "%d files extracted from archive.", extracted);
  message = text;
  // One failed entry makes the result false, but the entries extracted before and after it stay in
  // the folder.
  if (failed > 0) {
    std::snprintf(text, sizeof text, "  -  (%d files not extracted due to ERRORS.)", failed);
    message += text;
    return false;
  }
  return true;
}

namespace {

// Links the two libzip callbacks: the progress callback can't return a verdict, so it leaves it
// here for the cancel callback to read.
struct ZipProgress {
  const ProgressFn* fn;
  bool cancelled = false;
};

int CancelCallback(zip_t*, void* ud) {
  auto* p = static_cast<ZipProgress*>(ud);
  return p->cancelled ? 1 : 0;
}

void ProgressCallback(zip_t*, double done, void* ud) {
  auto* p = static_cast<ZipProgress*>(ud);
  // libzip passes a fraction from 0 to 1, cut to a whole percent: 0.375 is reported as 37.
  if (*p->fn && !(*p->fn)(static_cast<int>(done * 100))) p->cancelled = true;
}

}  // namespace

bool ZipFiles(const std::string& file, const std::string& archive, const std::string& password,
              std::string& message, const ProgressFn& progress) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    message = "Missing input file to unzip. " + file;
    return false;
  }
  if (SameFile(file, archive)) {
    message = "Cannot pack " + file + " into itself";
    return false;
  }
  if (!PlainOrMissing(archive)) {
    message = "Cannot write " + archive + ": not a file";
    return false;
  }
  const auto parent = std::filesystem::path(archive).parent_path();
  if (!parent.empty()) platform::makeFolders(parent.string());
  // Built under a private name beside the archive, so an old archive stays until the new stands.
  std::string tmpl = (parent.empty() ? std::string(".") : parent.string()) + "/.benthora-zip.XXXXXX";
  // mkstemp writes the final name into its argument, so it needs a writable buffer with a
  // terminating zero.
  std::vector<char> tmpName(tmpl.begin(), tmpl.end());
  tmpName.push_back('\0');
  const int fd = ::mkstemp(tmpName.data());
  if (fd < 0) {
    message = "Cannot write in " + parent.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  const std::string temp = tmpName.data();
  // Declared before the archive handles, so it is destroyed after them: they let go of the
  // temporary before it is deleted.
  struct Remover {
    std::string path;
    ~Remover() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } remover{temp};

  int code = 0;
  ZipPtr za(zip_open(temp.c_str(), ZIP_TRUNCATE, &code));
  if (!za) {
    message = OpenError(code);
    return false;
  }
  zip_source_t* src = zip_source_file(za.get(), file.c_str(), 0, -1);
  // Only the file name goes into the archive: "/data/trip/a.dat" is stored as "a.dat".
  const std::string entry = std::filesystem::path(file).filename().string();
  const zip_int64_t idx = src ? zip_file_add(za.get(), entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
  if (idx < 0) {
    // A successful zip_file_add takes over the source, so it may be freed here only because the
    // add failed.
    if (src) zip_source_free(src);
    message = zip_strerror(za.get());
    return false;
  }
  if (!password.empty() &&
      zip_file_set_encryption(za.get(), static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, password.c_str()) != 0) {
    message = zip_strerror(za.get());
    return false;
  }
  ZipProgress state{&progress};
  if (progress) {
    zip_register_progress_callback_with_state(za.get(), 0.01, ProgressCallback, nullptr, &state);
    zip_register_cancel_callback_with_state(za.get(), CancelCallback, nullptr, &state);
  }
  // libzip reads the input and writes the archive only now, which is why the callbacks and their
  // state are set up before. On failure the handle is still valid, so its error text can be read
  // and ZipPtr discards it.
  if (zip_close(za.get()) != 0) {
    message = state.cancelled ? "Add cancelled: no file added" : zip_strerror(za.get());
    return false;
  }
  // A successful zip_close has already freed the handle; without the release ZipPtr would discard
  // it again.
  za.release();
  // Checked before it replaces anything: the archive opens and holds the whole file.
  ZipPtr check(zip_open(temp.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  zip_stat_t zs;
  zip_stat_init(&zs);
  // The size was taken before packing, so an input that changed length in the meantime fails here
  // and the old archive stays.
  if (!check || zip_get_num_entries(check.get(), 0) != 1 || zip_stat_index(check.get(), 0, 0, &zs) != 0 ||
      zs.size != static_cast<zip_uint64_t>(st.st_size)) {
    message = "The new archive " + archive + " could not be verified";
    return false;
  }
  check.reset();
  // Made private by mkstemp (and kept so by the archive library): the archive is for whoever may
  // use its folder.
  ::chmod(temp.c_str(), platform::modeForFileIn(archive));
  if (::rename(temp.c_str(), archive.c_str()) != 0) {
    message = "Cannot write " + archive + ": " + std::strerror(errno);
    return false;
  }
  remover.path.clear();
  message = "1 files added to archive.";
  return true;
}

// Creates only the folder; the file at Path() is left to the caller. If mkdtemp fails, the
// constructor throws and the destructor doesn't run, so there is nothing to clean up.
PrivateTemp::PrivateTemp(const std::string& name) {
  std::string tmpl = TempRoot() + "/benthora-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw FileError("Cannot create a temporary folder in " + TempRoot());
  folder_ = buf.data();
  path_ = folder_ + "/" + name;
}

PrivateTemp::~PrivateTemp() {
  // The error_code overload reports failure without throwing a filesystem error, which would end
  // the program if it left a destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace exchange
