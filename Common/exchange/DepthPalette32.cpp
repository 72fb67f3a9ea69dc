/*
 * Turns a list of depth bands into a lookup table whose size is a power of two, at most 4096
 * entries. Changing the bands or a display option only marks the table as stale; it is rebuilt by
 * the next lookup, or by a request for the table or its maximum. Loading a file rebuilds it at
 * once. A lookup scales the value between the minimum and maximum found by the build, and values
 * outside take the colour at the nearer end.
 */
#include "Common/exchange/DepthPalette32.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Common/exchange/TextLines.h"
#include "Common/exchange/WholeFile.h"

namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

// Mixes each of the four channels, alpha included. Weight 0 gives a and 255 gives b; the division
// rounds down.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ((ca * (255 - w) + cb * w) / 255) << shift;
  }
  return out;
}

}  // namespace

TDepthPalette32::TDepthPalette32(const std::string& path) { LoadFromFile(path); }

void TDepthPalette32::LoadFromFile(const std::string& path) {
  // Opened before the bands are cleared, so a file that cannot be opened leaves the loaded palette
  // in place.
  exchange::LineReader lines(path);  // FileError (a runtime_error) when missing
  bands_.clear();
  std::string line;
  while (lines.Next(line)) {
    const auto w = exchange::SplitWords(line);
    if (w.size() < 8) continue;
    double v[8];
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i) {
      const auto n = exchange::ParseNumber(w[i]);
      // The limit keeps the rounded depths within 32 bits and the colour parts within the range of
      // lround.
      ok = n && std::fabs(*n) < 2e9;
      if (ok) v[i] = *n;
    }
    if (!ok) continue;
    auto colour = [&](int at) {
      std::uint32_t c = 0xFF000000u;
      for (int k = 0; k < 3; ++k) {
        // Wraps into 0 to 255, also for negatives: 256 becomes 0 and -1 becomes 255.
        const long part = ((std::lround(v[at + k]) % 256) + 256) % 256;
        c |= static_cast<std::uint32_t>(part) << (16 - 8 * k);
      }
      return c;
    };
    bands_.push_back({static_cast<std::int32_t>(std::nearbyint(v[0])), static_cast<std::int32_t>(std::nearbyint(v[4])),
                      colour(1), colour(5)});
  }
  rebuild_ = true;
  BuildTable();
}

void TDepthPalette32::AddBand(const Band& b) {
  bands_.push_back(b);
  rebuild_ = true;
}

void TDepthPalette32::ClearBands() {
  bands_.clear();
  rebuild_ = true;
}

void TDepthPalette32::SetSmooth(bool on) {
  smooth_ = on;
  rebuild_ = true;
}

void TDepthPalette32::SetContourMarks(bool on) {
  marks_ = on;
  rebuild_ = true;
}

const std::vector<std::uint32_t>& TDepthPalette32::Table() {
  if (rebuild_) BuildTable();
  return table_;
}

int TDepthPalette32::Maximum() {
  if (rebuild_) BuildTable();
  return maximum_;
}

void TDepthPalette32::BuildTable() {
  rebuild_ = false;
  if (bands_.empty()) {
    table_.assign(1, kBlack);
    mask_ = 0;
    minimum_ = 0;
    maximum_ = 1;
    return;
  }
  // The span runs from the first band's z0 to the last band's z1, so the bands are expected in
  // ascending order.
  minimum_ = bands_.front().z0;
  const double span = static_cast<double>(bands_.back().z1) - minimum_;
  if (!(span > 0)) {
    // No usable span: one colour, the first band's.
    table_.assign(1, bands_.front().c0);
    mask_ = 0;
    maximum_ = minimum_ + 1;
    return;
  }
  double c = 0, n = 0;
  if (span < 4096) {
    // Uses a whole number of entries per depth unit. A span of 100 gives 40 entries a unit, 4000
    // in all, and a table of 4096.
    const double k = std::max(1.0, std::floor(4095.0 / span));
    c = k;
    n = span * k;
  } else {
    const double f = 4096.0 / span;
    const double count = static_cast<double>(bands_.size());
    // Here one entry covers more than one unit or just one. With 20 bands over 10000, f is 0.4096,
    // 20 * f is cut from 8.192 to 8, and c becomes 0.4, which needs 4000 entries.
    c = count <= interval_ ? std::trunc(count * f) / count : std::trunc(interval_ * f) / interval_;
    n = std::trunc(span * c);
  }
  // Entries between contour marks: 100 units at 0.4 entries each put a mark on every 40th entry.
  const long step = std::lround(interval_ * c);
  std::size_t size = 1;
  while (size < n && size < 4096) size <<= 1;
  table_.assign(size, kBlack);
  mask_ = static_cast<std::uint32_t>(size - 1);

  std::size_t pos = 0;
  long counter = 0;
  // The bands may fill less than the table, so the maximum is stretched to match. With 4000 of
  // 4096 entries used for a span of 10000, it lies 10240 above the minimum, and depths still meet
  // their own bands.
  double totalLength = 0;
  auto put = [&](std::uint32_t colour) {
    ++counter;
    if (step > 0 && counter == step) {
      if (marks_) colour = kBlack;
      counter = 0;
    }
    if (pos < size) table_[pos] = colour;
    ++pos;
  };
  for (const Band& b : bands_) {
    // A band whose z1 is below its z0 takes no entries.
    const long length = std::max(0L, std::lround(c * (static_cast<double>(b.z1) - b.z0)));
    totalLength += static_cast<double>(length);
    // With smoothing, the weight grows along the band: entry 20 of 40 gets 20 * 255 / 40 = 127.
    for (long j = 0; j < length && pos < size; ++j)
      put(smooth_ ? Blend(b.c0, b.c1, static_cast<std::uint32_t>(std::min<long>(255, j * 255 / length))) : b.c0);
    if (pos >= size) pos = size;
  }
  while (pos < size) put(bands_.back().c1);
  // A table whose bands take no entries keeps the palette's own span.
  maximum_ = totalLength > 0
                 ? minimum_ + static_cast<int>(std::nearbyint(static_cast<double>(mask_ + 1) * span / totalLength))
                 : minimum_ + static_cast<int>(span);
  // Keeps the divisor in ColourOfDepth above zero.
  if (maximum_ <= minimum_) maximum_ = minimum_ + 1;
}

std::uint32_t TDepthPalette32::ColourOfDepth(int value) {
  if (rebuild_) BuildTable();
  // Computed in 64 bits, as the difference times the mask can exceed 32.
  const long long index = (static_cast<long long>(value) - minimum_) * mask_ / (static_cast<long long>(maximum_) - minimum_);
  if (index < 0) return table_.front();
  if (index > mask_) return table_.back();
  return table_[static_cast<std::size_t>(index)];
}
