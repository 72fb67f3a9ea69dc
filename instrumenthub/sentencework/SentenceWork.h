#pragma once
// The hub's sentence work around the dispatcher: net and classification handlers, the depth
// window, forwarding, the raw and missed-data logs and NMEA auto-detection, tied to the control
// panel's controls. Made before the panel (its router is the panel's sentence sink) and
// attached to it once the panel exists.
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrumenthub/filters/AutoDetect.h"
#include "instrumenthub/forward/Forwarder.h"
#include "instrumenthub/forward/RawLog.h"
#include "instrumenthub/nmea/NetSentences.h"

namespace hub {

class TfrmTideMain;

class THubSentenceWork {
 public:
  THubSentenceWork(hubnmea::TNmeaDispatcher& dispatcher, hubnmea::IHubBlockWriter& writer,
                   hubnmea::INetBlockWriter& netWriter, std::string dataFolder, bool roughSeas);
  ~THubSentenceWork();

  IHubSentenceSink& Sink() { return router_; }
  // Ties the handlers to the panel: presets, the Support page's tools, the status tick.
  void Attach(TfrmTideMain& form);
  void Detach();
  // Settings of the panel into the handlers, the windows and the raw log.
  void ApplySettings();

  // "Auto Detect NMEA Settings" (also WM_USER+112 and the first-run question).
  void btnAutoDetectClick();
  void tmrautoTimer();
  void tmrCtdTimer();
  // The same detection over a recording's sentences instead of 30 s of live input: counted as
  // they go through the dispatcher, then the selectors set as at the end of a live run.
  void AutoDetectFrom(const std::vector<std::string>& sentences);
  bool AutoDetectRunning() const { return running_; }
  int Countdown() const { return countdown_; }
  // The choices of a brand and of a net monitor type on the panel's controls.
  void cbxRoughnessBrandClick();
  void ApplyNetTypePreset(int type);
  void btnAddClick();

  // Shows a notice; by default a message box.
  std::function<void(const QString&)> Inform;

  hubnmea::TNetSentences& Net() { return net_; }
  hubforward::THubForwarder& Forwarder() { return forwarder_; }
  hubforward::TRawLog& RawLog() { return rawLog_; }
  hubfilters::TAutoDetect& Detector() { return detector_; }

 private:
  void BuildControls();
  void ConnectControls();
  bool Checked(const char* name) const;
  void Select(const std::string& control, const std::string& text);
  void ShowError(const std::string& e);

  hubnmea::TNmeaDispatcher& d_;
  std::string dataFolder_;
  hubnmea::TNetSentences net_;
  hubnmea::TSounderDepthWindow window_;
  hubforward::THubForwarder forwarder_;
  hubforward::THubSentenceRouter router_;
  hubforward::TRawLog rawLog_;
  hubfilters::TAutoDetect detector_;
  TfrmTideMain* form_ = nullptr;
  QTimer tmrauto_, tmrCtd_;
  bool running_ = false;
  bool pendingAutoDetect_ = false;
  int countdown_ = 0;
};

}  // namespace hub
