/*
 * Works out how the own vessel's model is found, placed, coloured and scaled, and formats the tide
 * readout. Files are read whole by readLines and parsed line by line with helpers that report
 * failure by their return value. ApplyBoatConfigFile overwrites just the vectors it can read, so
 * cfg must hold usable values beforehand, such as those from DefaultBoatConfig.
 */
#include "plotter/vessel/BoatModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Common/database/ColourNames.h"

namespace vessel {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The whole trimmed text must be a finite number. from_chars ignores the locale, takes no leading
// plus and accepts "inf" and "nan", which the last test turns away. A failure can still change
// out, as with "1.5x".
bool readFloat(const std::string& text, float& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  const char* end = t.data() + t.size();
  auto [p, ec] = std::from_chars(t.data(), end, out);
  return ec == std::errc() && p == end && std::isfinite(out);
}

// Parsing into a local first leaves v untouched unless all three numbers are good. A closing
// comma, as in "1,2,3,", adds no fourth part and passes.
bool readVector(const std::string& line, TVec3& v) {
  std::vector<std::string> parts;
  std::stringstream ss(line);
  std::string part;
  while (std::getline(ss, part, ',')) parts.push_back(part);
  if (parts.size() != 3) return false;
  TVec3 r;
  if (!readFloat(parts[0], r.x) || !readFloat(parts[1], r.y) || !readFloat(parts[2], r.z)) return false;
  v = r;
  return true;
}

std::vector<std::string> readLines(const std::string& path, bool& exists) {
  std::vector<std::string> lines;
  std::error_code ec;
  exists = std::filesystem::is_regular_file(path, ec);
  if (!exists) return lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

TBoatConfig DefaultBoatConfig(const std::string& modelPath) {
  const std::string name = lower(std::filesystem::path(modelPath).filename().string());
  TBoatConfig c;
  if (name == "benthora.3ds") {
    c.UnderBoat = {0, -0.6f, 3.3f};
  } else if (name == "trawler.obj") {
    c.UnderBoat = {0, -0.4f, 3.8f};
  } else if (name == "sternkoder.obj") {
    c.UnderBoat = {0, -0.4f, 3.9f};
  } else if (name == "lobster.obj" || name == "prawn.obj") {
    c.Position = {0, 0.5f, 0};
    c.Scale = {0.4f, 0.4f, 0.35f};
    c.UnderBoat = {0, -0.5f, 3.2f};
    c.FromBoat = {0, 0.5f, name == "lobster.obj" ? -4.f : -3.8f};
  }
  return c;
}

bool ApplyBoatConfigFile(const std::string& path, TBoatConfig& cfg) {
  bool exists = false;
  const std::vector<std::string> lines = readLines(path, exists);
  if (!exists) return false;
  TVec3* targets[] = {&cfg.Up, &cfg.Direction, &cfg.Position, &cfg.Scale, &cfg.FromBoat, &cfg.UnderBoat};
  for (size_t i = 1; i <= 6 && i < lines.size(); ++i) {
    TVec3 v;
    if (!readVector(lines[i], v)) break;
    // A written z of -4 becomes -5, the value TBoatConfig starts with.
    if (i == 5) v.z -= 1;
    *targets[i - 1] = v;
  }
  return true;
}

bool ColourFromText(const std::string& text, int32_t& colour) {
  const auto c = colournames::ColourFromText(text);
  if (c) colour = *c;
  return c.has_value();
}

bool ReadBoatColourFile(const std::string& path, std::array<std::optional<int32_t>, 5>& colours) {
  bool exists = false;
  const std::vector<std::string> lines = readLines(path, exists);
  if (!exists) return false;
  for (size_t i = 0; i < 5 && i < lines.size(); ++i) {
    int32_t c = 0;
    // Unlike in the configuration file, a bad line is passed over and later ones still count; its
    // entry keeps what the caller put there.
    if (ColourFromText(lines[i], c)) colours[i] = c;
  }
  return true;
}

// Integer division drops the fraction: 0xC0 less 30 per cent is 192 * 70 / 100 = 134. The
// percentage must lie in 0 to 100, or a channel can spill into its neighbours.
int32_t DarkenColour(int32_t colour, int percent) {
  const uint32_t c = uint32_t(colour) & 0xFFFFFF;
  auto ch = [&](int shift) {
    const int v = int((c >> shift) & 0xFF);
    return uint32_t(v * (100 - percent) / 100) << shift;
  };
  return int32_t(ch(0) | ch(8) | ch(16));
}

std::string SiblingFile(const std::string& modelPath, const std::string& extension) {
  return std::filesystem::path(modelPath).replace_extension(extension).string();
}

std::string ResolveBoatModelPath(const std::string& path, const std::string& programFolder, bool classic) {
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec)) return path;
  // The fishing default decides for both modes. Without it the given path comes back even if no
  // file is there, so the caller must be ready for a failed load.
  if (!std::filesystem::is_regular_file(programFolder + kFishingDefault, ec)) return path;
  return programFolder + (classic ? kClassicDefault : kFishingDefault);
}

// Steps build on Current, so two enlargements take 0.3 to 0.45 and then 0.675; no limit is set
// here.
void TBoatScale::Apply(int kind) {
  auto each = [&](auto f) {
    Current.x = f(Current.x), Current.y = f(Current.y), Current.z = f(Current.z);
  };
  if (kind == 0) each([](float v) { return v * 1.5f; });
  else if (kind == 1) each([](float v) { return v / 1.5f; });
  else Current = Configured;
}

double RingLift(double depthMetres) { return depthMetres >= 10 ? 2.0 : 0.1; }

std::string TideLine(double heightInUnit, const std::string& unit, double streamSpeed, double streamDirection) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.1f", heightInUnit);
  std::string s = buf + unit;
  // The unrounded value is tested, so a speed of 0.04 still adds " 0.0kt".
  if (streamSpeed != 0) {
    std::snprintf(buf, sizeof buf, " %.1fkt", streamSpeed);
    s += buf;
  }
  if (streamDirection != 0) {
    std::snprintf(buf, sizeof buf, " %.0f", streamDirection);
    s += buf;
    s += "\u00BA";
  }
  return s;
}

}  // namespace vessel
