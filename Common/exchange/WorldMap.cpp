/*
 * Rasterises land outlines into a Mercator picture. Draw projects each ring to pixel coordinates,
 * collects where its edges cross the pixel rows, fills between pairs of crossings in a land mask
 * shared by all rings, and finally colours the pixels from that mask. Frame describes the same
 * window, so that picture positions can be related to the map.
 */
#include "Common/exchange/WorldMap.h"

#include <algorithm>
#include <cmath>

namespace worldmap {

qmmercator::TMerc Frame(int width, int height) { return {kWest, kEast, kSouth, kNorth, width, height}; }

TArgbImage Draw(const std::vector<TRing>& land, int width, int height) {
  const int w = std::max(width, 1), h = std::max(height, 1);
  const double yNorth = qmmercator::TMerc::MercY(kNorth);
  const double yRange = yNorth - qmmercator::TMerc::MercY(kSouth);
  // Outlines closed over a pole would reach an infinite Mercator row.
  const auto row = [&](double lat) {
    return (yNorth - qmmercator::TMerc::MercY(std::clamp(lat, -89.9, 89.9))) / yRange * h;
  };
  const auto column = [&](double lon) { return (lon - kWest) / (kEast - kWest) * w; };

  std::vector<std::uint8_t> isLand(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::vector<double>> crossings(static_cast<std::size_t>(h));
  // Lists the rows the current ring crosses, so that only these are sorted and cleared and the row
  // buffers serve the next ring.
  std::vector<int> touched;
  std::vector<std::pair<double, double>> pts;
  for (const TRing& ring : land) {
    if (ring.size() < 3) continue;
    pts.clear();
    double minX = 1e300, maxX = -1e300;
    bool finite = true;
    for (const auto& [lon, lat] : ring) {
      if (!std::isfinite(lon) || !std::isfinite(lat)) finite = false;
      pts.emplace_back(column(lon), row(lat));
      minX = std::min(minX, pts.back().first);
      maxX = std::max(maxX, pts.back().first);
    }
    // The ring is dropped whole if a point is not finite. The width limit of two turns also bounds
    // the number of repeats below.
    if (!finite || maxX - minX > 2.0 * w) continue;
    // Scan lines through pixel centres; an edge owns the centres in [its top, its bottom).
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto [x0, y0] = pts[i];
      const auto [x1, y1] = pts[(i + 1) % pts.size()];
      // A level edge crosses no row centre line, and would divide by zero below.
      if (y0 == y1) continue;
      const double top = std::min(y0, y1), bottom = std::max(y0, y1);
      // An edge from 1.2 to 3.5 gets rows 1 and 2; centre 3.5 is left to the edge that goes on
      // from there. A shared corner is thus counted once and crossings stay paired.
      const int r0 = std::max(0, static_cast<int>(std::ceil(top - 0.5)));
      const int r1 = std::min(h, static_cast<int>(std::ceil(bottom - 0.5)));
      for (int r = r0; r < r1; ++r) {
        auto& c = crossings[static_cast<std::size_t>(r)];
        if (c.empty()) touched.push_back(r);
        c.push_back(x0 + (r + 0.5 - y0) * (x1 - x0) / (y1 - y0));
      }
    }
    // The map is one turn round: a ring west of its west edge shows again a turn east.
    const int k0 = static_cast<int>(std::floor(-maxX / w)), k1 = static_cast<int>(std::ceil((w - minX) / w));
    for (int r : touched) {
      auto& c = crossings[static_cast<std::size_t>(r)];
      std::sort(c.begin(), c.end());
      std::uint8_t* line = isLand.data() + static_cast<std::size_t>(r) * w;
      for (std::size_t k = 0; k + 1 < c.size(); k += 2)
        for (int turn = k0; turn <= k1; ++turn) {
          // At width 676, a ring from 10° W to 20° E spans about -18.8 to 37.6: turn 0 fills the
          // west edge, turn 1 the east edge from 657.2. Other turns are clipped to nothing.
          const double a = c[k] + static_cast<double>(turn) * w, b = c[k + 1] + static_cast<double>(turn) * w;
          const int from = std::max(0, static_cast<int>(std::ceil(a - 0.5)));
          const int to = std::min(w, static_cast<int>(std::ceil(b - 0.5)));
          for (int x = from; x < to; ++x) line[x] = 1;
        }
      // Must be empty before the next ring, or crossings of two rings would be paired with each
      // other.
      c.clear();
    }
    touched.clear();
  }

  TArgbImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(isLand.size());
  // Only x wraps, -1 becoming w - 1; callers must keep y within the picture.
  const auto at = [&](int x, int y) { return isLand[static_cast<std::size_t>(y) * w + (x + w) % w]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t here = at(x, y);
      // Compares the mask, not the colours already written, so marking one coast pixel cannot make
      // its neighbour count as coast.
      const bool coast = at(x - 1, y) != here || at(x + 1, y) != here || (y > 0 && at(x, y - 1) != here) ||
                         (y + 1 < h && at(x, y + 1) != here);
      img.pixels[static_cast<std::size_t>(y) * w + x] = coast ? kCoast : here ? kLand : kSea;
    }
  return img;
}

}  // namespace worldmap
