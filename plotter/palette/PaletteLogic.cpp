/*
 * Turns heights into whole range-box values, holds settings to limits, builds sorted palette lists
 * and finds the file a deletion would remove. The functions share no state and need no order of
 * calls; the lists are read from disk again at each call. The two deletion functions delete
 * nothing themselves: they hand back a refusal or a path, and leave both empty when there is
 * nothing to do.
 */
#include "plotter/palette/PaletteLogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "Common/geo/UnitConversion.h"
#include "platform/system/Files.h"

namespace fs = std::filesystem;

namespace palette {

// A span of 250 stops p at 100 and gives 10; a span of 5 gives 0.1, while one under 1 gives 1.
float LegendStep(float a, float b) {
  const float c = std::fabs(a - b);
  if (c < 1) return 1;
  float p = 1000000;
  while (p > c) p /= 10;
  return p / 10;
}

TBoxRange AutoRange(float low, float high, float water, bool inshore, int depthScale, float lakeOffset) {
  if (high > water) high = water;
  // Heights grow upward, so a low at or above the water leaves no depth to show, and 100 height
  // units below the water are used.
  if (low >= water) low = water - 100;
  if (inshore) {
    if (high - low < 10) low = high - 10;
  } else if (high == low) {
    low = high - 1;
  }
  float shallow = UnitConversion::MetresToDepthUnit(-high);
  const float deep = UnitConversion::MetresToDepthUnit(-low);
  const float step = LegendStep(deep, shallow);
  const float q = shallow / step;
  // Rounds down to a whole step, below zero as well: with step 10, 253 becomes 250 and -3 becomes
  // -10.
  if (q != std::trunc(q)) shallow = (q >= 0 ? std::trunc(q) : std::trunc(q) - 1) * step;
  else shallow = q * step;
  float t = shallow;
  // Ends on the first step strictly beyond deep: from 250 by 10, a deep of 987 gives 990 and one
  // of 990 gives 1000. Multiplying by k avoids piling up rounding errors.
  for (int k = 1; t <= deep; ++k) t = shallow + float(k) * step;
  const double ds = depthScale > 0 ? depthScale : 1;
  return {int(std::nearbyint((shallow + lakeOffset) / ds)), int(std::nearbyint((t + lakeOffset) / ds))};
}

std::optional<TAppliedRange> AppliedRange(int minBox, int maxBox, int depthScale) {
  const auto conv = [depthScale](int v) -> std::optional<int> {
    const double m = UnitConversion::DepthUnitToMetres(float(std::nearbyint(double(v) * depthScale)));
    // The limit keeps the cast within int, whose largest value is 2147483647; the product above is
    // taken in double for the same reason.
    if (!std::isfinite(m) || std::fabs(m) > 2e9) return std::nullopt;
    return int(std::nearbyint(m));
  };
  const auto s = conv(minBox), d = conv(maxBox);
  if (!s || !d) return std::nullopt;
  return TAppliedRange{*s, *d};
}

void ClampPaletteSettings(TPaletteSettings& s, bool inshore) {
  if (s.DName.empty()) s.DName = "Benthora #1";
  if (s.RHName.empty()) s.RHName = "Benthora.rhd";
  if (s.VScale > 100 || s.VScale < 1) s.VScale = 1;
  // An empty or reversed range is replaced and also flagged for an automatic one.
  if (s.Low >= s.High) {
    s.AutoRangeRequest = true;
    s.High = inshore ? 100 : 1000;
    s.Low = 0;
  }
  if (!(s.ContourInterval >= 0.1)) s.ContourInterval = 10;
  if (s.Shading > 6 || s.Shading < 0) s.Shading = 4;
}

// Items 0 to 3 are 1, 10, 20 and 50 percent of base, so 200 gives 2, 20, 40 and 100. Items 5 and 6
// ignore base; item 4 and unknown ones return it unchanged.
int ShadingLevelFor(int index, int base) {
  switch (index) {
    case 0: return int(std::trunc(base / 100.0 * 1));
    case 1: return int(std::trunc(base / 100.0 * 10));
    case 2: return int(std::trunc(base / 100.0 * 20));
    case 3: return int(std::trunc(base / 100.0 * 50));
    case 5: return 128;
    case 6: return 192;
    default: return base;
  }
}

namespace {

// Names as a reader orders them: letters without regard to case, and a run of digits by its
// number, so "bad2" comes before "bad10" and "Benthora" among the b's.
bool namedBefore(const std::string& a, const std::string& b) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      size_t si = i, sj = j;  // leading zeros count nothing
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Without leading zeros the longer run is the larger number, so 007 precedes 12, and runs
      // too long for an integer still compare.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      const int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei, j = ej;
      continue;
    }
    if (lower(a[i]) != lower(b[j])) return lower(a[i]) < lower(b[j]);
    ++i, ++j;
  }
  if (i < a.size() || j < b.size()) return j < b.size();
  return a < b;  // names equal but for case or leading zeros keep one fixed order
}

// Files (not folders) of a folder whose extension starts with the given one, without regard to
// case; a missing folder lists nothing.
std::vector<std::string> filesWithExtension(const fs::path& folder, const std::string& ext, bool exact) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // increment sets ec afresh, so a failure here skips one entry without ending the loop.
    if (!it->is_regular_file(ec)) continue;
    std::string e = it->path().extension().string();
    std::transform(e.begin(), e.end(), e.begin(), ::tolower);
    // ext must be lower case, since e has been lowered. The prefix form lets .rh find .rhd too.
    if (exact ? e == ext : e.rfind(ext, 0) == 0) out.push_back(it->path().filename().string());
  }
  return out;
}

bool plainName(const std::string& name) { return platform::isPlainFileName(name); }

fs::path folderOf(const std::string& data, const char* name) { return platform::pathNoCase(data, name); }

}  // namespace

std::vector<std::string> DepthPaletteNames(const std::string& dataFolder, int plotterFamily) {
  std::vector<std::string> names;
  for (int i = 1; i <= 7; ++i) names.push_back("Benthora #" + std::to_string(i));
  names.push_back(plotterFamily == 2 ? "C-Plot Pro" : "Benthora #8");
  std::vector<std::string> users;
  for (const std::string& f : filesWithExtension(folderOf(dataFolder, "UserPalettes"), ".cpt", true))
    users.push_back(f.substr(0, f.size() - 4));
  // Only the user names are sorted, so the eight built-in ones keep their places.
  std::sort(users.begin(), users.end(), namedBefore);
  names.insert(names.end(), users.begin(), users.end());
  return names;
}

TSeafloorList SeafloorPaletteList(const std::string& dataFolder, const std::string& current) {
  TSeafloorList l;
  const fs::path folder = folderOf(dataFolder, "RHPalettes");
  l.Names = filesWithExtension(folder, ".rh", false);
  std::sort(l.Names.begin(), l.Names.end(), namedBefore);
  if (!current.empty()) {
    const auto it = std::find(l.Names.begin(), l.Names.end(), current);
    if (it != l.Names.end()) {
      l.Selected = int(it - l.Names.begin());
    } else {
      std::error_code ec;
      const bool exists = plainName(current) && fs::is_regular_file(folder / current, ec);
      // Goes in after the sort, so it stays at the top: an existing file whose extension the
      // listing does not take is still shown and selected.
      l.Names.insert(l.Names.begin(), exists ? current : std::string("Benthora.rhd"));
      l.Selected = 0;
    }
  } else {
    if (l.Names.empty()) l.Names.push_back("Benthora.rhd");
    l.Selected = 0;
  }
  return l;
}

TDeletion DepthPaletteDeletion(const std::string& dataFolder, const std::string& name) {
  if (name.rfind("Benthora", 0) == 0 || name.rfind("RoughHard", 0) == 0) return {"Can not delete a Benthora palette.", ""};
  if (!plainName(name)) return {};
  const fs::path file = folderOf(dataFolder, "UserPalettes") / (name + ".cpt");
  std::error_code ec;
  return {"", fs::is_regular_file(file, ec) ? file.string() : std::string()};
}

TDeletion SeafloorPaletteDeletion(const std::string& dataFolder, const std::string& name) {
  if (name.find(".rhd") != std::string::npos) return {"Can not delete a default RH palette.", ""};
  if (!plainName(name)) return {};
  // Here the name carries its extension already; DepthPaletteDeletion has to add it.
  const fs::path file = folderOf(dataFolder, "RHPalettes") / name;
  std::error_code ec;
  return {"", fs::is_regular_file(file, ec) ? file.string() : std::string()};
}

}  // namespace palette
