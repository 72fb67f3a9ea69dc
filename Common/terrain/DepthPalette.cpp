/*
 * Turns palette text into colour bands, spreads them over a range of heights and renders them into
 * the 512-pixel strip. A load replaces Bands_ as a whole, SetRange then rewrites only their
 * heights, and BuildStrip reads the bands together with LandTop, Smooth and FewTextureUnits. A
 * change to any of these shows in the strip only after BuildStrip runs again. StripLow and
 * StripHigh are results of that call.
 */
#include "Common/terrain/DepthPalette.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string Join(const std::string& folder, const std::string& rest) {
  if (folder.empty()) return rest;
  return folder.back() == '/' ? folder + rest : folder + "/" + rest;
}

// The whole word must be consumed: after a successful read peek() has to meet the end, so "12abc"
// is refused, as are infinities and NaN.
bool ParseReal(const std::string& s, double& v) {
  // "." decimal separator whatever the locale: strtod under the C locale of the program.
  std::istringstream in(s);
  in.imbue(std::locale::classic());
  in >> v;
  return in && in.peek() == EOF && std::isfinite(v);
}

// An empty string is refused first because strtoll would report it as a clean 0. errno is zeroed
// beforehand since strtoll sets it on overflow but does not reset it on success.
bool ParseInt(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

std::vector<TPaletteBand> ParsePaletteText(const std::string& text) {
  std::vector<TPaletteBand> bands;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string w[8];
    int n = 0;
    while (n < 8 && words >> w[n]) ++n;
    // Words after the eighth are ignored, so a line with a trailing remark still makes a band.
    if (n < 8) continue;
    double from, to;
    long long c[6];
    if (!ParseReal(w[0], from) || !ParseReal(w[4], to)) continue;
    if (!ParseInt(w[1], c[0]) || !ParseInt(w[2], c[1]) || !ParseInt(w[3], c[2]) ||
        !ParseInt(w[5], c[3]) || !ParseInt(w[6], c[4]) || !ParseInt(w[7], c[5]))
      continue;
    from = std::nearbyint(from);
    to = std::nearbyint(to);
    // Converting a double outside the int32_t range is undefined, so the test must come before the
    // casts.
    if (std::fabs(from) > 2147483647.0 || std::fabs(to) > 2147483647.0) continue;
    TPaletteBand b;
    b.From = static_cast<int32_t>(from);
    b.To = static_cast<int32_t>(to);
    // Colour values keep their low eight bits: 256 becomes 0 and -1 becomes 255.
    b.StartR = static_cast<uint8_t>(c[0] & 0xFF);
    b.StartG = static_cast<uint8_t>(c[1] & 0xFF);
    b.StartB = static_cast<uint8_t>(c[2] & 0xFF);
    b.EndR = static_cast<uint8_t>(c[3] & 0xFF);
    b.EndG = static_cast<uint8_t>(c[4] & 0xFF);
    b.EndB = static_cast<uint8_t>(c[5] & 0xFF);
    bands.push_back(b);
  }
  return bands;
}

std::string PaletteFileForName(const std::string& dataFolder, const std::string& name) {
  // A match also proves that the name is not empty, so back() is valid. "Benthora #3" gives '3' -
  // '1' = 2 and so pal2.cpt.
  if (name.find("Benthora #") != std::string::npos) {
    const char d = name.back();
    if (d < '1' || d > '9')
      throw std::invalid_argument("Palette name \"" + name + "\" does not end in a digit 1 to 9");
    return Join(dataFolder, "BenthoraPalettes/pal" + std::to_string(d - '1') + ".cpt");
  }
  if (name == "C-Plot Pro") return Join(dataFolder, "BenthoraPalettes/pal7.cpt");
  // empty() has to be tested before front(). Separators and ".." are refused because the name
  // becomes part of a path and could otherwise lead out of UserPalettes.
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos ||
      name.front() == '.' || name.find('\0') != std::string::npos)
    throw std::invalid_argument("Palette name \"" + name + "\" is not a plain file name");
  return Join(dataFolder, "UserPalettes/" + name + ".cpt");
}

TDepthPalette::TDepthPalette(std::string dataFolder) : DataFolder_(std::move(dataFolder)) {
  LoadPalette(0);
}

void TDepthPalette::LoadPalette(int n) {
  LoadPaletteFile(Join(DataFolder_, "BenthoraPalettes/pal" + std::to_string(n) + ".cpt"));
}

// Parses into a local list and moves it into Bands_ only after both size checks, so a throw leaves
// the previous bands untouched. An empty file yields empty text and ends in the no-band error.
void TDepthPalette::LoadPaletteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open palette file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<TPaletteBand> bands = ParsePaletteText(text.str());
  if (bands.empty()) throw std::runtime_error("Palette file " + path + " holds no colour band");
  if (bands.size() > static_cast<std::size_t>(kStripWidth))
    throw std::runtime_error("Palette file " + path + " holds more than " +
                             std::to_string(kStripWidth) + " colour bands");
  Bands_ = std::move(bands);
}

void TDepthPalette::AddBand(int32_t from, int32_t to, uint8_t startR, uint8_t startG,
                            uint8_t startB, uint8_t endR, uint8_t endG, uint8_t endB) {
  TPaletteBand b;
  b.From = from;
  b.To = to;
  b.StartR = startR;
  b.StartG = startG;
  b.StartB = startB;
  b.EndR = endR;
  b.EndG = endG;
  b.EndB = endB;
  Bands_.push_back(b);
}

// The bands climb from b by |b - a| in total, so b has to be the lower end for them to cover a..b.
// Each edge is computed from b rather than by adding a rounded step, so neighbours share an edge
// and the last one ends exactly at b + c. With a = 0, b = -100 and three bands the edges are -100,
// -67, -34 and 0.
void TDepthPalette::SetRange(int32_t a, int32_t b, int32_t landTop) {
  LandTop = landTop;
  const int64_t n = static_cast<int64_t>(Bands_.size());
  if (n == 0) return;
  // 64-bit arithmetic keeps the difference of two int32_t values and the products c * i from
  // overflowing.
  const int64_t c = std::llabs(static_cast<int64_t>(b) - a);
  for (int64_t i = 0; i < n; ++i) {
    Bands_[i].From = static_cast<int32_t>(b + (c * i) / n);
    Bands_[i].To = static_cast<int32_t>(b + (c * (i + 1)) / n);
  }
}

uint8_t TDepthPalette::Blend(uint8_t start, uint8_t end, double position, double width) {
  double t = width != 0 ? position / width : 0;
  // Written as a negation so that NaN also becomes 0. A zero width gives the start colour.
  if (!(t >= 0)) t = 0;
  if (t > 1) t = 1;
  return static_cast<uint8_t>(std::nearbyint(t * end + (1 - t) * start));
}

// Renders into a local strip and publishes it at the end. The two band checks throw before
// HasStrip_ is cleared, so a strip built earlier stays available then.
void TDepthPalette::BuildStrip() {
  const int n = BandCount();
  if (n < 1) throw std::runtime_error("Depth palette has no colour band to draw");
  if (n > kStripWidth)
    throw std::runtime_error("Depth palette has more colour bands than the strip has pixels");
  HasStrip_ = false;
  TStrip strip{};
  // Bands get equal whole widths whatever their height spans. Three bands take 170 pixels each, F
  // is 510, and the two pixels left over get the last end colour.
  const int w = kStripWidth / n;
  for (int i = 0; i < n; ++i) {
    const TPaletteBand& b = Bands_[i];
    for (int j = 0; j < w; ++j) {
      TStripPixel& p = strip[i * w + j];
      if (Smooth) {
        p.R = Blend(b.StartR, b.EndR, j, w);
        p.G = Blend(b.StartG, b.EndG, j, w);
        p.B = Blend(b.StartB, b.EndB, j, w);
      } else {
        p.R = b.StartR;
        p.G = b.StartG;
        p.B = b.StartB;
      }
    }
  }
  const int F = n * w;
  const TPaletteBand& last = Bands_.back();
  for (int k = F; k < kStripWidth; ++k) strip[k] = {last.EndR, last.EndG, last.EndB, 255};
  // F pixels cover StripLow to last.To, so 512 pixels reach proportionally further. Three bands
  // over -1000..0 give 512 * 1000 / 510 = 1004 and StripHigh = 4.
  StripLow = Bands_.front().From;
  StripHigh = StripLow + static_cast<int32_t>(std::nearbyint(
                             512.0 * (static_cast<double>(last.To) - StripLow) / F));

  const int32_t T = LandTop;
  // With land above 0 the water colours are squeezed to the lower part of a strip that reaches up
  // to LandTop, and the rest keeps the grey or white fill.
  if (T > 0) {
    TStrip squeezed;
    const uint8_t fill = FewTextureUnits ? 0x80 : 0xFF;
    squeezed.fill({fill, fill, fill, 255});
    // Ratio of the range up to LandTop to the range of the strip; pixel k moves to k / v. StripLow
    // = -1000, StripHigh = 0 and LandTop = 1000 give v = 2, so pixel 400 moves to 200. NaN arises
    // from 0 / 0 and leaves only the fill.
    const float v = static_cast<float>(static_cast<double>(T) - StripLow) /
                    static_cast<float>(static_cast<double>(StripHigh) - StripLow);
    if (!std::isnan(v)) {
      long i = 0;
      for (int k = 0; k < kStripWidth; ++k) {
        const float q = static_cast<float>(k) / v;
        // Writing to both the rounded and the truncated position closes some gaps when v is below
        // 1: at v = 0.8 pixel 3 gives 3.75 and fills 4 and 3.
        const float near = std::nearbyint(q), trunc = std::trunc(q);
        // Positions past the strip are dropped (also an infinite or negative quotient).
        if (near >= 0 && near < kStripWidth) squeezed[static_cast<int>(near)] = strip[k];
        if (trunc >= 0 && trunc < kStripWidth) squeezed[static_cast<int>(trunc)] = strip[k];
        // Ends as the position of the last pixel moved. The bounds keep the cast to long defined
        // for huge or infinite quotients.
        i = trunc >= 0 && trunc < 1e9f ? static_cast<long>(trunc) : (trunc < 0 ? -1 : 1000000000L);
      }
      if (StripHigh < 0) {
        // C is the pixel of height 0 in the widened strip. StripLow = -1000, StripHigh = -500 and
        // LandTop = 1000 give v = 4 and i = 127; C = 255.5 rounds to 256 and e becomes 255, so
        // pixels 128 to 255 take the last water colour.
        const double C = 511.0 / ((static_cast<double>(T) - StripLow) / -static_cast<double>(StripLow));
        long e = std::isfinite(C) ? static_cast<long>(std::clamp(std::nearbyint(C), -1e9, 1e9)) : 0;
        if (StripHigh < -4) e -= 1;
        // The last water colour reaches up to the pixel of height 0.
        while (i < e && i < kStripWidth - 1) {
          ++i;
          if (i >= 0) squeezed[i] = strip[kStripWidth - 1];
        }
      } else if (v > 10 && i < kStripWidth - 1 && i >= 0) {
        // When the widened range is over ten times the water range, the last moved pixel turns
        // white.
        squeezed[i] = {255, 255, 255, 255};
      }
    }
    strip = squeezed;
  }
  Strip_ = strip;
  HasStrip_ = true;
}
