#pragma once
// Texts and checks of the mark tools and dialogs that need no window: compass bearings, the
// point-to-point range, lake positions typed by the user, and the plot and lake writes.

#include <string>
#include <vector>

#include "platform/scene/SceneMath.h"

class TB3DDataModule;

namespace marks {

// Bearing in degrees (0 up to 360) of a target seen from an origin, v = origin - target in the
// horizontal plane: north along scene +z, east along scene -x.
double CompassBearing(const TVector3f& v);
// Whole degrees; a bearing rounding to 360 reads 0.
std::string BearingText(double bearing);
// "1.500km" / "150.0m" (metric) or "1.00 nm" / "150.0 m" (nautical).
std::string PointToPointText(double metres, bool metric);

// A lake as typed: name, altitude (metres above the sea), position in degrees and minutes.
struct TLakeInput {
  std::string Name, Altitude;
  std::string LatDegrees, LatMinutes, LongDegrees, LongMinutes;
  bool South = false, West = false;
};
struct TLake {
  std::string Name;  // trimmed, apostrophes removed
  int Altitude = 0;  // metres above the sea
  float Lat = 0, Lon = 0;
};
// Checks the input; on failure the message and the field to focus ("name", "altitude", "lat",
// "long"). withPosition false: only name and altitude are read.
bool ReadLake(const TLakeInput& in, bool withPosition, TLake& out, std::string& message, std::string& field);

// Whether a mark's or line's description is stored as it stands: at most 80 characters, each one
// the database's character set holds; false with what is wrong, for the user.
bool StorableDescription(const std::string& text, std::string& message);

// Plot (mark group) writes; false with the message on refusal or failure. Group list and keys
// as the program's group list holds them.
constexpr size_t kMaxPlotName = 40;
bool AddPlot(TB3DDataModule& dm, const std::string& name, std::string& message);
bool RenamePlot(TB3DDataModule& dm, const std::string& oldName, const std::string& newName, std::string& message);
bool DeletePlot(TB3DDataModule& dm, const std::string& name, std::string& message);
// Plot of several records; with one record also its description.
bool UpdateRecords(TB3DDataModule& dm, const std::vector<int>& keys, int plotKey, const std::string* description,
                   std::string& message);
bool AddLake(TB3DDataModule& dm, const TLake& lake);
bool UpdateLake(TB3DDataModule& dm, int lakeId, const TLake& lake);

}  // namespace marks
