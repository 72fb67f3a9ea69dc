#pragma once
// The chart's NMEA recorder: every tick, the cursor's last position and depth as an RMC and a
// DPT sentence in "BenthoraSim.txt" of the data folder (the file is rewritten on the first tick
// after switching on). Nothing is written before a position is known; the first input/output
// error stops the recorder and is kept for the user.
#include <cstdio>
#include <string>

namespace chart {

class TSimRecorder {
public:
  explicit TSimRecorder(std::string dataFolder);
  ~TSimRecorder();
  TSimRecorder(const TSimRecorder&) = delete;
  TSimRecorder& operator=(const TSimRecorder&) = delete;

  std::string Path() const;
  bool Running() const { return running_; }
  bool FileOpen() const { return file_ != nullptr; }
  // Switches on or off; switching off with the file open closes it and returns the message
  // the user is shown ("<path> closed"), else an empty text.
  std::string Toggle();
  // The last cursor values (NMEA latitude and longitude texts, depth in metres).
  void SetCursor(const std::string& lat, const std::string& lon, const std::string& depth);
  // One timer tick; false when a write failed (the recorder is then off; Error() tells why).
  bool Tick();
  const std::string& Error() const { return error_; }

private:
  void close();
  std::string folder_;
  bool running_ = false;
  std::FILE* file_ = nullptr;
  std::string lat_, lon_, depth_ = "0";
  std::string error_;
};

}  // namespace chart
