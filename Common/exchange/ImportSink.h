#pragma once
// What every exchange reader needs of the import window that runs it: where points and cells go,
// where messages and progress go, and the run's counters. Quaymaster's and Gridwright's import
// windows implement these; tests use small fakes.
#include <cstdint>
#include <optional>
#include <string>

namespace exchange {

struct GeoPoint {
  double lat = 0;
  double lon = 0;
};

// The counters a run shows in its summary; readers add to them.
struct ImportCounters {
  std::int32_t recordsRead = 0;
  std::int32_t skipped = 0;  // points folded into a cell or rejected; never shown
  std::int32_t depthAdded = 0;
  std::int32_t hardnessAdded = 0;
  std::int32_t roughnessAdded = 0;
  std::optional<GeoPoint> first;
  std::optional<GeoPoint> last;
};

// Points to be averaged per cell (text formats and area files), and single cells written as they
// are (trip files).
class IPointSink {
 public:
  virtual ~IPointSink() = default;
  // The next point starts a new pending cell (the start-new mark).
  virtual void StartNewDepthCell() = 0;
  virtual void AddDepthPoint(double lat, double lon, float depth) = 0;
  // Hands the pending depth cell to the list under the end rule and writes the list.
  virtual void FinishDepth() = 0;

  virtual void StartNewRHCell() {}
  virtual void AddRHPoint(double /*lat*/, double /*lon*/, float /*roughness*/, float /*hardness*/) {}
  virtual void FinishRH() {}

  // One cell within the current block (the coder's tables), written directly.
  virtual void WriteDepthPoint(std::int32_t /*cell*/, std::int32_t /*count*/, float /*depth*/) {}
  virtual void WriteRHPoint(std::int32_t /*cell*/, std::int16_t /*roughness*/,
                            std::int16_t /*hardness*/, int /*utype*/, int /*umode*/) {}
};

// Messages, questions, progress and the stop flag of the window.
class IImportHost {
 public:
  virtual ~IImportHost() = default;
  enum class Kind { Format, Warning, Information, Error };
  virtual void Show(Kind kind, const std::string& text) = 0;
  // A question with a yes/OK and a no/Cancel answer; true for yes.
  virtual bool Ask(const std::string& /*text*/) { return false; }
  virtual void Beep() {}
  virtual void SetInfo(const std::string& /*text*/) {}
  virtual void SetProgressMax(std::int64_t /*max*/) {}
  virtual void SetProgress(std::int64_t /*position*/) {}
  virtual bool StopRequested() { return false; }
  // A point where the window may process pending events (and commit, when told).
  virtual void Yield(bool /*commit*/) {}
};

// The format message of the text readers, in a box titled "GridWright".
inline constexpr const char* kFormatMessage =
    "The format of this file does not match the data type you have selected";

// A position a cell code can stand for (codes outside the coder's domain give none).
bool ValidPosition(double lat, double lon);

// A depth in metres as the database stores it: times the depth scale, rounded half to even.
// Empty when it is 32700 or more (not written) or below the smallest 16-bit value.
std::optional<std::int16_t> StoredDepth(float metres, int depthScale);

}  // namespace exchange
