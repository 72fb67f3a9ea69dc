#pragma once
// The hub's sentence dispatcher: every complete sentence from a serial port, a UDP datagram or a
// simulation passes through ProcessSentence, which checks it, splits it into fields and offers
// it to the handlers of position, time, motion, radar targets and depth. The values go to the
// live-data block through an IHubBlockWriter; the texts the panel shows are kept in Display().
//
// Plain C++ on the hub's main thread: nothing here blocks or shows a window. A sentence that
// cannot be read is dropped and counted and never stops the next one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "instrumenthub/core/NmeaInput.h"
#include "instrumenthub/nmea/HubBlockWriter.h"
#include "instrumenthub/nmea/NmeaFields.h"

namespace hub {
class THubSettings;
}

namespace hubnmea {

enum class TPosSource { GLL, GGA, RMC };
enum class TDateTimeSource { ZDA, RMC };
enum class TSpeedSource { VTG, RMC };

// The selectors and options the handlers read (the control panel's values).
struct TNmeaConfig {
  std::string posTalker = "GP";
  TPosSource posSource = TPosSource::RMC;
  int fromPort = 0;  // 0 "All input comm ports", n: "Com<n>" only
  TDateTimeSource dateTimeSource = TDateTimeSource::ZDA;
  TSpeedSource speedSource = TSpeedSource::RMC;
  std::string headingSource = "RMC";  // "VTG", "RMC" or a heading sentence such as "HEHDT"
  std::string courseSource = "RMC";
  std::string arpaHead = "$RATTM";
  bool ignoreRmcWarning = true;
  double gpsOffset = 0;  // metres, positive: GPS ahead of the sounder
  bool distanceTravelled = true;
  bool checksum = true;
  bool carMode = false;
  bool setupMode = false;
  // Sounders.
  std::string sndTalker = "SD";  // "SD", "Seascan", "RoxAnn", "IJ", "GP", "II"
  std::string sndSentence = "DBT";  // "DBT", "DPT", "DBS", "PSAP", "DBK"
  std::string sndTalker2 = "None";
  std::string sndSentence2 = "None";
  bool oldJrc = false;
  bool switchDepth = false;
  std::string switchDepthText = "3200";
  int depthOver = 0;
  int depthUnder = 30000;
  double depthOffset = 0;
  bool forceDepth = false;
  std::string forcedDepthText = "300";
  bool forceNegative = false;
  std::string depthLastText = "5";  // the depth window's count
  std::string roughModeText = "3";  // the rough-sea averaging count
};

// The selectors as the settings file keeps them (indices into the panel's lists).
TNmeaConfig NmeaConfigFromSettings(const hub::THubSettings& settings);

// Texts the panel and the incoming-data dialog show.
struct TNavDisplay {
  std::string lastStatus = "waiting...";
  std::string lastLat, lastLong, lastDepth, lastDateTime;
  std::string arpaData, arpaRaw, rmcWarning;
  std::string latitude, longitude, heading, speed, course, temperature, depth, depthOffset;
  std::string date, time;
  std::string progressMark = "/";
  std::string availableTalkers;
  std::string dbLogging;  // "Active" or "Disabled"
  bool waiting = true;
};

// Counts of what the dispatcher did with its sentences.
struct TNmeaCounters {
  std::uint64_t sentences = 0;    // non-empty lines offered
  std::uint64_t badChecksum = 0;  // dropped by the checksum test
  std::uint64_t malformed = 0;    // a field a handler could not read; nothing of it published
  std::uint64_t unhandled = 0;    // no handler took the sentence
};

// Handler groups other parts of the hub add (net sensors, seabed classification). Offered every
// sentence after the depth handlers; return true when the sentence was taken.
class ISentenceHandler {
 public:
  virtual ~ISentenceHandler() = default;
  virtual bool Offer(int port, const std::string& line, const TNmeaFields& fields) = 0;
};

// The depth window and rough-sea averaging: may refuse a depth or replace it by an average.
class IDepthWindow {
 public:
  virtual ~IDepthWindow() = default;
  // windowCount and roughCount as the panel gives them. False refuses the depth.
  virtual bool Filter(float& depth, int windowCount, int roughCount) = 0;
};

class TNmeaDispatcher : public hub::IHubSentenceSink {
 public:
  using Clock = std::chrono::steady_clock;
  // Calendar time in UTC, as seconds since 1970 (the PC clock stands in for a missing GPS time).
  using UtcClock = std::function<std::int64_t()>;

  explicit TNmeaDispatcher(IHubBlockWriter& writer);

  void SetConfig(const TNmeaConfig& config);
  const TNmeaConfig& Config() const { return cfg_; }
  // Tests and the simulator drive time.
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  void SetUtcClock(UtcClock utc) { utc_ = std::move(utc); }
  void SetDepthWindow(IDepthWindow* window) { window_ = window; }
  void AddHandler(ISentenceHandler* handler) { extra_.push_back(handler); }

  // IHubSentenceSink.
  void ProcessSentence(const std::string& text, int port, bool simulation, bool rawLog) override;
  void SendString(const std::string& text, int selector) override;

  // Other parts of the hub's sentence work.
  std::function<void(const std::string& id)> OnAutoDetect;      // while auto-detection runs
  std::function<void(const std::string& line)> OnMissedData;    // no handler took it
  std::function<void(const std::string& line)> OnRawLog;        // every received line
  std::function<void(double lat, double lon)> OnNewPosition;    // raw log's distance trigger
  std::function<void(const std::string& line, int selector)> OnSendString;  // forwarding
  bool autoDetectRunning = false;

  // Handlers, public for the simulator, the Support page and the tests.
  void SetVesselPosition(int port, std::string_view lat, std::string_view ns, std::string_view lon,
                         std::string_view ew, std::string_view status);
  // NMEA degrees and minutes; false when the text is not one.
  static bool DegMinTextToDegrees(std::string_view text, double& degrees);
  void SetDateTime(std::string_view day, std::string_view month, std::string_view time,
                   std::string_view year);
  void SetPCDateTime();
  void FilterData(int kind, std::string_view text);
  void SetTarget(std::string_view number, std::string_view range, std::string_view bearing,
                 std::string_view course, std::string_view speed, std::string_view cpa,
                 std::string_view timeToCpa);
  void SetDepth(std::string_view depth, std::string_view unit, std::string_view offset);
  void SetAltitude(std::string_view altitude, std::string_view unit, std::string_view offset);
  void PublishStatusWords();
  // "Enable database logging": channel 16 is 0 while logging, 1 while suspended.
  void SetDatabaseLogging(bool enabled);

  // The 6-second status tick's share of this work: ages out stale values, flips the depth
  // source while no depth comes, publishes the status words. True once, at the first tick
  // after the first good position (the trip and tide synchronisation then runs).
  bool StatusTick();

  // Depth sources.
  bool SecondaryActive() const { return secondary_; }
  void SelectPrimary() { secondary_ = false; }
  // With no secondary talker the primary stays active.
  void SelectSecondary() { secondary_ = cfg_.sndTalker2 != "None" && cfg_.sndSentence2 != "None"; }

  THubStatusWords& Status() { return status_; }
  // The texts as the handlers left them; only on the thread that handles sentences.
  const TNavDisplay& Display() const { return display_; }
  // A copy of the texts and status words for a window: taken under the display's own lock, so a
  // window never waits for the live-data block and never stops a sentence half way.
  struct TDisplayCopy {
    TNavDisplay nav;
    std::uint16_t f1 = 0, f2 = 0;
    std::uint64_t sentences = 0;
  };
  TDisplayCopy DisplayCopy() const;
  // Held while a sentence or a tick changes what the windows show; handlers of other groups
  // that keep texts of their own take it too.
  std::recursive_mutex& DisplayMutex() const { return displayMutex_; }
  const TNmeaCounters& Counters() const { return counters_; }
  const TNmeaFields& Fields() const { return fields_; }
  bool SentenceProcessed() const { return processed_; }
  bool GpsTimeMissing() const { return gpsTimeMissing_; }
  bool HeadingFresh() const { return headingFresh_; }
  double LastGpsDateTime() const { return lastGpsDateTime_; }
  const std::set<std::string>& SentenceIds() const { return ids_; }

 private:
  void Route(int port, const std::string& line);
  void RouteDepth();
  void DepthValue(std::string_view text, std::string_view unit, std::string_view offset, bool altitude);
  void PositionWarning();
  void RmcWarning(bool valid);
  bool Stale(Clock::time_point t, bool seen, int seconds) const;
  void PublishFloat(int channel, double v);
  std::string DepthPrefix() const;

  IHubBlockWriter& writer_;
  TNmeaConfig cfg_;
  // Identifiers of the selected sentences, made when the configuration is set.
  std::string idGLL_, idGGA_, idRMC_, idVTG_, idZDA_;
  std::string depthPrefix1_, depthPrefix2_;
  std::function<Clock::time_point()> now_;
  UtcClock utc_;
  IDepthWindow* window_ = nullptr;
  std::vector<ISentenceHandler*> extra_;

  mutable std::recursive_mutex displayMutex_;
  TNmeaFields fields_;
  THubStatusWords status_;
  TNavDisplay display_;
  TNmeaCounters counters_;
  std::set<std::string> ids_;
  bool processed_ = false;

  // Navigation state.
  std::string lastLatText_, lastLonText_;
  bool haveLastPosition_ = false;
  double lastLat_ = 0, lastLon_ = 0;
  int repeatCount_ = 0;
  int jumpCount_ = 0;
  std::string lastTimeText_;
  int timeRepeat_ = 0;
  bool gpsTimeMissing_ = false;
  int headingWhole_ = 0;
  bool headingFresh_ = false;
  double lastGpsDateTime_ = 0;
  bool firstGoodPosition_ = false;
  bool firstGoodReported_ = false;
  bool secondary_ = false;

  // When each kind of value last came (monotonic clock); the flags say whether it ever came.
  struct Seen {
    Clock::time_point at{};
    bool ever = false;
  };
  Seen sentence_, position_, dateTime_, heading_, speed_, course_, temperature_, depth_;
  void Mark(Seen& s) { s.at = now_(); s.ever = true; }
};

}  // namespace hubnmea
