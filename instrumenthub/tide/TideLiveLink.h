#pragma once
// The tide's link to the live-data block (through the hub's TShipData) and to the profile values
// it reads and writes (given by the hub's settings).

#include <functional>

#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/tide/TideControl.h"

namespace TideControl {

struct TTideProfile {
  std::function<int()> ReadStationRange = [] { return 40000; };
  std::function<int()> ReadUseTide = [] { return 1; };
  std::function<void(int)> WriteUseTide = [](int) {};
};

class TShipDataTideLink : public ITideLink {
 public:
  TShipDataTideLink(TShipData& ship, TTideProfile profile)
      : ship_(ship), profile_(std::move(profile)) {}

  bool ReadPosition(double& latitude, double& longitude) override;
  int ReadStationRange() override { return profile_.ReadStationRange(); }
  int ReadUseTide() override { return profile_.ReadUseTide(); }
  void WriteUseTide(int value) override { profile_.WriteUseTide(value); }
  void PublishTideInUse(bool inUse) override;
  void PublishStationRange(int metres) override;
  void PublishTide(double metres, const std::string& station) override;
  void PublishNoTide() override;
  void PublishEngineValues(float v39, float v40, float speed, float direction) override;

 private:
  TShipData& ship_;
  TTideProfile profile_;
};

}  // namespace TideControl
