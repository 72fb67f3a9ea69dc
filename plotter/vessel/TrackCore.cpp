/*
 * Takes the boat track and the net track through start, recording, save and clear, one cycle per
 * Step call. Step hands each track to stepTrack, which acts on its state: startTrack fills a new
 * record, recordPoint adds the points that pass the distance rule, and saveTrack copies the
 * points, calls the save outlet and moves on to clear. Points, record and saved copy each have a
 * lock of their own, because the window uses them while the track thread works.
 */
#include "plotter/vessel/TrackCore.h"

#include <cmath>
#include <ctime>

#include "Common/geo/uLLFunctions.h"

namespace tracks {

std::vector<TTrackPoint> TTrackPointList::Copy() {
  std::lock_guard<std::mutex> g(m_);
  return {points_.begin(), points_.end()};
}

size_t TTrackPointList::Count() {
  std::lock_guard<std::mutex> g(m_);
  return points_.size();
}

void TNetFix::Set(bool displayOn, double lat, double lon, double depth) {
  std::lock_guard<std::mutex> g(m_);
  on_ = displayOn;
  lat_ = lat, lon_ = lon, depth_ = depth;
}

bool TNetFix::Get(double& lat, double& lon, double& depth) const {
  std::lock_guard<std::mutex> g(m_);
  if (!on_) return false;
  lat = lat_, lon = lon_, depth = depth_;
  return true;
}

bool NetFromLiveData(int netSystem, bool netDisplayOn) {
  return !netDisplayOn && (netSystem == 3 || netSystem == 5 || netSystem == 6);
}

TNetSample ChooseNetSample(int netSystem, bool netDisplayOn, const TNetDataReading& live, const TNetFix& fix) {
  TNetSample s;
  if (NetFromLiveData(netSystem, netDisplayOn)) {
    s.Good = live.Read && !live.PositionInvalid;
    s.Lat = live.Lat, s.Lon = live.Lon, s.Depth = live.Depth;
    return s;
  }
  // Get writes nothing while the display is off, so the sample then stays not good with zero
  // values.
  s.Good = fix.Get(s.Lat, s.Lon, s.Depth);
  return s;
}

// The fraction of a day becomes whole seconds: 25569.5 gives day 25569 and 43200 seconds, so 1
// January 1970 at 12:00:00.
std::string TrackTimeText(double dateTime) {
  // Days since 30/12/1899 to a calendar date and time.
  const double whole = std::floor(dateTime);
  long secs = std::lround((dateTime - whole) * 86400.0);
  long days = long(whole);
  // Rounding can reach a full day: a fraction of 0.999999 is 86399.9 seconds, which rounds to
  // 86400 and must become 00:00:00 of the next day.
  if (secs >= 86400) secs -= 86400, ++days;
  const std::time_t t = std::time_t(days - 25569) * 86400 + secs;  // 25569: 1/1/1970
  std::tm tm{};
  gmtime_r(&t, &tm);
  return uORV_Classes::BootLogTimeStamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                        tm.tm_sec);
}

void TTrackCore::Reset() {
  Boat.State = kIdle;
  Net.State = kIdle;
  Closing = false;
}

TMarkRecord TTrackCore::SavedBoat() const {
  std::lock_guard<std::mutex> g(savedLock_);
  return savedBoat_;
}

TMarkRecord TTrackCore::SavedNet() const {
  std::lock_guard<std::mutex> g(savedLock_);
  return savedNet_;
}

void TTrackCore::Step(const TVesselSample& vessel, const TNetSample& net) {
  const TKind boat{Boat, Net, true, kBoatPoint, kBoatSaveBegins, kBoatCleared, kBoatDropped, kBoatSaved};
  const TKind nett{Net, Boat, false, kNetPoint, kNetSaveBegins, kNetCleared, kNetDropped, kNetSaved};
  // The boat goes first. When both tracks ask for the save in one cycle, the boat saves and moves
  // to clear while the net waits; in the next cycle the boat clears and then the net saves.
  stepTrack(boat, vessel.Good, vessel.Lat, vessel.Lon, vessel.WaterTemperature, vessel.Depth);
  // The net's points carry the water temperature of this cycle's vessel reading.
  const int netState = Net.State.load();
  const bool netGood = net.Good && !((netState == kStart || netState == kRecording) && net.Lat == 0 && net.Lon == 0);
  stepTrack(nett, netGood, net.Lat, net.Lon, vessel.Good ? vessel.WaterTemperature : 0, net.Depth);
}

void TTrackCore::stepTrack(const TKind& k, bool good, double lat, double lon, double temperature, double depth) {
  const int state = k.track.State.load();
  if (state < kStart || state > kClear) return;
  // Start and recording need a position, so a start waits for the first good reading, while save
  // and clear go ahead without one.
  if (!good && state != kSave && state != kClear) return;
  switch (state) {
    case kStart: startTrack(k, lat, lon); break;
    case kRecording: recordPoint(k, lat, lon, temperature, depth); break;
    case kSave:
      if (k.other.State.load() == kClear) return;  // the other track's clear goes first
      saveTrack(k);
      break;
    case kClear:
      k.track.Points.Lock().Clear();
      // The state moves before the code goes out, so the window already finds it cleared when it
      // answers.
      k.track.Move(kClear, kCleared);
      out_.Post(k.codeCleared);
      break;
  }
}

void TTrackCore::startTrack(const TKind& k, double lat, double lon) {
  k.track.Points.Lock().Clear();
  const double now = out_.Now();
  const int plot = SelectedPlot.load();
  k.track.Update([&](TMarkRecord& r) {
    r.Date = now;
    r.Colour = k.boat ? BoatTrackColour.load() : NetTrackColour.load();
    r.Locked = 1;
    // A boat track gets group 1 for now and takes the selected plot in saveTrack; a net track
    // keeps the plot selected at its start.
    r.GroupKey = k.boat ? 1 : (plot > 0 ? plot : 1);
    r.LimitState = 0;
    r.MLType = k.boat ? kBoatType : kNetType;
    r.Desc = (k.boat ? "Boat track " : "Net track ") + TrackTimeText(now);
    r.OnPlotter = 1;
    r.Key = 0;
    r.Lat = r.LastLat = lat;
    r.Lon = r.LastLon = lon;
  });
  // The first point counts at any distance, since the record's last position is the start position
  // itself and the distance may be 0.
  k.track.NextIsFirst = true;
  k.track.JumpCount = 0;
  // A stop that came meanwhile stays: the next cycle takes it.
  k.track.Move(kStart, kRecording);
}

void TTrackCore::recordPoint(const TKind& k, double lat, double lon, double temperature, double depth) {
  // The boat's position is rounded first, so that the distance test, the stored point and the last
  // position use the same values.
  if (k.boat) {
    lat = uLLFunctions::MicroToDegrees(uLLFunctions::DegreesToMicro(lat), false);
    lon = uLLFunctions::MicroToDegrees(uLLFunctions::DegreesToMicro360(true, lon), true);
  }
  const TMarkRecord r = k.track.Record();
  const double d = out_.Distance ? out_.Distance(r.LastLat, r.LastLon, lat, lon)
                                 : uLLFunctions::Distance(r.LastLat, r.LastLon, lat, lon);
  // Far readings add up until a point is recorded. With 50 metres set, 30 is skipped and 80
  // recorded, while 150000 is skipped five times and recorded the sixth.
  if (d > kJumpMetres) ++k.track.JumpCount;
  const bool record =
      k.track.NextIsFirst || (d > double(TrackMetres.load()) && (d < kJumpMetres || k.track.JumpCount > 5));
  if (!record) return;
  if (k.track.JumpCount > 0) out_.Post(kAfterJumps);
  k.track.JumpCount = 0;
  k.track.NextIsFirst = false;
  auto locked = k.track.Points.Lock();
  auto& pts = locked.Points();
  // At 2001 points the oldest goes before the new one is added, so the list never grows past 2001.
  // LimitState only changes from 0 to 1, which keeps another value set by the window.
  if (pts.size() > size_t(kMaxPoints - 1)) {
    k.track.Update([](TMarkRecord& rec) {
      if (rec.LimitState == 0) rec.LimitState = 1;
    });
    locked.DropFront();
    out_.Post(k.codeDropped);
  }
  pts.push_back({lat, lon, int32_t(std::lround(temperature * 10)), int32_t(std::lround(depth)),
                 k.boat ? kBoatType : kNetType});
  k.track.Update([&](TMarkRecord& rec) {
    rec.LastLat = lat;
    rec.LastLon = lon;
  });
  out_.Post(k.codePoint);
}

void TTrackCore::saveTrack(const TKind& k) {
  // The list only changes on this thread, so its count holds until the save has taken it; the
  // window is told before the lock is taken, because its drawing takes that lock.
  const size_t count = k.track.Points.Count();
  const bool announce = !Closing.load() && (!k.boat || count >= 2);
  if (announce && out_.Send) out_.Send(k.codeSaveBegins);
  // The copy lets the database write run without the list's lock, so the window can go on drawing
  // meanwhile.
  std::vector<TTrackPoint> pts;
  {
    auto locked = k.track.Points.Lock();
    pts.assign(locked.Points().begin(), locked.Points().end());
  }
  // A single point makes no line: nothing is stored and the track goes straight on to clear.
  if (pts.size() >= 2) {
    const double now = out_.Now();
    const int plot = SelectedPlot.load();
    const TMarkRecord header = k.track.Update([&](TMarkRecord& r) {
      r.Desc += " - " + TrackTimeText(now);
      r.Lat = pts[0].Lat;
      r.Lon = pts[0].Lon;
      r.Height = pts[0].Depth;
      if (k.boat) r.GroupKey = plot > 0 ? plot : 1;
      return r;
    });
    std::vector<TLineNodeRecord> nodes;
    nodes.reserve(pts.size() - 1);
    // The first point is already the header's position, so nodes start at the second: 3 points
    // give 2 nodes.
    for (size_t i = 1; i < pts.size(); ++i) {
      TLineNodeRecord n;
      n.LNType = pts[i].Type;
      n.Lat = uLLFunctions::DegreesToMicro360(false, pts[i].Lat);
      n.Lon = uLLFunctions::DegreesToMicro360(true, pts[i].Lon);
      n.Depth = pts[i].Depth;
      n.Tmp = pts[i].Temperature;
      nodes.push_back(n);
    }
    int failed = 0;
    std::string error;
    int key = -1;
    try {
      key = out_.Save ? out_.Save(header, nodes, failed, error) : -1;
    } catch (const std::exception& e) {
      // An exception that got out of here would end the track thread's loop, so it becomes key -1
      // with its text.
      key = -1;
      error = e.what();
    }
    if (key == -1 && out_.Error) out_.Error(error.empty() ? "The track could not be saved." : error);
    if (key != -1 && failed > 0 && out_.Error)
      out_.Error(std::to_string(failed) + " point(s) of the track could not be saved: " + error);
    const TMarkRecord saved = k.track.Update([&](TMarkRecord& r) {
      r.Key = key;
      return r;
    });
    {
      std::lock_guard<std::mutex> g(savedLock_);
      (k.boat ? savedBoat_ : savedNet_) = saved;
    }
    if (key != -1 && !Closing.load()) {
      if (out_.PostSaved) out_.PostSaved(k.codeSaved, saved, int(pts.size()));
      else out_.Post(k.codeSaved);
    }
  }
  k.track.Move(kSave, kClear);
}

bool IsInsideLoadedArea(double lat, double lon, double south, double north, double west, double east) {
  try {
    const int32_t la = uLLFunctions::DegreesToMicro(lat);
    const int32_t lo = uLLFunctions::DegreesToMicro360(true, lon);
    const int32_t s = uLLFunctions::DegreesToMicro(south), n = uLLFunctions::DegreesToMicro(north);
    const int32_t w = uLLFunctions::DegreesToMicro360(true, west), e = uLLFunctions::DegreesToMicro360(true, east);
    if (!(la > std::min(s, n) && la < std::max(s, n))) return false;
    // Without a crossing both bounds must hold. With west 350 and east 10 one is enough: 355 and 5
    // are inside, 180 is not.
    if (w < e) return lo > w && lo < e;
    return lo > w || lo < e;  // the window crosses longitude 0
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tracks
