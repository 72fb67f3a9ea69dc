#pragma once
// What the frame's live-data step does to the status lights of the position and of the
// seafloor readings. Plain decisions; the window applies them to its lights.
#include <cstdint>
#include <string>

#include "plotter/frame/LiveFeed.h"

namespace frame {

struct TLightChange {
  enum class TOnColour { Keep, Normal, Warning };
  TOnColour OnColour = TOnColour::Keep;  // Warning: the light is lit blue instead of green
  bool SetStatus = false;
  bool On = false;
  bool SetHint = false;
  std::string Hint;
};

// The position light after the jump filter's verdict. `warningShown`: the light's on colour is
// the warning colour now.
TLightChange PositionLight(TGpsLight verdict, bool warningShown);

// The seafloor light for a frame with a valid position while roughness/hardness is enabled:
// off when the hub marks the readings invalid (bit 2 of F2) or both are 0, on otherwise. The
// light and its hint change only when it is in the other state, so the first reason given for
// an outage stays until the readings are good again.
TLightChange SeafloorLight(std::uint16_t f2, int roughness, int hardness, bool lightOn);

// The seafloor light while roughness/hardness is disabled.
TLightChange SeafloorLightDisabled();

}  // namespace frame
