/*
 * Sends the hub's channel values to the live-data link and repeats the kept ones whenever the
 * block goes from closed to open. PublishKept, Publish and Tick go through CheckOpen, which tries
 * to open the block and compares the outcome with the previous one. TShipDataLink passes the calls
 * on to the program's ship data.
 */
#include "instrumenthub/core/LivePublisher.h"

namespace hub {

bool THubPublisher::CheckOpen() {
  if (!link_) return false;
  const bool open = link_->OpenVesselData();
  if (open && !wasOpen_) {
    wasOpen_ = true;
    for (const auto& [ch, v] : kept_) link_->SetIntChannel(ch, v);
  }
  wasOpen_ = open;
  return open;
}

void THubPublisher::PublishKept(int channel, int value) {
  // Stored before CheckOpen, so a value that cannot go out now is sent at the next opening.
  kept_[channel] = value;
  if (CheckOpen()) link_->SetIntChannel(channel, value);
}

bool THubPublisher::Publish(int channel, int value) {
  return CheckOpen() && link_->SetIntChannel(channel, value);
}

void THubPublisher::Tick() { CheckOpen(); }

}  // namespace hub

#include "Common/livedata/ShipDataX.h"

namespace hub {

bool TShipDataLink::OpenVesselData() { return data_.OpenVesselData(); }
bool TShipDataLink::SetIntChannel(int channel, int value) {
  // The hub's own status channels (running, tide in use, station range) are the mixed writer's.
  if (channel >= 0 && channel <= 2) return data_.SetMixedChannel(channel, value, {});
  return data_.SetIntChannel(channel, value);
}

}  // namespace hub

namespace hub {

bool TShipDataLink::SetTimedValue(double tideHeight) { return data_.SetTimedValue(tideHeight); }

}  // namespace hub
