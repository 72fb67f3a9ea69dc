#pragma once
// Country outlines for the navigator's data folder, read from the Digital Chart of the World in
// GMT's netCDF form (Debian package gmt-dcw): each country is a pair of 16-bit arrays,
// "<code>_lon" and "<code>_lat", scaled into the country's own extent, with 65535 between rings.

#include <string>
#include <utility>
#include <vector>

namespace navdata {

using TRing = std::vector<std::pair<double, double>>;  // longitude, latitude in degrees

struct TCountry {
  std::string Code;  // two letters, e.g. "NZ"
  std::string Name;  // e.g. "New Zealand"
  std::vector<TRing> Rings;
};

// The file the suite's install step reads.
inline constexpr const char* kDefaultDcwFile = "/usr/share/gmt-dcw/dcw-gmt.nc";

// Rings of one coded array pair. Runs of fewer than three points are left out.
std::vector<TRing> DecodeRings(const std::vector<unsigned short>& lon, const std::vector<unsigned short>& lat,
                               double lonMin, double lonScale, double latMin, double latScale);

// Brings a ring into -180..180 degrees of longitude. A ring that lies east of 180 is moved a
// turn west; a ring across 180 is cut there into its west and east parts; a ring that goes all
// round the world (Antarctica) is closed over the pole.
std::vector<TRing> FitToDateLine(const TRing& ring);

// Douglas-Peucker: the ring's shape within `tolerance` degrees, first and last point kept.
TRing Simplify(const TRing& ring, double tolerance);

// "continent code name" lines of the DCW country list; "#" lines are comments.
std::vector<std::pair<std::string, std::string>> ReadCountryList(const std::string& path, std::string* error);

// Every country of `list` that the netCDF file holds, its rings fitted to the date line.
// False with the reason when the file cannot be read.
bool ReadCountries(const std::string& ncPath, const std::vector<std::pair<std::string, std::string>>& list,
                   std::vector<TCountry>& out, std::string* error);

}  // namespace navdata
