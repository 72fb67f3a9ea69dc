#pragma once
// Playing NMEA files into the hub: a file chosen by the user, the preset files "SIM1.txt" to
// "SIM3.txt" and recordings such as the plotter's "BenthoraSim.txt". Every line goes through the
// hub's own sentence handling (the ProcessSentence hook), as live input does.
//
// Playback runs on the caller's thread; the Wait hook lets pending events run, so the pause and
// stop buttons (the flags below) are honoured between lines.

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace SimPlayer {

enum TSimControl {
  ProcessOnly = 0,          // "Process and dont send NMEA to output (comm port)"
  ProcessAndSend = 1,       // "Process and send NMEA to output"
  SendOnly = 2,             // "Dont process but send NMEA to output"
  ProcessAndBroadcast = 3,  // "Process and Broadcast UDP SIM"
};
enum TStartMode { FromStart, FromLine, Continue };
enum TPlayTimes { PlayOnce = 0, PlayTwice = 1, RepeatForever = 2 };

// The output selector for a line under the routing choice (0 both ports, 1 first, 2 second),
// or -1 when the line is not sent.
int RouteSelector(int outputChoice, const std::string& line, const std::string& roughnessTalker);

struct TSimHooks {
  std::function<void(const std::string& line)> ProcessSentence;  // port 0, simulated, no raw log
  std::function<void(int selector, const std::string& line)> SendString;
  std::function<void(bool on)> SetBroadcast;                   // UDP broadcast on port UDPPort
  std::function<void(const std::string& line)> Broadcast;      // one datagram; errors ignored
  std::function<void(const std::string& line)> ShowInTerminal;
  std::function<void()> ClearVesselRecord;
  std::function<void(const std::string& text, int position, int maximum)> Progress;
  std::function<void(const std::string& text)> Status;         // status bar panel 1
  std::function<void(const std::string& text)> ShowMessage;
  std::function<void(int milliseconds)> Wait;                  // lets pending events run
  std::function<bool()> Terminating;
};

class TSimPlayer {
 public:
  explicit TSimPlayer(TSimHooks hooks);
  ~TSimPlayer();

  // "Simulation" page.
  std::string SimFile;
  std::string SimDelay = "300";
  TStartMode StartMode = FromStart;
  std::string SimLine;
  TPlayTimes PlayTimes = PlayOnce;
  TSimControl Control = ProcessOnly;
  int OutputChoice = 0;
  std::string RoughnessTalker;
  bool DisplaySimData = false, TerminalPaused = false;
  // The speed buttons: exactly one is down.
  bool StartDown = false, PauseDown = false, StopDown = true;
  // Support page: the next line sent to the outputs is replaced once by one of these.
  std::string InsertLine1 = "$GPGGA,011944,4109.137,S,17423.385,E,1,7,1.7,0,M,19,M,,";
  std::string InsertLine2 = "$SDDBT,,,,,042.1,F";
  bool Insert1Pending = false, Insert2Pending = false;

  // "Preset SIMs" page.
  std::string PresetDelay = "300";
  bool PresetBroadcast = false;
  bool PresetPlaying = false;  // "Stop SIM" of the page is enabled

  // "Start SIM": plays the chosen file (the speed buttons are set as the user left them).
  void Play();
  // "Stop SIM": ends a paused playback.
  void StopPaused();
  // Plays a preset or recorded file again and again until StopPreset.
  void PlayPreset(const std::string& path);
  void StopPreset() { presetStop_ = true; PresetPlaying = false; }

  bool FileOpen() const { return file_ != nullptr; }
  bool Paused() const { return paused_; }
  int CurrentLine() const { return current_; }
  int LineCount() const { return count_; }
  int Loop() const { return loop_; }

 private:
  bool Open(const std::string& path);
  void Close();
  void Rewind();
  bool ReadLine(std::string& line);
  int DelayMs(const std::string& text) const;
  bool IsTerminating() const { return hooks_.Terminating && hooks_.Terminating(); }
  void PlayLoop();

  TSimHooks hooks_;
  std::unique_ptr<std::ifstream> file_;
  std::string openPath_;
  int count_ = 0, current_ = 0, loop_ = 0;
  bool paused_ = false, stop_ = false, presetStop_ = false;
};

}  // namespace SimPlayer
