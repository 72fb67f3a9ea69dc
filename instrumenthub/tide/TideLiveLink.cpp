#include "instrumenthub/tide/TideLiveLink.h"

namespace TideControl {

bool TShipDataTideLink::ReadPosition(double& latitude, double& longitude) {
  std::uint16_t f1 = 0;
  return ship_.ReadPosition(latitude, longitude, f1);
}

void TShipDataTideLink::PublishTideInUse(bool inUse) { ship_.SetMixedChannel(1, inUse ? 1 : 0, {}); }

void TShipDataTideLink::PublishStationRange(int metres) { ship_.SetMixedChannel(2, metres, {}); }

void TShipDataTideLink::PublishTide(double metres, const std::string& station) {
  // Height first, then the station name that makes readers take it.
  ship_.SetTimedValue(metres);
  ship_.SetMixedChannel(3, 0, station.substr(0, 40));
}

void TShipDataTideLink::PublishNoTide() {
  // Without a station name no reader corrects its depths; the height is cleared as well.
  ship_.SetMixedChannel(3, 0, "");
  ship_.SetTimedValue(0);
}

void TShipDataTideLink::PublishEngineValues(float v39, float v40, float speed, float direction) {
  ship_.SetSingleChannel(39, v39);
  ship_.SetSingleChannel(40, v40);
  ship_.SetSingleChannel(41, speed);
  ship_.SetSingleChannel(42, direction);
}

}  // namespace TideControl
