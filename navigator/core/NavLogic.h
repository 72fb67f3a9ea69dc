#pragma once
// The navigator window's rules, free of widgets: view centre and go-to request, pointer
// readout, zoom steps, scale bar value, detail outlines, the boat and its track, the overview's
// frame.
#include <string>

#include "platform/globe/GlobeData.h"
#include "platform/globe/GlobeMath.h"

class TShipData;

namespace nav {

inline constexpr char kCaption[] = "Benthora Navigator";
inline constexpr int kMaxTrackPoints = 100;
inline constexpr double kMinAltitude = 5;

struct TViewCentre {
  int LatDegrees = 0;
  int LonDegrees = 0;
  double LatMinutes = 0;
  double LonMinutes = 0;
  bool North = true;
  bool East = true;
  std::string LatText;
  std::string LonText;
};

// Takes the view centre in globe units (or the off-globe marker) into `vc`. Off the globe the
// whole degrees become 0 and minutes and hemispheres keep their values.
void ComputeViewCentre(const globe::TPointLL& centre, TViewCentre& vc);
std::string GotoLabel(const TViewCentre& vc);  // "Centre: " and the two texts
inline bool HasCentralPosition(const TViewCentre& vc) { return vc.LatDegrees != 0 || vc.LonDegrees != 0; }

// Writes the request (flag last) into the navigator block; false when nothing was written (all
// four values 0, block not open, mutex not had).
bool SendGotoRequest(TShipData& link, int latDegrees, int lonDegrees, double latMinutes, double lonMinutes,
                     bool north, bool east);

// "%d %m.%I %N", two blanks, "%d %m.%I %E ".
std::string MouseReadout(const globe::TPointLL& p);

double WheelAltitude(double altitude, int wheelDelta);  // x 1.1 per notch, at least 5
double StepAltitude(double altitude, int tag);           // x tag / 100, at least 5

struct TScaleValue {
  long Value = 0;
  std::string Unit;  // "NM" or "M"
  bool Metres() const { return Unit == "M"; }
};
long UnitsPerInch(double pixelsPerInch, double scaleFactor);
TScaleValue ScaleValue(double pixelsPerInch, double scaleFactor);

struct TDetailSwitch {
  bool NZOn = false, AustraliaOn = false, NZOff = false, AustraliaOff = false;
};
// What the scale bar's drawing switches, for the view centre's whole degrees.
TDetailSwitch DecideDetail(bool coastlineShown, const TScaleValue& scale, int latDegrees, int lonDegrees,
                           bool nzOn, bool australiaOn);

// The boat symbol and the track line, kept in the track layer.
class TBoatTrack {
 public:
  TBoatTrack(globe::TGeoDataObject* boat, globe::TGeoDataObject* track) : boat_(boat), track_(track) {}
  enum TResult { NoPosition, AlreadyHidden, Unchanged, Moved };
  // One reading of the vessel position (degrees); both exactly 0 is no position.
  TResult Apply(double latitude, double longitude);
  void Reset() {
    track_->Chain(0).clear();
    track_->Redraw();
  }
  globe::TGeoDataObject& Boat() { return *boat_; }
  globe::TGeoDataObject& Track() { return *track_; }
  double LastLatitude() const { return lastLat_; }
  double LastLongitude() const { return lastLon_; }

 private:
  globe::TGeoDataObject* boat_;
  globe::TGeoDataObject* track_;
  double lastLat_ = 0, lastLon_ = 0;
};

// The overview's red frame for the main view: size in overview pixels; Show false when the main
// view is too wide for one; Cross when it is narrow enough for the cross lines.
struct TOverviewFrame {
  bool Show = false;
  bool Cross = false;
  int Width = 0, Height = 0;
};
TOverviewFrame OverviewFrame(double pixelsPerInch, double mainScale, int mainWidth, int mainHeight,
                             bool mainSpherical, double overviewScale);

}  // namespace nav
