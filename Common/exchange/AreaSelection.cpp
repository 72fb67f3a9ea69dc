/*
 * Keeps a map frame, four text edits and a zoom flag in step while the user drags out areas. A
 * drag is clamped to the shown picture, its corners are turned into degrees through the current
 * frame, and the edits take the result. If a relief picture can be drawn, the frame then moves to
 * the new window, so the next drag is measured inside it. Unzoom returns all three to the world
 * map.
 */
#include "Common/exchange/AreaSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Exactly 180 stays as it is, while 190 becomes -170.
double East360(double lon) { return lon > 180 ? lon - 360 : lon; }
}  // namespace

TAreaSelection::TAreaSelection(std::unique_ptr<TEtopo1> relief, std::unique_ptr<TDepthPalette32> palette,
                               int mapWidth, int mapHeight)
    : relief_(std::move(relief)), palette_(std::move(palette)) {
  int w, h;
  Displayed(mapWidth, mapHeight, w, h);
  frame_.SetSize(w, h);
}

void TAreaSelection::Displayed(int width, int height, int& shownWidth, int& shownHeight) {
  if (width <= 0 || height <= 0) {
    shownWidth = shownHeight = 1;
    return;
  }
  // The smaller ratio wins, so both sides fit: 1000 x 500 gives 0.338 and is shown as 338 x 169.
  const double s = std::min(static_cast<double>(kView) / width, static_cast<double>(kView) / height);
  shownWidth = std::clamp(static_cast<int>(std::lround(width * s)), 1, kView);
  shownHeight = std::clamp(static_cast<int>(std::lround(height * s)), 1, kView);
}

std::string TAreaSelection::Format(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  // Tiny negatives such as -0.00001 round to a signed zero, which is replaced here.
  if (s == "-0.0000") s = "0.0000";
  return s;
}

void TAreaSelection::Unzoom(int mapWidth, int mapHeight) {
  frame_.SetWindow(worldmap::kWest, worldmap::kEast, worldmap::kSouth, worldmap::kNorth);
  int w, h;
  Displayed(mapWidth, mapHeight, w, h);
  frame_.SetSize(w, h);
  // The edges are written without East360, which would turn an east edge of 360 into 0.
  edits_ = {Format(worldmap::kWest), Format(worldmap::kNorth), Format(worldmap::kSouth), Format(worldmap::kEast)};
  zoomed_ = false;
}

std::string TAreaSelection::StatusAt(int x, int y) const {
  return "Lat:" + Format(frame_.YToLat(y)) + " Long:" + Format(East360(frame_.XToLong(x)));
}

TAreaSelection::Zoom TAreaSelection::Drop(int x0, int y0, int x1, int y1) {
  Zoom z;
  // A drag that starts or ends beside the picture (the view's empty band) ends at its edge.
  auto cx = [&](int x) { return std::clamp(x, 0, frame_.Width()); };
  auto cy = [&](int y) { return std::clamp(y, 0, frame_.Height()); };
  const int left = cx(std::min(x0, x1)), right = cx(std::max(x0, x1));
  const int top = cy(std::min(y0, y1)), bottom = cy(std::max(y0, y1));
  // Two pixels are refused and three accepted; a refused drag changes no state.
  if (right - left <= 2 || bottom - top <= 2) return z;
  z.accepted = true;
  // The corners must be read before SetWindow replaces the frame that they are measured in.
  const double west = frame_.XToLong(left), east = frame_.XToLong(right);
  const double north = frame_.YToLat(top), south = frame_.YToLat(bottom);
  edits_ = {Format(East360(west)), Format(north), Format(south), Format(East360(east))};
  zoomed_ = true;
  // The edits and zoomed_ have already changed here, so they keep the new area even when no
  // picture results.
  if (relief_ && palette_) z.picture = relief_->RenderArea(*palette_, north, south, east, west, z.reduced);
  if (z.picture) {
    frame_.SetWindow(west, east, south, north);
    int w, h;
    Displayed(z.picture->width, z.picture->height, w, h);
    frame_.SetSize(w, h);
  }
  return z;
}
