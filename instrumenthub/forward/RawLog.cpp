/*
 * Keeps two text logs in one folder. TRawLog takes received lines, lets them through by its
 * settings, buffers them and writes them in batches to a file named after the local day. For the
 * distance choices NewPosition opens a short time window and WriteRawLog keeps only the lines that
 * fall inside it. MissedDataLog holds no state and opens and closes its file for each line.
 */
#include "instrumenthub/forward/RawLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Common/geo/uLLFunctions.h"
#include "platform/system/Files.h"

namespace hubforward {

namespace {

double SystemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::tm LocalDate(double t) {
  const std::time_t s = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

// Appended to by every user of the group: made with the data folder's bits.
std::FILE* OpenForAppend(const std::string& path) {
  const int fd = platform::openFileIn(path, O_WRONLY | O_APPEND);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "ab");
  if (!f) ::close(fd);
  return f;
}

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Indexed by the interval choice itself, so choice 3 means 20 m. Entry 0 only fills the place of
// the choice that has no distance.
constexpr double kDistances[] = {0, 2, 10, 20, 50, 100};
constexpr double kSeconds[] = {5, 10, 30, 60};
constexpr double kGrace = 3;

}  // namespace

std::string KeelbyFolder(const std::string& dataFolder) { return dataFolder + "/Keelby"; }

TRawLog::TRawLog(std::string dataFolder) : folder_(std::move(dataFolder)), now_(SystemNow) {}

TRawLog::~TRawLog() { Close(); }

void TRawLog::Flush() {
  if (!file_) return;
  for (const std::string& l : buffer_) {
    std::fwrite(l.data(), 1, l.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
  }
  std::fflush(file_);
  buffer_.clear();
}

void TRawLog::Close() {
  if (!file_) return;
  Flush();
  std::fclose(file_);
  file_ = nullptr;
}

// The distance runs from the position that last opened a window, not from the previous fix, so
// slow movement adds up. A window opened at second 100 takes lines until 103; the first line after
// 106 clears logging_, and only then can a position open another.
void TRawLog::NewPosition(double latitude, double longitude) {
  if (!settings_.enabled || logging_ || settings_.interval < 1 || settings_.interval > 5) return;
  if (uLLFunctions::Distance(lastLat_, lastLon_, latitude, longitude) <= kDistances[settings_.interval]) return;
  logging_ = true;
  lastLat_ = latitude;
  lastLon_ = longitude;
  windowEnd_ = now_() + kGrace;
}

void TRawLog::WriteRawLog(const std::string& line) {
  if (!settings_.enabled || line.empty()) return;
  const double now = now_();
  if (settings_.stopOnDate) {
    const std::tm t = LocalDate(now);
    // Year, month and day are packed into one number so that its order is calendar order. The stop
    // day itself is already too late: the file is closed and the line dropped.
    const int today = (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
    const int stop = settings_.stopYear * 10000 + settings_.stopMonth * 100 + settings_.stopDay;
    if (today >= stop) {
      Close();
      return;
    }
  }
  bool log = true;
  const int choice = settings_.interval;
  if (choice >= 1 && choice <= 5) {
    if (logging_ && now > windowEnd_ + kGrace) logging_ = false;
    log = logging_ && now <= windowEnd_;
  } else if (choice >= 6 && choice <= 9) {
    logging_ = true;
    if (now > windowEnd_ + kGrace) {
      windowEnd_ = now + kSeconds[choice - 6];
      log = false;
    } else {
      log = now <= windowEnd_;
    }
  }
  if (!log) return;
  if (!file_) {
    const std::string folder = KeelbyFolder(folder_);
    if (!platform::makeFolders(folder)) throw std::runtime_error("B Cannot create data\\Keelby directory");
    const std::tm t = LocalDate(now);
    char name[16];
    // The day is taken when the file is opened, so a log left open past midnight goes on in the
    // same file.
    std::snprintf(name, sizeof name, "%02d%02d%04d.txt", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    const std::string path = folder + "/" + name;
    file_ = OpenForAppend(path);
    if (!file_) throw std::runtime_error("Cannot open the NMEA log " + path + ": " + std::strerror(errno));
    name_ = path;
  }
  std::string clean;
  clean.reserve(line.size());
  for (char c : line)
    if (c != '\r' && c != '\n') clean.push_back(c);
  if (!clean.empty()) buffer_.push_back(std::move(clean));
  // The eleventh buffered line triggers the write; up to ten wait in memory until then or until
  // Close.
  if (buffer_.size() > kFlushAbove) Flush();
}

void MissedDataLog(const std::string& dataFolder, const std::string& line) {
  if (Trimmed(line).empty()) return;
  const std::string folder = KeelbyFolder(dataFolder);
  if (!platform::makeFolders(folder)) return;
  std::FILE* f = OpenForAppend(folder + "/MissedDataLog.txt");
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fwrite("\r\n", 1, 2, f);
  std::fclose(f);
}

}  // namespace hubforward
