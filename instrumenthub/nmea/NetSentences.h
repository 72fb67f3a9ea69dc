#pragma once
// Trawl-net sensors and seabed classification: the dispatcher offers every sentence here after
// the depth handlers. The net monitor type chooses the dialect (generic sentences from the net
// position talker, Simrad ITI or Notus); the sounder brand chooses the roughness/hardness
// sentences, whose values are scaled to the 0..10000 range the database keeps.
//
// Nothing unreadable is published in place of a value: an unreadable net depth, height or
// position sets its status bit, a Notus field that is not a number is skipped.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrumenthub/filters/DataWindows.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"

class TShipData;

namespace hubnmea {

// What only these handlers write besides the float and integer channels.
class INetBlockWriter {
 public:
  virtual ~INetBlockWriter() = default;
  virtual void WriteNetPosition(double latitude, double longitude) = 0;
};

class TShipDataNetWriter : public INetBlockWriter {
 public:
  explicit TShipDataNetWriter(TShipData& link) : link_(link) {}
  void WriteNetPosition(double latitude, double longitude) override;

 private:
  TShipData& link_;
};

enum TNetType { NmeaTll, SimradIti, Scanmar, FurunoCn22, Pacha, NetLink, NetView3D, Notus, Marport };

struct TNetConfig {
  int netType = NmeaTll;
  std::string posTalker = "II";
  std::string netPos = "GLL", spread = "TDS", heading = "N/A", temp = "MTW", height = "HFB", depth = "DBT";
  // Seabed classification.
  std::string brand = "Disabled";  // "Disabled", "Seascan", "JRC", "RoxAnn", "Furuno"
  std::string roughInput = "PSAP";  // "PSAP", "N/A", "PFEC"
  double roughOffset = 0, hardOffset = 0;
  double roughMin = 0.001, roughMax = 10, hardMin = 0.001, hardMax = 10;
  hubfilters::TWindowSettings netDepthWindow{true, 20, 3, 5};
  hubfilters::TWindowSettings netHeightWindow{true, 10, 3, 5};
};

TNetConfig NetConfigFromSettings(const hub::THubSettings& settings);

// The presets of a net monitor type and of a sounder brand, as (combo objectName, entry text).
std::vector<std::pair<std::string, std::string>> NetTypePreset(int netType);
struct TBrandPreset {
  std::string input;  // empty: unchanged
  double min = 0, max = 0;
  bool limits = false;
};
TBrandPreset BrandPreset(const std::string& brand);
constexpr const char* kMarportNote =
    "Please note for Marport setting net height wil be auto picked up using $XXCLR string. "
    "Height/Opening setting should default to $XXHGT";

// One classification range: the limits held as thousandths.
class TRhScale {
 public:
  void SetLimits(double min, double max);
  // 0..10000; 0 for a value of 0 or less or an empty range.
  int Scale(double v) const;

 private:
  long long min1000_ = 1, width1000_ = 9999;
};

// NMEA octal digits; false on any character that is not 0..7.
bool OctalTextToInt(std::string_view text, int& value);

struct TNetDisplay {
  std::string netLat, netLon, netDepth, netHeight, netOpening, netSpread, netHeading;
  std::map<std::string, std::string> sensors;  // the Notus boxes by caption
  std::string roughRaw, hardRaw, rhDepth, roughScaled, hardScaled;
};

class TNetSentences : public ISentenceHandler {
 public:
  using Clock = TNmeaDispatcher::Clock;
  TNetSentences(TNmeaDispatcher& dispatcher, IHubBlockWriter& writer, INetBlockWriter& netWriter);

  void SetConfig(const TNetConfig& config);
  const TNetConfig& Config() const { return cfg_; }
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  bool Offer(int port, const std::string& line, const TNmeaFields& fields) override;

  // Handlers.
  void SetNetPosition(std::string_view lat, std::string_view ns, std::string_view lon, std::string_view ew);
  void SetNetDepth(std::string_view depth, std::string_view unit);
  void SetNetHeight(std::string_view height, std::string_view opening, bool withOpening);
  void SetNetOpening(std::string_view text);
  void SetNetSpread(std::string_view value, std::string_view unit);
  void SetNetHeading(std::string_view text);
  void ProcessNetSensorSentence(std::string_view prefix);
  void ProcessNotusSentence(std::string_view id);
  void SetRoughHardness(std::string_view recordType, std::string_view depth, std::string_view unit,
                        std::string_view hardness, std::string_view roughness);
  void SetJrcHardness(std::string_view tag, std::string_view value);
  void SetRoxAnnRecord(std::string_view line);
  void InjectRoughHardness(double roughness, double hardness);
  int ScaleRoughness(double v) const { return rough_.Scale(v); }
  int ScaleHardness(double v) const { return hard_.Scale(v); }
  // The brand's word in the block and its status bit; run when the brand is chosen.
  void BrandChosen();

  // Ages net and classification values out; run at the status tick before the status words go.
  void StatusTick();

  const TNetDisplay& Display() const { return display_; }
  // Under the dispatcher's display lock, for a window.
  TNetDisplay DisplayCopy() const;

 private:
  bool RouteNet(const std::string& id);
  bool RouteSeabed(const std::string& id);
  void NetDepthFirst(std::string_view m, std::string_view f, std::string_view fathoms);
  void PublishRh(double roughness, double hardness, double depth);
  void NotusFloat(int field, int channel, const char* caption = nullptr);
  void NotusInt(int field, int channel);
  // A field as a value: the checksum the last field carries is cut off.
  std::string_view F(int i) const;
  bool Stale(Clock::time_point t, bool seen, int seconds) const;

  TNmeaDispatcher& d_;
  IHubBlockWriter& writer_;
  INetBlockWriter& netWriter_;
  TNetConfig cfg_;
  TRhScale rough_, hard_;
  std::function<Clock::time_point()> now_;
  const TNmeaFields* fields_ = nullptr;
  bool taken_ = false;
  hubfilters::TNetWindow depthWindow_{false}, heightWindow_{true};
  std::string lastLat_, lastLon_;
  bool haveLast_ = false;
  int repeat_ = 0;
  TNetDisplay display_;

  struct Seen {
    Clock::time_point at{};
    bool ever = false;
  };
  Seen pos_, depth_, height_, spread_, heading_, rh_;
  void Mark(Seen& s) { s.at = now_(); s.ever = true; }
};

// The sounder depth window over the dispatcher's interface.
class TSounderDepthWindow : public IDepthWindow {
 public:
  bool Filter(float& depth, int windowCount, int roughCount) override {
    return window_.Filter(depth, windowCount, roughCount, settings, roughSeas);
  }
  hubfilters::TWindowSettings settings{true, 50, 5, 10};
  bool roughSeas = false;

 private:
  hubfilters::TSounderWindow window_;
};

}  // namespace hubnmea
