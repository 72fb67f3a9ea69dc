#pragma once
// The simulator in the hub's main form: the "Simulation" and "Preset SIMs" pages and the
// controlled simulation of the Support page. Every simulated sentence goes to the hub's sentence
// dispatcher as port 0, marked as simulated, without raw log: the same handling as live input.

#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "instrumenthub/core/NmeaInput.h"
#include "instrumenthub/panel/TideMain.h"
#include "instrumenthub/sim/SimPlayer.h"

class QLabel;
class QProgressBar;
class QUdpSocket;

namespace hub {

struct THubSimServices {
  IHubSentenceSink* sink = nullptr;  // the sentence dispatcher; none: sentences are dropped
  std::function<void()> clearVesselRecord;
  std::function<void(double roughness, double hardness)> injectRoughHardness;
  std::function<void()> simulationStarted;  // the tide updates afresh
  std::function<void(const QString&)> showMessage;  // a message box when not given
  // The program was asked to end (a stop signal): a playing file or preset stops, as at shutdown.
  std::function<bool()> terminating;
};

// The hub's own folder below the install folder, beside its station folder: the preset files
// "SIM1.txt" to "SIM3.txt" lie there (bin/ holds only programs).
std::string PresetFolder(const std::string& installFolder);

class THubSim {
 public:
  THubSim(TfrmTideMain& form, THubSimServices services, std::string programFolder);
  ~THubSim();
  THubSim(const THubSim&) = delete;
  THubSim& operator=(const THubSim&) = delete;

  SimPlayer::TSimPlayer& Player() { return *player_; }

  void btnStartSimClick();
  void btnSIMClick(int preset);  // 1..3
  void btnSIMStartClick();
  void btnSIMStopClick();
  void tmrSIMTimer();

 private:
  void BuildControls();
  void ReadPlayerSettings();
  void Process(const std::string& line);

  TfrmTideMain& form_;
  THubSimServices svc_;
  std::string programFolder_;
  std::unique_ptr<SimPlayer::TSimPlayer> player_;
  QUdpSocket* udp_ = nullptr;
  bool broadcast_ = false;
  bool presetShowing_ = false;
  QTimer tmrSIM_;
  // Updated for every simulated line: kept, not looked up by name.
  QLabel* lblSimStatus_ = nullptr;
  QLabel* lblSIMStatus2_ = nullptr;
  QProgressBar* prgSim_ = nullptr;
  QProgressBar* prgSIM2_ = nullptr;
  TTerminalView* terminal_ = nullptr;
};

}  // namespace hub
