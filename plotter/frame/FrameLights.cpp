/*
 * Turns the position verdict and the seafloor readings into a TLightChange, whose fields left at
 * their defaults tell the window to leave that part of the light alone. No state is kept here, so
 * the caller passes in what the light shows now.
 */
#include "plotter/frame/FrameLights.h"

namespace frame {

TLightChange PositionLight(TGpsLight verdict, bool warningShown) {
  TLightChange c;
  using C = TLightChange::TOnColour;
  switch (verdict) {
    case TGpsLight::gpsOutlier:
      c.OnColour = C::Warning;
      break;
    case TGpsLight::gpsTaken:
      c.OnColour = C::Normal;
      break;
    case TGpsLight::gpsGood:
      // Acts only to end a warning, so a run of good fixes does not rewrite the hint every frame.
      if (warningShown) {
        c.OnColour = C::Normal;
        c.SetHint = true;
        c.Hint = "Incoming GPS data good";
      }
      break;
    case TGpsLight::gpsNoData:
      c.OnColour = C::Warning;
      c.SetStatus = c.On = true;
      c.SetHint = true;
      c.Hint = "No valid NMEA data detected";
      break;
    case TGpsLight::gpsUnchanged:
      break;
  }
  return c;
}

TLightChange SeafloorLight(std::uint16_t f2, int roughness, int hardness, bool lightOn) {
  TLightChange c;
  const bool invalid = (f2 & 4) != 0, missing = roughness == 0 && hardness == 0;
  const bool on = !invalid && !missing;
  if (on == lightOn) return c;
  c.SetStatus = c.SetHint = true;
  c.On = on;
  // Invalid wins over missing: F2 = 4 with both readings 0 gives the invalid hint.
  c.Hint = invalid ? "Invalid roughness or hardness data"
                   : missing ? "missing roughness hardness data" : "roughness hardness data good";
  return c;
}

TLightChange SeafloorLightDisabled() {
  TLightChange c;
  c.SetStatus = c.On = c.SetHint = true;
  c.Hint = "Incoming roughness or hardness status";
  return c;
}

}  // namespace frame
