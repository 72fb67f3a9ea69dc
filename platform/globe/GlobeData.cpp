/*
 * Reads and writes the globe's layer and environment text files, manages its layers and
 * presenters, and finds the object under a pixel. Loading goes from readWhole through a
 * line-by-line parser into a fresh result, which reaches the caller only once the whole text has
 * been accepted. Saving builds the full text in memory and passes it to writeAtomically. Hit
 * testing uses the view in both directions: the pixel becomes globe units for polygons, while
 * points and lines are projected to pixels.
 */
#include "platform/globe/GlobeData.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>

#include "platform/system/Files.h"

namespace globe {
namespace {

// 256 << 20 is 268,435,456 bytes; the limit is checked before the buffer is allocated.
constexpr size_t kMaxFileBytes = 256u << 20;

bool readWhole(const std::string& path, std::string& out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "Cannot open " + path;
    return false;
  }
  f.seekg(0, std::ios::end);
  const auto size = f.tellg();
  // tellg gives -1 on failure, so the sign is tested before the cast to size_t, and that case gets
  // the same message as an oversized file.
  if (size < 0 || size_t(size) > kMaxFileBytes) {
    if (error) *error = "File too large: " + path;
    return false;
  }
  out.resize(size_t(size));
  f.seekg(0);
  f.read(out.data(), size);
  if (!f) {
    if (error) *error = "Cannot read " + path;
    return false;
  }
  return true;
}

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole text must be a number: "12x", an empty string or a leading plus sign is refused.
// from_chars ignores the locale, so the decimal mark is a dot everywhere. It accepts "inf" and
// "nan", which isfinite then rejects.
bool parseDouble(const std::string& s, double& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

// Whole text only, as in parseDouble; a value too large for long long comes back as an error, not
// a wrapped number.
bool parseInt(const std::string& s, long long& v) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e;
}

// The result is false in every case, so a parser can report and leave in one return statement.
bool fail(std::string* error, int line, const std::string& what) {
  if (error) *error = "Line " + std::to_string(line) + ": " + what;
  return false;
}

// Writes a temporary file beside the target and renames it over the old one, so a failed write
// leaves the previous file intact. Staying in the same folder keeps the rename within one file
// system, and the process number keeps two processes off the same temporary name.
bool writeAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    // Pushes buffered text out now, so that a write error such as a full disk shows before the
    // rename.
    f.flush();
    if (!f) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  platform::giveFolderMode(tmp);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Distance from a point to a segment, by projecting the point onto it. Clamping t makes points
// beyond an end measure to that end: for (5,3) against (0,0)-(4,0), t is 20/16, clamped to 1,
// giving hypot(1,3), about 3.16. A segment of zero length uses t = 0, its start point.
double segDist(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

void TGeoDataObject::MoveTo(const TPointLL& p) {
  auto& c = Chain(0);
  if (c.empty()) c.push_back(p);
  else c[0] = p;
  Redraw();
}

// This is the middle of the box around all chains, not the mean of the points: x values 0, 0 and
// 10 give 5. An object without points yields a default point.
TPointLL TGeoDataObject::Centroid() const {
  bool any = false;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (const auto& chain : Chains)
    for (const auto& p : chain) {
      if (!any) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        any = true;
      }
      minX = std::min<int64_t>(minX, p.x);
      maxX = std::max<int64_t>(maxX, p.x);
      minY = std::min<int64_t>(minY, p.y);
      maxY = std::max<int64_t>(maxY, p.y);
    }
  if (!any) return {};
  // The sums are 64-bit, since adding two large coordinates could overflow an int.
  return {int((minX + maxX) / 2), int((minY + maxY) / 2), 0};
}

// With duplicate titles the earliest object wins. The layer keeps ownership of the result.
TGeoDataObject* TGlobeLayer::ObjectByTitle(const std::string& title) const {
  for (const auto& o : Objects)
    if (o->Title == title) return o.get();
  return nullptr;
}

// Works as a small state machine: first the header line, then keyword lines, and between "chain"
// and "end" nothing but points. Keywords such as "hidden" apply to the latest object. The first
// error drops the partly built layer and returns null.
std::unique_ptr<TGlobeLayer> ParseLayer(const std::string& text, std::string* error) {
  auto layer = std::make_unique<TGlobeLayer>();
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  bool header = false;
  TGeoDataObject* obj = nullptr;
  // Points into the object's Chains vector, which may move its elements when it grows. That is
  // harmless here because no chain can be added until "end" has cleared this pointer.
  std::vector<TPointLL>* chain = nullptr;
  auto bad = [&](const std::string& what) {
    fail(error, lineNo, what);
    return nullptr;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      if (line != "BENTHORA-LAYER 1") return bad("not a layer file");
      header = true;
      continue;
    }
    if (chain) {
      if (line == "end") {
        chain = nullptr;
        continue;
      }
      const auto sp = line.find_first_of(" \t");
      double lon, lat;
      if (sp == std::string::npos || !parseDouble(trim(line.substr(0, sp)), lon) ||
          !parseDouble(trim(line.substr(sp + 1)), lat))
        return bad("point expected");
      if (lon < -180 || lon > 180 || lat < -90 || lat > 90) return bad("point out of range");
      chain->push_back(PointLLFromDeg(lon, lat));
      continue;
    }
    const auto sp = line.find_first_of(" \t");
    // For a word standing alone, sp is npos and substr takes the whole line.
    const std::string word = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp + 1));
    if (word == "title") {
      layer->Title = rest;
    } else if (word == "object") {
      auto o = std::make_unique<TGeoDataObject>();
      o->Title = rest;
      obj = layer->Add(std::move(o));
    } else if (word == "presenter") {
      long long id;
      // The number is parsed as long long and range-checked before it is narrowed to int.
      if (!obj || !parseInt(rest, id) || id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return bad("presenter number expected after an object");
      obj->PresenterID = int(id);
    } else if (word == "hidden") {
      if (!obj) return bad("hidden outside an object");
      obj->Hidden = true;
    } else if (word == "chain") {
      if (!obj) return bad("chain outside an object");
      obj->Chains.emplace_back();
      chain = &obj->Chains.back();
    } else {
      return bad("unknown line");
    }
  }
  // Reached without a header when the text holds nothing but blank and # lines.
  if (!header) return bad("empty file");
  if (chain) return bad("chain not ended");
  return layer;
}

std::unique_ptr<TGlobeLayer> ReadLayerFile(const std::string& path, std::string* error) {
  std::string text;
  if (!readWhole(path, text, error)) return nullptr;
  auto layer = ParseLayer(text, error);
  if (layer) layer->FileName = path;
  return layer;
}

bool WriteLayerFile(const std::string& path, const TGlobeLayer& layer) {
  std::string out = "BENTHORA-LAYER 1\ntitle " + layer.Title + "\n";
  char buf[64];
  for (const auto& o : layer.Objects) {
    out += "object " + o->Title + "\npresenter " + std::to_string(o->PresenterID) + "\n";
    if (o->Hidden) out += "hidden\n";
    for (const auto& c : o->Chains) {
      out += "chain\n";
      for (const auto& p : c) {
        // The longest pair in range, "-180.000000 -90.000000", fits easily in the buffer.
        std::snprintf(buf, sizeof buf, "%.6f %.6f\n", UnitsToDeg(p.x), UnitsToDeg(p.y));
        out += buf;
      }
      out += "end\n";
    }
  }
  return writeAtomically(path, out);
}

// Values collect in a local copy, and env is replaced only at the end, so any error leaves the
// caller's settings untouched. Section names and keys ignore case; values keep theirs.
bool ParseEnvironment(const std::string& text, TGlobeEnvironment& env, std::string* error) {
  TGlobeEnvironment e;
  std::istringstream in(text);
  std::string raw, section;
  int lineNo = 0;
  // Keyed by number so that layers come out in numeric order, Layer2 before Layer10, whatever
  // their order in the file. Gaps close up, and a repeated number keeps its last value.
  std::map<long long, std::string> layers;
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail(error, lineNo, "bad section");
      // A lone "[" has already failed the test for "]", so the line has at least two characters
      // here.
      section = lower(line.substr(1, line.size() - 2));
      continue;
    }
    // Splits at the first equals sign, so a value may contain more of them.
    const auto eq = line.find('=');
    if (eq == std::string::npos) return fail(error, lineNo, "key=value expected");
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string val = trim(line.substr(eq + 1));
    if (section == "globe") {
      long long i;
      double d;
      if (key == "datadirectory") e.DataDirectory = val;
      else if (key == "surfacetexture") e.SurfaceTexture = val;
      else if (key == "surfacecolour") {
        if (!parseInt(val, i) || i < 0 || i > 0xFFFFFF) return fail(error, lineNo, "bad colour");
        e.SurfaceColour = TColourRef(i);
      } else if (key == "textheight") {
        if (!parseInt(val, i) || i < 1 || i > 500) return fail(error, lineNo, "bad text height");
        e.TextHeight = int(i);
      } else if (key == "projection") {
        if (!ProjectionFromName(val, e.Projection)) return fail(error, lineNo, "unknown projection");
      } else if (key == "altitude" || key == "xrotation" || key == "yrotation") {
        if (!parseDouble(val, d)) return fail(error, lineNo, "bad number");
        if (key == "altitude") {
          if (d < 0 || d > 1e12) return fail(error, lineNo, "bad altitude");
          e.Altitude = d;
        } else if (std::abs(d) > 360) {
          return fail(error, lineNo, "bad rotation");
        } else {
          (key == "xrotation" ? e.XRotation : e.YRotation) = d;
        }
      }
      // Unknown keys are left for later versions.
    } else if (section == "layers") {
      long long n;
      // The prefix test comes first because substr(5) would throw on a shorter key.
      if (key.rfind("layer", 0) != 0 || !parseInt(key.substr(5), n) || n < 1 || n > 1000)
        return fail(error, lineNo, "LayerN expected");
      layers[n] = val;
    } else {
      return fail(error, lineNo, "outside a known section");
    }
  }
  for (auto& [n, v] : layers) e.Layers.push_back(v);
  env = std::move(e);
  return true;
}

bool ReadEnvironmentFile(const std::string& path, TGlobeEnvironment& env, std::string* error) {
  std::string text;
  if (!readWhole(path, text, error)) return false;
  return ParseEnvironment(text, env, error);
}

std::string FormatEnvironment(const TGlobeEnvironment& env) {
  std::ostringstream o;
  // The classic locale keeps digit grouping and decimal commas out of the numbers, which the
  // parser would refuse.
  o.imbue(std::locale::classic());
  // Seventeen significant digits let a double survive saving and reading unchanged.
  o.precision(17);
  o << "[Globe]\nDataDirectory=" << env.DataDirectory << "\nSurfaceColour=" << env.SurfaceColour
    << "\nSurfaceTexture=" << env.SurfaceTexture << "\nTextHeight=" << env.TextHeight
    << "\nProjection=" << ProjectionName(env.Projection) << "\nAltitude=" << env.Altitude
    << "\nXRotation=" << env.XRotation << "\nYRotation=" << env.YRotation << "\n[Layers]\n";
  for (size_t i = 0; i < env.Layers.size(); ++i) o << "Layer" << i + 1 << "=" << env.Layers[i] << "\n";
  return o.str();
}

bool WriteEnvironmentFile(const std::string& path, const TGlobeEnvironment& env) {
  return writeAtomically(path, FormatEnvironment(env));
}

// Sets up two built-in presenters, -1 for points and -2 for lines. ObjectAtPixel treats an object
// whose presenter is not found as a polygon.
TGlobeData::TGlobeData() {
  TGlobePresenter point;
  point.ID = -1;
  point.Kind = TPresenterKind::Point;
  Presenters[-1] = point;
  TGlobePresenter line;
  line.ID = -2;
  line.Kind = TPresenterKind::Line;
  Presenters[-2] = line;
}

// Uses find, so asking for an unknown number returns null and adds no entry.
TGlobePresenter* TGlobeData::Presenter(int id) {
  auto it = Presenters.find(id);
  return it == Presenters.end() ? nullptr : &it->second;
}

// The returned pointer stays good when Layers grows, because the vector moves the owning pointers
// and not the layers themselves.
TGlobeLayer* TGlobeData::CreateLayer(const std::string& title) {
  Layers.push_back(std::make_unique<TGlobeLayer>());
  Layers.back()->Title = title;
  return Layers.back().get();
}

// Returns the new layer's index, or -1 with Layers unchanged.
int TGlobeData::LoadLayer(const std::string& path, std::string* error) {
  auto l = ReadLayerFile(path, error);
  if (!l) return -1;
  Layers.push_back(std::move(l));
  return int(Layers.size()) - 1;
}

// Adds up revisions and visibility flags. One visible layer at revision 2 with one hidden object
// at revision 3 gives 1 + 62 + 1 + 3 + 7 = 74.
uint64_t TGlobeData::Revision() const {
  uint64_t r = Layers.size();
  for (const auto& l : Layers) {
    r += l->Revision * 31 + (l->Visible ? 1 : 0);
    for (const auto& o : l->Objects) r += o->Revision + (o->Hidden ? 7 : 0);
  }
  return r;
}

// Even-odd test: each edge crossed to the right of p flips the answer. In a square from 0 to 10,
// the point (5,5) crosses just the right edge and is inside; (15,5) crosses none.
bool PointInPolygon(const std::vector<TPointLL>& ring, const TPointLL& p) {
  bool inside = false;
  const size_t n = ring.size();
  // Starting j at the last point closes the ring without a repeated first point. For an empty ring
  // n - 1 wraps round, but the loop body never runs.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = ring[i].x, yi = ring[i].y, xj = ring[j].x, yj = ring[j].y;
    // Comparing with > on both ends counts a shared corner once and skips level edges, so yj - yi
    // is never zero in the division.
    if ((yi > p.y) != (yj > p.y) && p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Searches layers and objects from last to first, so the latest added wins where several overlap.
// Hidden objects and invisible layers are skipped.
TGeoDataObject* TGlobeData::ObjectAtPixel(const TGlobeView& view, double px, double py, double pointRadius) const {
  const TPointLL at = view.PixelToUnits(px, py);
  // A pixel off the globe has no position for the polygon test, but points and lines are still
  // tried, as they are measured in pixels.
  const bool onGlobe = !(at.x == kOffGlobe && at.y == kOffGlobe);
  for (auto l = Layers.rbegin(); l != Layers.rend(); ++l) {
    if (!(*l)->Visible) continue;
    for (auto o = (*l)->Objects.rbegin(); o != (*l)->Objects.rend(); ++o) {
      const TGeoDataObject& obj = **o;
      if (obj.Hidden) continue;
      auto it = Presenters.find(obj.PresenterID);
      const TPresenterKind kind = it == Presenters.end() ? TPresenterKind::Polygon : it->second.Kind;
      for (const auto& chain : obj.Chains) {
        if (chain.empty()) continue;
        if (kind == TPresenterKind::Point) {
          double x, y;
          if (view.UnitsToPixel(chain[0], x, y) && std::hypot(x - px, y - py) <= pointRadius)
            return const_cast<TGeoDataObject*>(&obj);
        } else if (kind == TPresenterKind::Line) {
          double ax = 0, ay = 0;
          bool aVis = false;
          for (size_t i = 0; i < chain.size(); ++i) {
            double bx, by;
            const bool bVis = view.UnitsToPixel(chain[i], bx, by);
            // Both ends must be visible, so a segment running out of view is not matched; the
            // reach is 4 pixels.
            if (i > 0 && aVis && bVis && segDist(px, py, ax, ay, bx, by) <= 4)
              return const_cast<TGeoDataObject*>(&obj);
            ax = bx;
            ay = by;
            aVis = bVis;
          }
        } else if (onGlobe && chain.size() >= 3 && PointInPolygon(chain, at)) {
          return const_cast<TGeoDataObject*>(&obj);
        }
      }
    }
  }
  return nullptr;
}

// Tries the name as given first, relative to the working directory, and accepts only a regular
// file. Otherwise a relative name is joined to the data directory without checking that the result
// exists: "coast.txt" with "/data" becomes "/data/coast.txt".
std::string ResolveDataFile(const std::string& name, const std::string& dataDirectory) {
  if (name.empty()) return name;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
  if (dataDirectory.empty() || name.front() == '/') return name;
  std::string dir = dataDirectory;
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

}  // namespace globe
