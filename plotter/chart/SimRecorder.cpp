/*
 * Writes the cursor's last position and depth to a text file on each tick while switched on.
 * Toggle changes only the running state and closes an open file; Tick opens the file when first
 * needed.
 */
#include "plotter/chart/SimRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plotter/chart/ChartModel.h"
#include "platform/system/Files.h"

namespace chart {

TSimRecorder::TSimRecorder(std::string dataFolder) : folder_(std::move(dataFolder)) {}
TSimRecorder::~TSimRecorder() { close(); }

std::string TSimRecorder::Path() const { return folder_ + "/BenthoraSim.txt"; }

void TSimRecorder::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::string TSimRecorder::Toggle() {
  running_ = !running_;
  if (running_ || !file_) return {};
  close();
  return Path() + " closed";
}

void TSimRecorder::SetCursor(const std::string& lat, const std::string& lon, const std::string& depth) {
  lat_ = lat;
  lon_ = lon;
  depth_ = depth;
}

bool TSimRecorder::Tick() {
  if (!running_) return true;
  if (lat_.empty() || lon_.empty()) return true;  // no position yet: a line without one is useless
  // The error text is built before close, which could change errno.
  auto fail = [&](const char* what) {
    error_ = std::string(what) + " " + Path() + ": " + std::strerror(errno);
    close();
    running_ = false;
    return false;
  };
  if (!file_) {
    const int fd = platform::openFileIn(Path(), O_WRONLY | O_TRUNC);
    file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file_) {
      // fdopen takes over the descriptor only when it succeeds, so after a failure it is closed
      // here.
      if (fd >= 0) ::close(fd);
      return fail("Cannot create");
    }
  }
  const std::string lines = SimSentences(lat_, lon_, depth_);
  // The flush hands each tick's lines to the system at once and brings a write error out on the
  // same tick.
  if (std::fwrite(lines.data(), 1, lines.size(), file_) != lines.size() || std::fflush(file_) != 0)
    return fail("Cannot write");
  return true;
}

}  // namespace chart
