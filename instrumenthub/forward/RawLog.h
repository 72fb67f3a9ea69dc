#pragma once
// The raw NMEA log that the simulation can play back, thinned by distance or time, and the log
// of sentences no handler took. Plain C++ on the hub's main thread.
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hubforward {

struct TRawLogSettings {
  bool enabled = false;  // "Record NMEA log"
  int interval = 0;      // 0 every line, 1..5 every 2/10/20/50/100 m, 6..9 every 5/10/30/60 s
  bool stopOnDate = false;
  int stopYear = 0, stopMonth = 0, stopDay = 0;  // the date part of the stop date
};

class TRawLog {
 public:
  static constexpr size_t kFlushAbove = 10;
  // Seconds since 1970 with fractions; the file name and the stop date use the local date.
  using Clock = std::function<double()>;

  explicit TRawLog(std::string dataFolder);
  ~TRawLog();
  TRawLog(const TRawLog&) = delete;
  TRawLog& operator=(const TRawLog&) = delete;

  void SetSettings(const TRawLogSettings& s) { settings_ = s; }
  const TRawLogSettings& Settings() const { return settings_; }
  void SetClock(Clock now) { now_ = std::move(now); }

  // One received line. Throws std::runtime_error when the log folder cannot be made.
  void WriteRawLog(const std::string& line);
  // The position handler's trigger for the distance choices: a new accepted position.
  void NewPosition(double latitude, double longitude);
  // Writes what is buffered and closes the file (also at destruction: no line is lost).
  void Close();

  bool Open() const { return file_ != nullptr; }
  const std::string& FileName() const { return name_; }
  size_t Buffered() const { return buffer_.size(); }
  bool Logging() const { return logging_; }

 private:
  void Flush();
  std::string folder_;
  TRawLogSettings settings_;
  Clock now_;
  std::FILE* file_ = nullptr;
  std::string name_;
  std::vector<std::string> buffer_;
  bool logging_ = false;
  double windowEnd_ = 0;
  double lastLat_ = 0, lastLon_ = 0;
};

// Appends the line as it came, then a line end, to "MissedDataLog.txt" of the log folder.
// Every error is swallowed: the log is a diagnostic, never a reason to stop a sentence.
void MissedDataLog(const std::string& dataFolder, const std::string& line);

// The folder of both logs: the data folder's "Keelby".
std::string KeelbyFolder(const std::string& dataFolder);

}  // namespace hubforward
