/*
 * Runs the recording core on a thread of its own and connects it to the live data, the database
 * and the window. Each cycle builds a vessel and a net sample and passes them to the core's Step,
 * whose results come back through the outlets set in the constructor. The live-data link and the
 * database module are created, used and destroyed on the thread, while the window's side only
 * starts, ends and joins it.
 */
#include "plotter/vessel/TrackLines.h"

#include <chrono>

#include "Common/database/DbSvcDM.h"
#include "Common/livedata/ShipDataX.h"

namespace tracks {

TTrackLines::TTrackLines(std::string databaseName, TDeliver deliver, TError error)
    : databaseName_(std::move(databaseName)), deliver_(std::move(deliver)), error_(std::move(error)) {
  TTrackOutlets o;
  o.Post = [this](int code) { deliver_(TEvent{code, {}, 0}, {}); };
  o.PostSaved = [this](int code, const TMarkRecord& saved, int points) { deliver_(TEvent{code, saved, points}, {}); };
  o.Send = [this](int code) { sendAndWait(code); };
  o.Error = error_;
  o.Save = [this](const TMarkRecord& h, const std::vector<TLineNodeRecord>& n, int& failed, std::string& error) {
    return save(h, n, failed, error);
  };
  o.Now = [] { return TShipData::Now(); };
  core_ = std::make_unique<TTrackCore>(std::move(o));
}

TTrackLines::~TTrackLines() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TTrackLines::Start() {
  // The thread is joined only in the destructor and stays joinable after its loop has ended, so
  // the loop runs at most once per object.
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void TTrackLines::Terminate() {
  {
    // Without this lock the flag could change between the loop's check and its sleep, and the
    // wake-up would be lost for a whole interval.
    std::lock_guard<std::mutex> g(waitLock_);
    terminated_ = true;
  }
  wake_.notify_all();
}

// Waits until the window has handled the code, or until the loop is told to end (a window that
// closes no longer answers).
void TTrackLines::sendAndWait(int code) {
  struct TDone {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared with the handler, because the window may call it after this wait has given up.
  // Terminate does not signal this condition, so the wait looks at the flag every 50 ms.
  auto d = std::make_shared<TDone>();
  deliver_(TEvent{code, {}, 0}, [d] {
    std::lock_guard<std::mutex> g(d->m);
    d->done = true;
    d->cv.notify_all();
  });
  std::unique_lock<std::mutex> g(d->m);
  while (!d->done && !terminated_.load()) d->cv.wait_for(g, std::chrono::milliseconds(50));
}

void TTrackLines::run() {
  try {
    ship_ = std::make_unique<TShipData>();
    while (!terminated_.load()) {
      cycle();
      std::unique_lock<std::mutex> g(waitLock_);
      wake_.wait_for(g, std::chrono::milliseconds(IntervalMs.load()), [this] { return terminated_.load(); });
    }
  } catch (const std::exception& e) {
    if (error_) error_(std::string("Error in Trackloop. Error=") + e.what());
  } catch (...) {
    if (error_) error_("Error in Trackloop. Error=unknown");
  }
  dm_.reset();  // the thread's own attachment ends on the thread
  ship_.reset();
  running_ = false;
}

void TTrackLines::cycle() {
  TTrackCore& core = *core_;
  TVesselSample vessel;
  TNetSample net;
  if (core.AnyActive()) {
    // A fresh reading every cycle: an unreadable block gives none, never the last one.
    TVesselReading r;
    if (ship_->ReadVesselRecord(r) && r.Latitude != 0 && r.Longitude != 0) {
      vessel.Good = true;
      vessel.Lat = r.Latitude, vessel.Lon = r.Longitude;
      vessel.WaterTemperature = r.WaterTemperature;
      vessel.Depth = r.Depth;
    }
    if (core.Net.State.load() != kIdle) {
      // Both settings are read once, so the choice to read live data and ChooseNetSample below
      // work from the same values.
      const int system = NetSystem.load();
      const bool display = NetDisplayOn.load();
      TNetDataReading live;
      if (NetFromLiveData(system, display)) {
        TNetRecord rec;
        double mean = 0;
        bool invalid = true, noDepth = false;
        live.Read = ship_->ReadNetData(false, rec, mean, invalid, noDepth);
        live.PositionInvalid = invalid;
        live.Lat = rec.NetLatitude, live.Lon = rec.NetLongitude, live.Depth = rec.Depth;
      }
      net = ChooseNetSample(system, display, live, NetFix);
    }
  }
  // A start asked after the check above meets samples that are not good and simply waits for the
  // next cycle.
  core.Step(vessel, net);
}

int TTrackLines::save(const TMarkRecord& header, const std::vector<TLineNodeRecord>& nodes, int& failed,
                      std::string& error) {
  if (!dm_) {
    dm_ = std::make_unique<TB3DDataModule>();
    dm_->SetDatabaseName(databaseName_);
    dm_->OnMessage = [](const std::string&) {};  // reported by the caller, never a window here
  }
  const int key = dm_->InsertTrack(header, nodes, failed);
  // Taken after a success too, since the caller adds this text to its report of points that
  // failed.
  error = dm_->LastError();
  return key;
}

}  // namespace tracks
