// The real track thread at a 1 ms interval on a database of its own, fed by a writer of the
// live-data block, while three readers copy the point lists and this thread plays the window:
// draws, starts, stops and saves both tracks at random. Nothing may deadlock, every stop must
// end idle, no list may pass 2001 points and every saved track must hold exactly its points.
// BENTHORA_TRACK_STRESS_SECONDS sets the length (default 60).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/livedata/ShipDataX.h"
#include "platform/firebird/FirebirdServices.h"
#include "plotter/vessel/TrackLines.h"
#include "support/FirebirdTestSupport.h"

using namespace tracks;
using namespace std::chrono_literals;

namespace {

// The window's message queue: events from the thread, handled on this (the test's) thread.
struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<TTrackLines::TEvent, std::function<void()>>> items;
  void push(const TTrackLines::TEvent& e, std::function<void()> handled) {
    std::lock_guard<std::mutex> g(m);
    items.emplace_back(e, std::move(handled));
    cv.notify_all();
  }
  bool pop(std::pair<TTrackLines::TEvent, std::function<void()>>& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> g(m);
    if (!cv.wait_for(g, wait, [&] { return !items.empty(); })) return false;
    out = std::move(items.front());
    items.pop_front();
    return true;
  }
};

int64_t scalar(TB3DDataModule& dm, const std::string& sql) {
  benthora::fb::Transaction tr(dm.Bathydatabase);
  tr.Start();
  benthora::fb::Query q(tr);
  q.SetSQL(sql);
  q.Execute();
  const int64_t v = q.Eof() ? -1 : q.AsInteger(0);
  q.Close();
  tr.Commit();
  return v;
}

}  // namespace

TEST(TrackStress, StartsStopsAndSavesAtRandomAgainstTheRunningThread) {
  benthora::testing::TempFolder tmp;
  const std::string ns = "trk" + std::to_string(::getpid());
  ::setenv("BENTHORA3D_SHM_NAMESPACE", ns.c_str(), 1);
  const std::string db = tmp.File("tracks.fdb");
  TB3DDataModule::CreateDatabase(db);
  benthora::fb::Services(db).SetForcedWrites(false);
  TB3DDataModule check;
  check.SetDatabaseName(db);
  check.Connect();

  int seconds = 60;
  if (const char* s = std::getenv("BENTHORA_TRACK_STRESS_SECONDS")) seconds = std::max(1, std::atoi(s));

  TShipData block;
  ASSERT_TRUE(block.CreateVesselData());
  std::atomic<bool> stop{false};
  Queue queue;
  std::mutex errorLock;
  std::vector<std::string> errors;
  auto thread = std::make_unique<TTrackLines>(
      db, [&](const TTrackLines::TEvent& e, std::function<void()> h) { queue.push(e, std::move(h)); },
      [&](const std::string& text) {
        std::lock_guard<std::mutex> g(errorLock);
        errors.push_back(text);
      });
  thread->IntervalMs = 1;
  thread->NetSystem = 1;
  thread->NetDisplayOn = true;
  thread->Core().TrackMetres = 10;
  thread->Start();

  // The hub: a new fix every millisecond, moving about 64 m east; the net display's fix too.
  std::thread writer([&] {
    TShipData w;
    int i = 0;
    while (!stop.load()) {
      ++i;
      w.SetDateAndTime(13, 12, 2026, 12, (i / 60) % 60, i % 60);
      w.WritePosition(55.0, 5.0 + (i % 100000) * 0.001 - 50);
      thread->NetFix.Set(true, 54.99, 4.99 + (i % 100000) * 0.001 - 50, 80 + i % 7);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::atomic<size_t> largest{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        TLiveTrack& t = r % 2 ? thread->Core().Net : thread->Core().Boat;
        const size_t n = t.Points.Copy().size();
        size_t seen = largest.load();
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {}
        std::this_thread::yield();
      }
    });

  // This thread: the window.
  std::mt19937 rng(20261213);
  int saves = 0, stops = 0, cleared = 0, wrongCounts = 0;
  size_t drawn = 0;
  auto handle = [&](std::chrono::milliseconds wait) {
    std::pair<TTrackLines::TEvent, std::function<void()>> item;
    if (!queue.pop(item, wait)) return false;
    const TTrackLines::TEvent& e = item.first;
    switch (e.Code) {
      case kBoatCleared: cleared += thread->Core().Boat.Move(kCleared, kIdle) ? 1 : 0; break;
      case kNetCleared: cleared += thread->Core().Net.Move(kCleared, kIdle) ? 1 : 0; break;
      case kBoatSaved:
      case kNetSaved:
        ++saves;
        if (scalar(check, "select count(*) from linenodes where lnfkey = " + std::to_string(e.Saved.Key)) !=
                e.SavedPoints - 1 ||
            scalar(check, "select count(*) from markline where mlkey = " + std::to_string(e.Saved.Key)) != 1)
          ++wrongCounts;
        break;
      case kBoatPoint:
      case kNetPoint: {  // draw: copy under the list lock as the window does
        auto locked = (e.Code == kBoatPoint ? thread->Core().Boat : thread->Core().Net).Points.Lock();
        drawn += locked.Points().size();
        break;
      }
    }
    if (item.second) item.second();
    return true;
  };
  // First one boat track to its limit, so that the random part starts with drops going on.
  thread->Core().Boat.Move(kIdle, kStart);
  const auto full = std::chrono::steady_clock::now() + 60s;
  while (largest.load() < size_t(kMaxPoints) && std::chrono::steady_clock::now() < full) handle(10ms);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    while (handle(0ms)) {}
    TLiveTrack& t = rng() % 2 ? thread->Core().Boat : thread->Core().Net;
    switch (rng() % 4) {
      case 0: t.Move(kIdle, kStart); break;
      case 1:
        if (t.Move(kRecording, kSave) || t.Move(kStart, kSave)) ++stops;
        break;
      case 2:
        if (t.Move(kRecording, kClear) || t.Move(kStart, kClear)) ++stops;
        break;
      default: break;
    }
    // Now and then let a track grow long enough to reach the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 50 == 0 ? 1000 : rng() % 20));
  }
  // A close while both record: both stopped, both cleared, then the loop ends.
  thread->Core().Boat.Move(kIdle, kStart);
  thread->Core().Net.Move(kIdle, kStart);
  thread->SetClosing(true);
  for (TLiveTrack* t : {&thread->Core().Boat, &thread->Core().Net})
    if (t->Move(kRecording, kSave) || t->Move(kStart, kSave)) ++stops;
  const auto closeBy = std::chrono::steady_clock::now() + 60s;
  while ((thread->Core().Boat.State.load() != kIdle || thread->Core().Net.State.load() != kIdle) &&
         std::chrono::steady_clock::now() < closeBy)
    handle(10ms);
  EXPECT_EQ(thread->Core().Boat.State.load(), kIdle) << "no deadlock: the boat track is cleared";
  EXPECT_EQ(thread->Core().Net.State.load(), kIdle);
  thread->Terminate();
  const auto joinBy = std::chrono::steady_clock::now() + 30s;
  while (thread->Running() && std::chrono::steady_clock::now() < joinBy) handle(10ms);
  EXPECT_FALSE(thread->Running());
  stop = true;
  writer.join();
  for (auto& r : readers) r.join();
  thread.reset();

  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(cleared, stops) << "every stop ends in state 0";
  EXPECT_GT(saves, 0);
  EXPECT_EQ(wrongCounts, 0);
  EXPECT_LE(largest.load(), size_t(kMaxPoints));
  EXPECT_EQ(largest.load(), size_t(kMaxPoints)) << "a track reached the limit";
  EXPECT_GT(drawn, 0u);
  ::unsetenv("BENTHORA3D_SHM_NAMESPACE");
}
