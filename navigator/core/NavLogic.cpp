/*
 * Works out what the navigator window shows and switches from positions, altitudes and scales.
 * UnitsPerInch is the common base of ScaleValue and OverviewFrame, and a scale value in turn
 * drives DecideDetail. These are plain calculations; TBoatTrack alone remembers something between
 * calls, the last position, and changes the two globe objects it was given.
 */
#include "navigator/core/NavLogic.h"

#include <algorithm>
#include <cmath>

#include "Common/livedata/ShipDataX.h"

namespace nav {
using namespace globe;

namespace {
// Halves to the even neighbour, as the suite rounds.
double roundEven(double v) { return std::nearbyint(v); }
}  // namespace

void ComputeViewCentre(const TPointLL& centre, TViewCentre& vc) {
  vc.LatText = FormatCoordinate(centre.y, "%d.%m.%I %N ");
  vc.LonText = FormatCoordinate(centre.x, "%d.%m.%I %E");
  // Both coordinates must hold the marker. The texts above are already set by then, and zero
  // degrees make HasCentralPosition false.
  if (centre.x == kOffGlobe && centre.y == kOffGlobe) {
    vc.LatDegrees = 0;
    vc.LonDegrees = 0;
    return;
  }
  const TDegMin lat = UnitsToDegMin(centre.y), lon = UnitsToDegMin(centre.x);
  vc.LatDegrees = lat.degrees;
  vc.LatMinutes = lat.minutes;
  vc.North = centre.y >= 0;
  vc.LonDegrees = lon.degrees;
  vc.LonMinutes = lon.minutes;
  vc.East = centre.x >= 0;
}

std::string GotoLabel(const TViewCentre& vc) { return "Centre: " + vc.LatText + vc.LonText; }

bool SendGotoRequest(TShipData& link, int latDegrees, int lonDegrees, double latMinutes, double lonMinutes,
                     bool north, bool east) {
  if (latDegrees == 0 && lonDegrees == 0 && latMinutes == 0 && lonMinutes == 0) return false;
  livedata::TNavRecord r{};
  r.Request = 1;
  r.LatDegrees = latDegrees;
  r.LonDegrees = lonDegrees;
  r.LatMinutes = latMinutes;
  r.LonMinutes = lonMinutes;
  r.North = north ? 1 : 0;
  r.East = east ? 1 : 0;
  return link.WriteNavRecord(r);
}

std::string MouseReadout(const TPointLL& p) {
  return FormatCoordinate(p.y, "%d %m.%I %N") + "  " + FormatCoordinate(p.x, "%d %m.%I %E ");
}

// One wheel notch is 120, so 1000 becomes 1100 going up and 909 going down. From the floor of 5 a
// notch gives 5.5, which rounds to 6, so rounding cannot hold the altitude there.
double WheelAltitude(double altitude, int wheelDelta) {
  return std::max(kMinAltitude, roundEven(altitude * std::pow(1.1, wheelDelta / 120.0)));
}

double StepAltitude(double altitude, int tag) { return std::max(kMinAltitude, roundEven(altitude * tag / 100.0)); }

long UnitsPerInch(double pixelsPerInch, double scaleFactor) {
  // Written as a negated test so that NaN is turned away too, along with zero and negative scales,
  // before the division.
  if (!(scaleFactor > 0) || !std::isfinite(scaleFactor)) return 0;
  return long(roundEven(pixelsPerInch / scaleFactor));
}

TScaleValue ScaleValue(double pixelsPerInch, double scaleFactor) {
  const long upi = UnitsPerInch(pixelsPerInch, scaleFactor);
  TScaleValue s{long(roundEven(upi / kUnitsPerNauticalMile)), "NM"};
  // Half a nautical mile per inch or less rounds to 0, and the value is then given in metres.
  if (s.Value == 0) s = {long(roundEven(upi / kUnitsPerMetre)), "M"};
  return s;
}

TDetailSwitch DecideDetail(bool coastlineShown, const TScaleValue& scale, int lat, int lon, bool nzOn,
                           bool australiaOn) {
  TDetailSwitch d;
  if (!coastlineShown) return d;
  if ((scale.Value < 25 || scale.Metres()) && !nzOn) {
    if (lat >= -59 && lat <= -36 && lon >= 161 && lon <= 179) d.NZOn = true;
    if (lat >= -44 && lat <= -11 && lon >= 111 && lon <= 154 && !australiaOn) d.AustraliaOn = true;
  } else if (scale.Value >= 25 && !scale.Metres()) {
    // From 25 NM upwards the present states are copied, so only an outline that is on gets
    // switched off.
    d.NZOff = nzOn;
    d.AustraliaOff = australiaOn;
  }
  return d;
}

TBoatTrack::TResult TBoatTrack::Apply(double latitude, double longitude) {
  // The first lost position hides boat and track and redraws; further ones return early. The
  // track's points are kept.
  if (latitude == 0 && longitude == 0) {
    if (boat_->Hidden) return AlreadyHidden;
    boat_->Hidden = true;
    track_->Hidden = true;
    track_->Redraw();
    return NoPosition;
  }
  // The starting pair of zeros cannot match here, because it was caught above as no position.
  if (latitude == lastLat_ && longitude == lastLon_) return Unchanged;
  lastLat_ = latitude;
  lastLon_ = longitude;
  if (boat_->Hidden) {
    boat_->Hidden = false;
    track_->Hidden = false;
  }
  const TPointLL p = PointLLFromDeg(longitude, latitude, 10);
  boat_->MoveTo(p);
  auto& chain = track_->Chain(0);
  chain.push_back(p);
  // Each move adds one point, so dropping the oldest one is enough to hold the limit.
  if (chain.size() > size_t(kMaxTrackPoints)) chain.erase(chain.begin());
  track_->Redraw();
  return Moved;
}

TOverviewFrame OverviewFrame(double pixelsPerInch, double mainScale, int mainWidth, int mainHeight,
                             bool mainSpherical, double overviewScale) {
  TOverviewFrame f;
  const long upi = UnitsPerInch(pixelsPerInch, mainScale);
  // The divisor is about 48596 units, so 24,298,000 units per inch give 500: a frame without the
  // cross.
  const long km = long(roundEven(upi / (90000000.0 / 1852.0)));
  if (km < (mainSpherical ? 1000 : 2500) && mainScale > 0) {
    f.Show = true;
    // Main pixels become globe units, then overview pixels: 800 / 0.004 * 0.0005 gives 100. The
    // test for a positive scale protects this division.
    f.Width = int(roundEven(mainWidth / mainScale * overviewScale));
    f.Height = int(roundEven(mainHeight / mainScale * overviewScale));
    f.Cross = km < 100;
  }
  return f;
}

}  // namespace nav
