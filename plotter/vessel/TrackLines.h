#pragma once
// TTrackLines: the track thread. Every interval (1500 ms) it reads the live data through a link
// of its own and runs one recording cycle; finished tracks go into the database through a data
// module of its own (one attachment per thread). Codes reach the window through the outlets the
// window hands in; nothing here opens a window.
//
// The window owns the object: Terminate() ends the loop at once (the wait between cycles is
// interrupted), the destructor joins the thread, so nothing of it is touched after it ended.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plotter/vessel/TrackCore.h"

class TShipData;
class TB3DDataModule;

namespace tracks {

class TTrackLines {
public:
  // What the thread reports: a code, and with the saved codes the record as saved (by value,
  // so a later save never changes what the window takes over) and its point count.
  struct TEvent {
    int Code = 0;
    TMarkRecord Saved;
    int SavedPoints = 0;
  };
  // Hands an event to the window's thread; `handled` (when set) is to be called there once the
  // window has dealt with it.
  using TDeliver = std::function<void(const TEvent& event, std::function<void()> handled)>;
  // An error for the user, shown by the window.
  using TError = std::function<void(const std::string& text)>;
  TTrackLines(std::string databaseName, TDeliver deliver, TError error);
  ~TTrackLines();
  TTrackLines(const TTrackLines&) = delete;
  TTrackLines& operator=(const TTrackLines&) = delete;

  TTrackCore& Core() { return *core_; }
  void Start();
  void Terminate();
  void SetClosing(bool closing) { core_->Closing = closing; }
  // True while the loop runs (false again after an error ended it).
  bool Running() const { return running_.load(); }
  bool Started() const { return thread_.joinable(); }

  std::atomic<int> IntervalMs{1500};
  // Where the net track's reading comes from (the net settings and the net display).
  std::atomic<int> NetSystem{0};
  std::atomic<bool> NetDisplayOn{false};
  TNetFix NetFix;

private:
  void run();
  void cycle();
  int save(const TMarkRecord& header, const std::vector<TLineNodeRecord>& nodes, int& failed, std::string& error);

  void sendAndWait(int code);

  std::string databaseName_;
  TDeliver deliver_;
  TError error_;
  std::unique_ptr<TTrackCore> core_;
  std::unique_ptr<TShipData> ship_;
  std::unique_ptr<TB3DDataModule> dm_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> terminated_{false};
  std::mutex waitLock_;
  std::condition_variable wake_;
};

}  // namespace tracks
