/*
 * Feeds the lines of an NMEA file one at a time to the caller's hooks, as a playback under the
 * user's control or as a preset that starts over at its end. Both share one open file and the same
 * line, loop and pause state, so a preset displaces a paused playback. Each play blocks its caller
 * until it ends; event handlers that run inside the Wait hook change the flags, which the loops
 * look at between lines. A pause leaves the file open at its position, and Continue reads on from
 * there.
 */
#include "instrumenthub/sim/SimPlayer.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace SimPlayer {

namespace {

const char* const kCrLf = "\r\n";

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A whole number, or nothing.
std::optional<int> ReadInt(const std::string& text) {
  const std::string t = Trim(text);
  int v = 0;
  // The whole text has to be the number: " 300 " gives 300, while "300ms", "+5" and a value too
  // large for an int give nothing.
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

int RouteSelector(int choice, const std::string& line, const std::string& talker) {
  enum Kind { GP, SD, Rough, Other };
  Kind kind = Other;
  // GP and SD are tested before the talker, so a talker of "GP" changes nothing. Under choice 1 a
  // "$SDDBT" line gets 2; under choice 5 it also gets 2, and a line of the roughness talker gets
  // 1.
  if (StartsWith(line, "$GP")) kind = GP;
  else if (StartsWith(line, "$SD")) kind = SD;
  else if (!talker.empty() && StartsWith(line, "$" + talker)) kind = Rough;
  static const int table[7][4] = {
      {0, 0, 0, 0}, {1, 2, 0, 1}, {2, 1, 0, 1}, {0, 0, -1, 1},
      {0, 0, -1, 1}, {2, 2, 1, 1}, {-1, -1, 0, 1},
  };
  if (choice < 0 || choice > 6) return -1;
  return table[choice][kind];
}

TSimPlayer::TSimPlayer(TSimHooks hooks) : hooks_(std::move(hooks)) {}

TSimPlayer::~TSimPlayer() = default;

// The old file is closed first, so a failed open leaves none open. Counting reads the file to its
// end, and the Rewind afterwards makes the stream readable again.
bool TSimPlayer::Open(const std::string& path) {
  Close();
  auto f = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*f) return false;
  count_ = 0;
  std::string line;
  while (std::getline(*f, line)) ++count_;
  file_ = std::move(f);
  openPath_ = path;
  Rewind();
  return true;
}

void TSimPlayer::Close() {
  file_.reset();
  openPath_.clear();
}

void TSimPlayer::Rewind() {
  if (!file_) return;
  // Reading past the last line sets the stream's fail bit, and seekg does nothing while that is
  // set.
  file_->clear();
  file_->seekg(0);
}

bool TSimPlayer::ReadLine(std::string& line) {
  if (!file_ || !std::getline(*file_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();  // files from Windows
  return true;
}

int TSimPlayer::DelayMs(const std::string& text) const {
  const auto v = ReadInt(text);
  return v && *v > 0 ? *v : 0;
}

void TSimPlayer::StopPaused() {
  // During a running playback paused_ is false, so pressing Stop does not close the file under the
  // loop; the StopDown flag ends that one.
  if (!paused_) return;
  paused_ = false;
  Close();
  loop_ = 0;
  if (hooks_.ClearVesselRecord) hooks_.ClearVesselRecord();
}

void TSimPlayer::Play() {
  if (hooks_.ClearVesselRecord) hooks_.ClearVesselRecord();
  if (hooks_.Status) hooks_.Status("Simulation Running");
  PauseDown = false;
  // Only Continue may resume a paused file. The other modes close it here, and PlayLoop then opens
  // and counts it afresh.
  if (StartMode == FromStart || StartMode == FromLine) StopPaused();
  try {
    PlayLoop();
  } catch (const std::exception& e) {
    if (hooks_.ShowMessage)
      hooks_.ShowMessage(std::string("Unexpected error in [btnStartSimClick]. Eror = ") + e.what());
    Close();
  }
  if (hooks_.Status) hooks_.Status("");
  if (hooks_.ClearVesselRecord) hooks_.ClearVesselRecord();
}

void TSimPlayer::PlayLoop() {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(SimFile, ec)) {
    if (hooks_.ShowMessage) hooks_.ShowMessage("Sim file does not exist");
    return;
  }
  if (!file_ || openPath_ != SimFile) {
    if (!Open(SimFile)) throw std::runtime_error("Cannot open " + SimFile);
  }
  if (StartMode == FromStart) Rewind();
  if (!(StartMode == Continue && paused_)) {
    current_ = 0;
    loop_ = 0;
    if (StartMode == FromLine) {
      Rewind();
      std::string skipped;
      const int skip = ReadInt(SimLine).value_or(1) - 1;
      for (int i = 0; i < skip && ReadLine(skipped); ++i) {
      }
    }
  }
  paused_ = false;
  stop_ = false;
  bool broadcasting = false;
  const int plays = PlayTimes == PlayTwice ? 2 : 1;
  while (!stop_) {
    std::string line;
    while (!IsTerminating()) {
      // Tested before the next line is read, so a pause loses no line: Continue plays the one that
      // would have followed.
      if (PauseDown || StopDown) {
        stop_ = true;
        break;
      }
      if (!ReadLine(line)) break;
      line += kCrLf;
      if (DisplaySimData && !TerminalPaused && hooks_.ShowInTerminal) hooks_.ShowInTerminal(line);
      if (Control == ProcessAndSend || Control == SendOnly) {
        // An inserted line takes the place of this one: sent and, when processing, handled.
        if (Insert1Pending) {
          line = InsertLine1 + kCrLf;
          Insert1Pending = false;
        } else if (Insert2Pending) {
          line = InsertLine2 + kCrLf;
          Insert2Pending = false;
        }
        const std::string& out = line;
        const int selector = RouteSelector(OutputChoice, out, RoughnessTalker);
        if (selector >= 0 && hooks_.SendString) hooks_.SendString(selector, out);
      }
      if (Control == ProcessAndBroadcast) {
        if (!broadcasting && hooks_.SetBroadcast) hooks_.SetBroadcast(true);
        broadcasting = true;
        if (hooks_.Broadcast) hooks_.Broadcast(line);
      }
      ++current_;
      if (hooks_.Progress)
        hooks_.Progress("Loop: " + std::to_string(loop_ + 1) + " Rec#: " +
                            std::to_string(current_) + " of " + std::to_string(count_),
                        current_, count_);
      if (Control != SendOnly && hooks_.ProcessSentence) hooks_.ProcessSentence(line);
      // Called even for a delay of 0, since the button handlers get their turn in this hook.
      if (hooks_.Wait) hooks_.Wait(DelayMs(SimDelay));
      if (IsTerminating()) stop_ = true;
    }
    if (IsTerminating()) stop_ = true;
    // A pause does not complete a loop. With "Play twice", a pause in the first loop keeps loop_
    // at 0, and after Continue the file still plays to its end and once more.
    if (!PauseDown) ++loop_;
    if (PlayTimes != RepeatForever && loop_ >= plays) stop_ = true;
    if (!stop_) {
      Rewind();
      current_ = 0;
    }
  }
  if (StopDown) Close();
  paused_ = PauseDown;
  // StartDown is still set only if neither Pause nor Stop took over, so the file ran out by itself
  // or the program is closing. StopDown then tells the caller to press the Stop button.
  if (StartDown) {
    StartDown = false;
    StopDown = true;
  }
  if (broadcasting && hooks_.SetBroadcast) hooks_.SetBroadcast(false);
}

void TSimPlayer::PlayPreset(const std::string& path) {
  PresetPlaying = true;
  presetStop_ = false;
  if (hooks_.Status) hooks_.Status("Simulation Running");
  bool broadcasting = false;
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      if (hooks_.ShowMessage) hooks_.ShowMessage("Sim file does not exist");
    } else {
      // One open file at a time: a paused file playback gives way to the preset.
      if (!file_ || openPath_ != path) {
        paused_ = false;
        if (!Open(path)) throw std::runtime_error("Cannot open " + path);
      }
      Rewind();
      current_ = loop_ = 0;
      paused_ = false;
      while (!presetStop_ && !IsTerminating()) {
        std::string line;
        if (!ReadLine(line)) {
          // Again from the top; a file without lines ends the play.
          if (current_ == 0) break;
          // Reached only after at least one line was played, so an empty file cannot keep this
          // loop spinning.
          Rewind();
          current_ = 0;
          ++loop_;
          continue;
        }
        line += kCrLf;
        if (DisplaySimData && !TerminalPaused && hooks_.ShowInTerminal) hooks_.ShowInTerminal(line);
        if (PresetBroadcast) {
          if (!broadcasting && hooks_.SetBroadcast) hooks_.SetBroadcast(true);
          broadcasting = true;
          if (hooks_.Broadcast) hooks_.Broadcast(line);
        }
        ++current_;
        if (hooks_.Progress)
          hooks_.Progress("Loop: " + std::to_string(loop_ + 1) + " Rec#: " +
                              std::to_string(current_) + " of " + std::to_string(count_),
                          current_, count_);
        if (hooks_.ProcessSentence) hooks_.ProcessSentence(line);
        if (hooks_.Wait) hooks_.Wait(DelayMs(PresetDelay));
      }
    }
  } catch (const std::exception& e) {
    if (hooks_.ShowMessage)
      hooks_.ShowMessage(std::string("Unexpected error in [VSIM]. Eror = ") + e.what());
  }
  // Closed after an error too; a preset leaves nothing to continue.
  Close();
  if (broadcasting && hooks_.SetBroadcast) hooks_.SetBroadcast(false);
  PresetPlaying = false;
  if (hooks_.Status) hooks_.Status("");
}

}  // namespace SimPlayer
