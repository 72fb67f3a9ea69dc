#include "Common/exchange/RHPalette2D.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "Common/database/ColourNames.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/WholeFile.h"
#include "platform/system/Files.h"

namespace rhpalette {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "." numbers with leading blanks ("  2.07000000000000E+0000"); nan and inf are not numbers.
std::optional<double> Number(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> Integer(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> SplitCommas(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto comma = line.find(',');
    out.push_back(Trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    line.remove_prefix(comma + 1);
  }
}

}  // namespace

bool LoadPalette(const std::string& path, Slot& slot, std::string& message) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    message = "Missing RH palette " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in || !S_ISREG(st.st_mode)) {
    message = "Invalid palette file. Error=Cannot open " + path + ": " + std::strerror(errno ? errno : EISDIR);
    return false;
  }
  slot.name = path;
  // Palette files are a few kilobytes; a longer line is not a palette line.
  constexpr std::size_t kMaxLine = 4096;
  std::string line;
  bool atEnd = false;
  auto next = [&]() -> std::string_view {
    if (atEnd || !std::getline(in, line)) {
      atEnd = true;
      line.clear();
    }
    if (line.size() > kMaxLine) line.clear();
    return Trim(line);
  };
  const std::string version(next());
  next();
  slot.scale = Integer(next()).value_or(0);
  slot.e1Max = Number(next()).value_or(10000);
  slot.e2Max = Number(next()).value_or(10000);
  if (version != "1") {
    slot.e1Min = Number(next()).value_or(0);
    slot.e2Min = Number(next()).value_or(0);
  } else {
    slot.e1Min = slot.e2Min = 0;
  }
  slot.e1Range = slot.e1Max - slot.e1Min;
  slot.e2Range = slot.e2Max - slot.e2Min;
  next();
  if (auto c = colournames::ColourFromText(next())) slot.noClassColour = *c;
  for (Class& c : slot.classes) c.used = false;
  while (!atEnd) {
    const std::string_view l = next();
    if (l.empty()) continue;
    const auto f = SplitCommas(l);
    const auto n = Integer(f[0]);
    if (!n || *n < 1 || *n > 30 || f.size() < 2 || f[1].empty()) continue;
    Class& c = slot.classes[static_cast<std::size_t>(*n - 1)];
    auto field = [&](std::size_t i) { return i < f.size() ? std::string(f[i]) : std::string(); };
    c.e1Low = field(1);
    c.e1High = field(2);
    c.e2Low = field(3);
    c.e2High = field(4);
    const auto colour = colournames::ColourFromText(field(5));
    if (!colour) {
      message = "Invalid palette file. Error='" + field(5) + "' is not a valid colour (class " + std::to_string(*n) + ")";
      return false;
    }
    c.colour = *colour;
    c.used = true;
  }
  if (in.bad()) {
    message = "Invalid palette file. Error=Cannot read " + path;
    return false;
  }
  return true;
}

bool ClassRects(const Slot& slot, int width, int height, std::vector<Rect>& rects) {
  rects.clear();
  if (!(slot.e1Range != 0) || !(slot.e2Range != 0) || width <= 0 || height <= 0) return true;
  auto px = [](double v) {
    // Far outside the picture is still outside; keep it within int.
    return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6)));
  };
  for (const Class& c : slot.classes) {
    if (!c.used) continue;
    const auto e1Low = Number(c.e1Low), e1High = Number(c.e1High), e2Low = Number(c.e2Low), e2High = Number(c.e2High);
    if (!e1Low || !e1High || !e2Low || !e2High) return false;
    Rect r;
    r.left = px((*e2Low - slot.e2Min) / slot.e2Range * width);
    r.right = px((*e2High - slot.e2Min) / slot.e2Range * width);
    r.bottom = height - px((*e1Low - slot.e1Min) / slot.e1Range * height);
    r.top = height - px((*e1High - slot.e1Min) / slot.e1Range * height);
    r.colour = c.colour;
    rects.push_back(r);
  }
  return true;
}

std::string RoxAnnFileName(const std::string& vessel) { return vessel + "_" + kSuffix; }

std::string TransferRoxAnnPalette(const std::string& source, const std::string& folder, const std::string& fileName) {
  struct stat st{};
  if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kNoSource;
  if (!platform::isPlainFileName(fileName))
    return "Error: RoxAnn 2D palette import failed. The vessel name \"" + fileName +
           "\" cannot be part of a file name.";
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return kCopyFailed;  // no destination set: never the file system's root
  try {
    exchange::CopyFileWithProgress(source, dir + "/" + fileName);
  } catch (const exchange::FileError&) {
    return kCopyFailed;
  }
  return {};
}

}  // namespace rhpalette
