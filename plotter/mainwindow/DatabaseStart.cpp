#include "plotter/mainwindow/DatabaseStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "platform/system/Files.h"

namespace dbstart {

namespace fs = std::filesystem;

namespace {

std::string folderOf(const std::string& path) {
  const std::string f = fs::path(path).parent_path().string();
  return f.empty() ? "." : f;
}

bool copyBytes(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buf + done, size_t(n - done));
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

void EnsureTemplate(const std::string& databasePath) {
  try {
    TB3DDataModule::EnsureTemplateDatabase(folderOf(databasePath));
  } catch (const std::exception&) {
    // The copy reports what is wrong.
  }
}

bool CopyTemplate(const std::string& databasePath, std::string& error) {
  const std::string folder = folderOf(databasePath);
  const std::string source = folder + "/" + TB3DDataModule::TemplateFileName;
  std::error_code ec;
  if (fs::exists(databasePath, ec)) return true;  // never replaced
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = "cannot open the template " + source + ": " + std::strerror(errno);
    return false;
  }
  std::string tmp = folder + "/.benthora-db-XXXXXX";
  const int out = ::mkstemp(tmp.data());
  if (out < 0) {
    error = "cannot create a file in " + folder + ": " + std::strerror(errno);
    ::close(in);
    return false;
  }
  bool ok = copyBytes(in, out) && platform::giveFolderMode(out, databasePath) && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // link() refuses an existing target, so a database made meanwhile by another program stays.
  if (ok && ::link(tmp.c_str(), databasePath.c_str()) != 0) {
    ok = errno == EEXIST;
    if (!ok) error = "cannot create " + databasePath + ": " + std::strerror(errno);
  } else if (!ok) {
    error = "cannot copy the template to " + databasePath;
  }
  ::unlink(tmp.c_str());
  return ok;
}

void EnsureDefaultPalette(const std::string& dataPath) {
  const fs::path file = fs::path(dataPath) / "BenthoraPalettes" / "pal0.cpt";
  std::error_code ec;
  if (fs::exists(file, ec)) return;  // the installed palette wins
  platform::makeFolders(file.parent_path().string());
  // The bands of the installed pal0.cpt, for a data folder moved without its palettes: deep
  // water dark blue, through blue and cyan, to green and sand in the shallows.
  static const char kBands[] =
      "0 10 20 90 1 20 40 140\n"
      "1 20 40 140 2 25 80 190\n"
      "2 25 80 190 3 30 130 210\n"
      "3 30 130 210 4 40 180 200\n"
      "4 40 180 200 5 70 200 140\n"
      "5 70 200 140 6 150 210 110\n"
      "6 150 210 110 7 225 215 140\n"
      "7 225 215 140 8 245 235 180\n";
  std::string tmp = file.parent_path().string() + "/.pal0-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return;  // the palette's own load reports the missing file
  const ssize_t want = ssize_t(sizeof kBands - 1);
  bool ok = ::write(fd, kBands, size_t(want)) == want && platform::giveFolderMode(fd, file.string());
  ok = ::close(fd) == 0 && ok;
  if (ok) fs::rename(tmp, file, ec);
  if (!ok || ec) fs::remove(tmp, ec);
}

}  // namespace dbstart
