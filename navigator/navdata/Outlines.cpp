/*
 * Loads country outlines from a netCDF file and fits them to a map running from -180 to 180
 * degrees. ReadCountries takes the code and name pairs that ReadCountryList yields, reads each
 * country's coded arrays through NcFile, turns them into rings with DecodeRings and passes every
 * ring through FitToDateLine. Simplify is a separate step that thins a ring and is not part of
 * that path.
 */
#include "navigator/navdata/Outlines.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace navdata {

namespace {

// Reserved in both arrays: this code in either one ends the ring, so it can never stand for a
// coordinate.
constexpr unsigned short kRingBreak = 65535;

// Sutherland-Hodgman against one meridian: the part of the ring west (keepWest) or east of it.
TRing ClipAtMeridian(const TRing& ring, double meridian, bool keepWest) {
  TRing out;
  // A point exactly on the meridian counts as inside for both sides, so the two parts share the
  // cut edge.
  const auto inside = [&](const std::pair<double, double>& p) {
    return keepWest ? p.first <= meridian : p.first >= meridian;
  };
  for (size_t i = 0; i < ring.size(); ++i) {
    const auto& a = ring[i];
    // The index wraps, so the edge from the last point back to the first is clipped as well.
    const auto& b = ring[(i + 1) % ring.size()];
    const bool ina = inside(a), inb = inside(b);
    if (ina) out.push_back(a);
    if (ina != inb && a.first != b.first) {
      // The crossing's latitude is interpolated: from (170, 10) to (190, 20) with the cut at 180,
      // t is 0.5 and the new point is (180, 15).
      const double t = (meridian - a.first) / (b.first - a.first);
      out.emplace_back(meridian, a.second + t * (b.second - a.second));
    }
  }
  return out;
}

void ShiftLongitude(TRing& ring, double by) {
  for (auto& p : ring) p.first += by;
}

}  // namespace

std::vector<TRing> DecodeRings(const std::vector<unsigned short>& lon, const std::vector<unsigned short>& lat,
                               double lonMin, double lonScale, double latMin, double latScale) {
  std::vector<TRing> rings;
  // Both scales are divisors below; zero, negative or NaN yields no rings.
  if (!(lonScale > 0) || !(latScale > 0)) return rings;
  TRing ring;
  const auto flush = [&] {
    // Fewer than three points enclose no area and are dropped. The clear after the move gives the
    // vector a known empty state for the next ring.
    if (ring.size() >= 3) rings.push_back(std::move(ring));
    ring.clear();
  };
  const size_t n = std::min(lon.size(), lat.size());
  for (size_t i = 0; i < n; ++i) {
    if (lon[i] == kRingBreak || lat[i] == kRingBreak) {
      flush();
      continue;
    }
    // With a minimum of -10 and a scale of 100, code 250 decodes to -7.5.
    ring.emplace_back(lonMin + lon[i] / lonScale, latMin + lat[i] / latScale);
  }
  flush();
  return rings;
}

// Returns the ring as one or more parts within the map's edges. A ring round the world is closed
// over a pole, one wholly past an edge is shifted by a full turn, one across an edge is cut in
// two, and the rest come back unchanged.
std::vector<TRing> FitToDateLine(const TRing& ring) {
  if (ring.empty()) return {};
  double west = ring[0].first, east = ring[0].first, latSum = 0;
  for (const auto& p : ring) {
    west = std::min(west, p.first);
    east = std::max(east, p.first);
    // Only the sign of this sum matters: it tells which pole a ring round the world encloses.
    latSum += p.second;
  }
  TRing r = ring;
  if (east - west >= 359.0) {
    // Round the world: the ring is started where it jumps from one side of the date line to
    // the other, so it runs from one edge of the map to the other; its ends then meet over the
    // pole on its side.
    for (size_t i = 0; i < r.size(); ++i)
      if (std::abs(r[(i + 1) % r.size()].first - r[i].first) > 180.0) {
        // Starts the ring just after the jump, which puts the jump between its last and first
        // points instead of in the middle.
        std::rotate(r.begin(), r.begin() + long((i + 1) % r.size()), r.end());
        break;
      }
    // Its ends are drawn out to the map's edges, so the closing lines run along the date line.
    const double pole = latSum < 0 ? -90.0 : 90.0;
    // A ring starting at -179.5 gets a first point at -180 and a last one at 180, then the two
    // pole corners in that order, so the outline does not cross itself on the way back.
    const double firstEdge = r.front().first < 0 ? -180.0 : 180.0, lastEdge = -firstEdge;
    if (r.front().first != firstEdge) r.insert(r.begin(), {firstEdge, r.front().second});
    if (r.back().first != lastEdge) r.emplace_back(lastEdge, r.back().second);
    r.emplace_back(lastEdge, pole);
    r.emplace_back(firstEdge, pole);
    for (auto& p : r) p.first = std::clamp(p.first, -180.0, 180.0);
    return {r};
  }
  if (west >= 180.0) {
    ShiftLongitude(r, -360.0);
    return {r};
  }
  if (east <= -180.0) {
    ShiftLongitude(r, 360.0);
    return {r};
  }
  std::vector<TRing> out;
  if (east > 180.0 || west < -180.0) {
    // One cut is enough: a ring past both edges would span more than 360 degrees and was handled
    // above.
    const double cut = east > 180.0 ? 180.0 : -180.0;
    TRing a = ClipAtMeridian(r, cut, true), b = ClipAtMeridian(r, cut, false);
    // The part beyond the cut moves to the other side: a ring from 170 to 190 becomes 170 to 180
    // and -180 to -170.
    ShiftLongitude(cut > 0 ? b : a, cut > 0 ? -360.0 : 360.0);
    for (TRing* part : {&a, &b})
      if (part->size() >= 3) out.push_back(std::move(*part));
    return out;
  }
  return {r};
}

// Douglas-Peucker with its own stack in place of recursion, so a long ring cannot exhaust the call
// stack. The first and last points always stay.
TRing Simplify(const TRing& ring, double tolerance) {
  if (ring.size() < 3 || tolerance <= 0) return ring;
  std::vector<char> keep(ring.size(), 0);
  keep.front() = keep.back() = 1;
  std::vector<std::pair<size_t, size_t>> stack{{0, ring.size() - 1}};
  while (!stack.empty()) {
    const auto [first, last] = stack.back();
    stack.pop_back();
    if (last <= first + 1) continue;
    const auto& a = ring[first];
    const auto& b = ring[last];
    const double dx = b.first - a.first, dy = b.second - a.second, len = std::hypot(dx, dy);
    double worst = -1;
    size_t at = first;
    for (size_t i = first + 1; i < last; ++i) {
      const double px = ring[i].first - a.first, py = ring[i].second - a.second;
      // Distance to the chord, or to its start when the chord has no length (a closed ring).
      const double d = len > 0 ? std::abs(dx * py - dy * px) / len : std::hypot(px, py);
      if (d > worst) worst = d, at = i;
    }
    // The farthest point is kept and splits the span. For (0,0), (5,3), (10,0) the distance is 3:
    // a tolerance of 1 keeps the middle point, a tolerance of 4 drops it.
    if (worst > tolerance) {
      keep[at] = 1;
      stack.emplace_back(first, at);
      stack.emplace_back(at, last);
    }
  }
  TRing out;
  for (size_t i = 0; i < ring.size(); ++i)
    if (keep[i]) out.push_back(ring[i]);
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadCountryList(const std::string& path, std::string* error) {
  std::vector<std::pair<std::string, std::string>> list;
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return list;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string continent, code, name;
    // The continent is read only to step over it. The name is the rest of the line, so it may
    // contain blanks.
    if (!(s >> continent >> code)) continue;
    std::getline(s >> std::ws, name);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    if (code.size() == 2 && !name.empty()) list.emplace_back(code, name);
  }
  if (list.empty() && error) *error = "no countries in " + path;
  return list;
}

namespace {

// Owns the netCDF handle and closes it only if opening succeeded. Copying is barred because two
// owners would close the same id.
class NcFile {
 public:
  explicit NcFile(const std::string& path) { status_ = nc_open(path.c_str(), NC_NOWRITE, &id_); }
  ~NcFile() {
    if (status_ == NC_NOERR) nc_close(id_);
  }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;
  int Status() const { return status_; }

  // A coded array and its "min" and "scale" attributes; false when the file has no such variable
  // or it is not a one-dimensional array.
  bool Read(const std::string& name, std::vector<unsigned short>& values, double& min, double& scale) const {
    int var = 0, dims = 0, dim = 0;
    size_t len = 0;
    if (nc_inq_varid(id_, name.c_str(), &var) != NC_NOERR) return false;
    // With exactly one dimension its length is the whole array, so the buffer sized from it holds
    // everything the read below writes.
    if (nc_inq_varndims(id_, var, &dims) != NC_NOERR || dims != 1) return false;
    if (nc_inq_vardimid(id_, var, &dim) != NC_NOERR || nc_inq_dimlen(id_, dim, &len) != NC_NOERR) return false;
    values.assign(len, 0);
    if (len && nc_get_var_ushort(id_, var, values.data()) != NC_NOERR) return false;
    return nc_get_att_double(id_, var, "min", &min) == NC_NOERR &&
           nc_get_att_double(id_, var, "scale", &scale) == NC_NOERR;
  }

 private:
  int id_ = -1;
  int status_ = NC_NOERR;
};

}  // namespace

bool ReadCountries(const std::string& ncPath, const std::vector<std::pair<std::string, std::string>>& list,
                   std::vector<TCountry>& out, std::string* error) {
  NcFile nc(ncPath);
  if (nc.Status() != NC_NOERR) {
    if (error) *error = ncPath + ": " + nc_strerror(nc.Status());
    return false;
  }
  for (const auto& [code, name] : list) {
    std::vector<unsigned short> lon, lat;
    double lonMin = 0, lonScale = 0, latMin = 0, latScale = 0;
    // A listed country lacking either array is skipped, not treated as an error; the call fails
    // only when the file cannot be opened or `out` is empty at the end.
    if (!nc.Read(code + "_lon", lon, lonMin, lonScale) || !nc.Read(code + "_lat", lat, latMin, latScale)) continue;
    TCountry c{code, name, {}};
    for (const TRing& ring : DecodeRings(lon, lat, lonMin, lonScale, latMin, latScale))
      for (TRing& part : FitToDateLine(ring)) c.Rings.push_back(std::move(part));
    if (!c.Rings.empty()) out.push_back(std::move(c));
  }
  if (out.empty()) {
    if (error) *error = ncPath + ": no country outlines";
    return false;
  }
  return true;
}

}  // namespace navdata
