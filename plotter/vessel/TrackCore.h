#pragma once
// The recording of the boat track and the net track, one cycle at a time, over readings and
// outlets that the caller hands in: the track thread runs it every 1500 ms on the live data and
// its own database link; tests run it on readings of their own.
//
// Track states (each track's State): 0 idle, 1 start asked, 2 recording, 3 save asked, 4 clear
// asked, 5 cleared (the window answers the cleared code and sets 0). Both sides change a state
// only by compare-and-swap from the state they expect, so a stop that lands while the thread
// takes the start step is not lost.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Common/database/MarkLineTypes.h"
#include "Common/settings/uORV_Classes.h"

namespace tracks {

enum TrackState : int { kIdle = 0, kStart = 1, kRecording = 2, kSave = 3, kClear = 4, kCleared = 5 };

// Codes the thread reports to the window.
enum Code : int {
  kNetPoint = 2, kNetSaveBegins = 3, kNetCleared = 4, kNetDropped = 5, kNetSaved = 6,
  kBoatPoint = 11, kBoatSaveBegins = 12, kBoatCleared = 13, kBoatDropped = 14, kBoatSaved = 15,
  kAfterJumps = 1001,
};

constexpr int kMaxPoints = 2001;
constexpr double kJumpMetres = 100000;
constexpr int kBoatType = 101, kNetType = 102;

struct TTrackPoint {
  double Lat = 0, Lon = 0;  // degrees, longitude -180..180
  int32_t Temperature = 0;  // tenths of a degree
  int32_t Depth = 0;        // whole metres
  int32_t Type = 0;         // 101 boat, 102 net
};

// A track's points under their own lock. Only the thread adds, drops the front or empties;
// readers copy or draw under the lock.
class TTrackPointList {
public:
  class TLocked {
  public:
    explicit TLocked(TTrackPointList& l) : lock_(l.m_), list_(l) {}
    std::deque<TTrackPoint>& Points() { return list_.points_; }
    // How many points were dropped at the front since the list was last emptied: point i of
    // the list is the (Dropped() + i)-th of the track.
    uint64_t Dropped() const { return list_.dropped_; }
    void DropFront() {
      list_.points_.pop_front();
      ++list_.dropped_;
    }
    void Clear() {
      list_.points_.clear();
      list_.dropped_ = 0;
    }
  private:
    std::unique_lock<std::mutex> lock_;
    TTrackPointList& list_;
  };
  TLocked Lock() { return TLocked(*this); }
  std::vector<TTrackPoint> Copy();
  size_t Count();

private:
  std::mutex m_;
  std::deque<TTrackPoint> points_;
  uint64_t dropped_ = 0;
};

// One live track: its state word, its record and its points. The record's fields change on the
// thread (start, save) and in the window (description and colour from the mark editor, the
// shown flag, the limit state): every access goes through the record lock.
struct TLiveTrack {
  std::atomic<int> State{kIdle};
  TTrackPointList Points;

  TMarkRecord Record() const {
    std::lock_guard<std::mutex> g(recordLock_);
    return record_;
  }
  template <class F>
  auto Update(F&& f) {
    std::lock_guard<std::mutex> g(recordLock_);
    return f(record_);
  }
  // Compare-and-swap of the state; false when it was not `from`.
  bool Move(int from, int to) { return State.compare_exchange_strong(from, to); }

  // The thread's own: the distance and jump rule.
  int JumpCount = 0;
  bool NextIsFirst = false;

private:
  mutable std::mutex recordLock_;
  TMarkRecord record_;
};

// What one cycle reads. A reading that is not good leaves a recording track unchanged.
struct TVesselSample {
  bool Good = false;  // block readable and a position that is not 0/0
  double Lat = 0, Lon = 0;
  double WaterTemperature = 0;
  double Depth = 0;  // metres
};
struct TNetSample {
  bool Good = false;
  double Lat = 0, Lon = 0;
  double Depth = 0;  // metres
};

// The net position as the net display computes it each frame: written by the window, read by
// the track thread, always the three values of one frame.
class TNetFix {
public:
  void Set(bool displayOn, double lat, double lon, double depth);
  // False while the net display is off.
  bool Get(double& lat, double& lon, double& depth) const;
private:
  mutable std::mutex m_;
  bool on_ = false;
  double lat_ = 0, lon_ = 0, depth_ = 0;
};

// Where the net reading comes from: systems 3, 5 and 6 report the net's position through the
// live data while the net display is off; otherwise the net display's fix, only while it is on.
struct TNetDataReading {
  bool Read = false;          // the live-data call succeeded
  bool PositionInvalid = true;
  double Lat = 0, Lon = 0, Depth = 0;
};
bool NetFromLiveData(int netSystem, bool netDisplayOn);
TNetSample ChooseNetSample(int netSystem, bool netDisplayOn, const TNetDataReading& live, const TNetFix& fix);

// The save of a finished track: the header and its points in one transaction. Returns the new
// key or -1; failedPoints counts points that could not be written (the rest are).
using TSaveTrack = std::function<int(const TMarkRecord& header, const std::vector<TLineNodeRecord>& nodes,
                                     int& failedPoints, std::string& error)>;

struct TTrackOutlets {
  std::function<void(int code)> Post;  // queued to the window
  std::function<void(int code)> Send;  // to the window, returns once it was handled
  TSaveTrack Save;
  // An error for the user (failed header, failed points); the window shows it.
  std::function<void(const std::string& text)> Error;
  std::function<double()> Now;  // days since 30/12/1899
  // Metres between two positions; the geodesic distance when not set.
  std::function<double(double lat1, double lon1, double lat2, double lon2)> Distance;
  // The saved code (Post when not set) (15 or 6) with the record as it was saved (its key) and its point count.
  std::function<void(int code, const TMarkRecord& saved, int points)> PostSaved;
};

// "dd-mmm-yy HH:NN:SS" of a date-time in days since 30/12/1899.
std::string TrackTimeText(double dateTime);

class TTrackCore {
public:
  explicit TTrackCore(TTrackOutlets outlets) : out_(std::move(outlets)) {}

  TLiveTrack Boat, Net;
  // Settings the window keeps current.
  std::atomic<int> TrackMetres{50};
  std::atomic<int32_t> BoatTrackColour{255};
  std::atomic<int32_t> NetTrackColour{0xFF0000};
  std::atomic<int> SelectedPlot{-2};  // the plot box: > 0 one plot
  std::atomic<bool> Closing{false};

  // Both states 0, not closing.
  void Reset();
  // One cycle. `vessel` and `net` are this cycle's readings (made only when a track is active).
  void Step(const TVesselSample& vessel, const TNetSample& net);
  bool AnyActive() const { return Boat.State.load() != kIdle || Net.State.load() != kIdle; }

  // The records as they were last saved, with their keys.
  TMarkRecord SavedBoat() const;
  TMarkRecord SavedNet() const;

private:
  struct TKind {
    TLiveTrack& track;
    TLiveTrack& other;
    bool boat;
    int codePoint, codeSaveBegins, codeCleared, codeDropped, codeSaved;
  };
  void stepTrack(const TKind& k, bool good, double lat, double lon, double temperature, double depth);
  void startTrack(const TKind& k, double lat, double lon);
  void recordPoint(const TKind& k, double lat, double lon, double temperature, double depth);
  void saveTrack(const TKind& k);

  TTrackOutlets out_;
  mutable std::mutex savedLock_;
  TMarkRecord savedBoat_, savedNet_;
};

// Inside the loaded window (bounds exclusive); a window whose east bound is below its west bound
// crosses longitude 0 in the 0..360 count and holds what lies east of west or west of east.
bool IsInsideLoadedArea(double lat, double lon, double south, double north, double west, double east);

}  // namespace tracks
