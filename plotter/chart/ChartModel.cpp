/*
 * Turns positions, pixels, grid cells and Mercator metres into one another for the 2D chart, and
 * works out its zooming, ruler, picks and texts without painting anything. Two things have to
 * change together: the View edges, which say what part of the colour bitmap shows, and Merc, which
 * maps the paint box to the earth. Zoom, Forward and Unzoom move both at once. The boat is stored
 * in pixels, so these methods read its position before the mapping changes and place it again
 * afterwards. The free functions hold no state and take what they need as arguments.
 */
#include "plotter/chart/ChartModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"

namespace chart {
using namespace uLLFunctions;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPickRange = 400;  // metres, sum of the x and y differences

std::string printf1(const char* format, double v) {
  char b[64];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

int truncF(float v) { return static_cast<int>(v); }

}  // namespace

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundF(float v) { return static_cast<int>(std::nearbyint(v)); }
int RoundAngle(float degrees) { return RoundF(degrees - 0.5f); }
// The remainder keeps the sign of its dividend, so 360 is added before the second one: -30 stays
// -30, becomes 330 and remains 330.
int WrapAngle(int degrees) { return ((degrees % 360) + 360) % 360; }

// ---------------------------------------------------------------- the outline

TBoat::TBoat(int length, int width) : HullLength(length), HullWidth(width) {
  const int L = length, W = width;
  // Bow first, then round the stern, with y growing downwards. Integer division truncates towards
  // zero: a 30 by 10 hull gives (0,-15), (-5,-7), (-5,15), (5,15), (5,-7).
  HullPoints = {TIntPoint{0, -L / 2}, TIntPoint{-W / 2, -L / 4}, TIntPoint{-W / 2, L / 2},
                TIntPoint{W / 2, L / 2}, TIntPoint{W / 2, -L / 4}};
}

std::array<TIntPoint, 5> TBoat::Outline() const {
  // With the 90 degrees added, s is the cosine of the hull angle and c is minus its sine. At angle
  // 90 the bow (0,-15) therefore turns to (15,0), pointing right.
  const double t = (HullAngle + 90) * kPi / 180;
  const double s = std::sin(t), c = std::cos(t);
  std::array<TIntPoint, 5> out;
  for (size_t i = 0; i < 5; ++i) {
    const double x = HullPoints[i].x, y = HullPoints[i].y;
    // Rounding happens before the position is added, so the outline keeps the same shape wherever
    // the boat stands.
    out[i] = {RoundF(static_cast<float>(x * s + y * c)) + PosX, RoundF(static_cast<float>(y * s - x * c)) + PosY};
  }
  return out;
}

TIntPoint TBoat::DirectionEnd() const {
  const double u = (ViewAngle + 90) * kPi / 180;
  // The line is a full hull length long while the bow is only half a length away, so with equal
  // angles it reaches past the bow. A view angle of 0 gives (0, -HullLength), straight up.
  return {RoundF(static_cast<float>(-HullLength * std::cos(u))) + PosX,
          RoundF(static_cast<float>(-HullLength * std::sin(u))) + PosY};
}

void TBoat::Turn(int anchorX, int anchorY, int x, int y) {
  // The movement is added to the present angle, so a repeated call with the same anchor turns the
  // hull again. From anchor (100,100) to (97,98) adds 3 + 2 = 5 degrees.
  HullAngle = WrapAngle(HullAngle + (anchorX - x) + (anchorY - y));
}

// ---------------------------------------------------------------- ruler

void TRuler::Clear() {
  Points.clear();
  TotalDistance = 0;
  LastLat = LastLong = 0;
  // Without this the next click would add a leg from the end of the cleared ruler.
  HasLast = false;
}

void TRuler::Click(double lat, double lon, float mx, float my) {
  if (HasLast) {
    const double d = Distance(LastLat, LastLong, lat, lon);
    // One NaN would stick in the total for good, so such a leg is left out; the click still
    // becomes the start of the next leg.
    if (!std::isnan(d)) TotalDistance += d;
  }
  LastLat = lat;
  LastLong = lon;
  HasLast = true;
  Points.emplace_back(mx, my);
}

// ---------------------------------------------------------------- buttons

TDisplayState ApplyDisplayButtons(const TDisplayButtons& b, int paletteKind) {
  TDisplayState s;
  s.PaletteKind = paletteKind;
  s.PointsImage = b.ShowPoints ? 7 : 6;
  // Point markers need both their own layer's button and the points button.
  s.ShowDepthPoints = b.ShowDepth && b.ShowPoints;
  if (b.ShowDepth) {
    s.DepthImage = 22;
    s.PaletteKind = 0;
  } else {
    s.DepthImage = 9;
  }
  s.ShowMarks = b.ShowMarks;
  s.MarksImage = b.ShowMarks ? 19 : 18;
  s.ShowRHPoints = b.ShowRH && b.ShowPoints;
  // Tested after the depth button, so with both down the roughness/hardness palette wins. With
  // neither down the caller's palette kind stays.
  if (b.ShowRH) {
    s.PaletteKind = 2;
    s.RHImage = 20;
  } else {
    s.RHImage = 8;
  }
  return s;
}

TSecondPalette ToggleSecondPalette(int image, bool depth2Down) {
  TSecondPalette p;
  // Images 25 and 26 stand for a hidden strip, 23 and 24 for a shown one. Stepping by 2 keeps the
  // odd night or even day variant: 26 becomes 24, and 24 becomes 26 again.
  if (image == 25 || image == 26) {
    p.Image = image - 2;
    p.StripShown = true;
    p.LeftPanelHeight = 740;
    p.PaletteMode = 20;
  } else {
    p.Image = image + 2;
    p.StripShown = false;
    p.LeftPanelHeight = 440;
    p.PaletteMode = depth2Down ? 10 : 20;
  }
  return p;
}

int SecondPaletteImage(int image, bool night) {
  if (night) return image < 25 ? 23 : 25;
  return image < 25 ? 24 : 26;
}

int HideButtonImage(bool night) { return night ? 23 : 24; }

// ---------------------------------------------------------------- texts

TPositionTexts PositionTexts(double lat, double lon) {
  TPositionTexts t;
  t.SimLat = Mercator::FormatNmeaDegMin(true, lat);
  // Longitudes may arrive in 0..360, so 190 becomes -170 before either text is made.
  if (lon > 180) lon -= 360;
  t.SimLong = Mercator::FormatNmeaDegMin(false, lon);
  t.Panel = Mercator::FormatDegMin(true, lat) + "  :  " + Mercator::FormatDegMin(false, lon);
  return t;
}

TDepthReadout DepthReadout(int heightValue, int depthScale, bool lakeMode, int lakeAltitude,
                           bool inshore, int depthUnit) {
  TDepthReadout r;
  // Heights count up and depths down, hence the minus sign; a scale of 0 or less counts as 1. In a
  // lake at altitude 100 with scale 10, a height of 875 gives -87.5 + 100 = 12.5 metres.
  double d = -static_cast<double>(heightValue) / std::max(1, depthScale);
  if (lakeMode && lakeAltitude > 0) d += lakeAltitude;
  if (d == 0) d = 0;  // a bed at the surface reads 0, never "-0"
  char b[64];
  auto res = std::to_chars(b, b + sizeof b, d);
  // to_chars writes no terminating zero, so the end has to come from res.ptr.
  r.SimDepth.assign(b, res.ptr);
  static constexpr float kToUnit[] = {1.0f, 1 / 1.8288f, 1 / 0.3048f};
  static const char* const kWord[] = {" Metres", " Fathoms", " Feet"};
  // An unknown unit must not index the tables; the value then stays in metres and gets no unit
  // word.
  const bool known = depthUnit >= 0 && depthUnit <= 2;
  const float v = known ? static_cast<float>(d) * kToUnit[depthUnit] : static_cast<float>(d);
  r.Panel = printf1(inshore ? "Depth: %8.1f " : "Depth: %8.0f ", v);
  if (known) r.Panel += kWord[depthUnit];
  return r;
}

std::string RHReadout(int rough, int hard) {
  return printf1("Roughness: %5.0f ", rough) + printf1("  Hardness: %5.0f ", hard);
}

std::string RulerTotalText(double total) { return "Total: " + DistanceText(total) + " "; }

std::string RulerLegText(double total, bool metric, double lat1, double lon1, double lat2, double lon2) {
  return "Total: " + DistanceText(total) + ", Leg: " + DistanceBetweenText(metric, lat1, lon1, lat2, lon2) + " ";
}

std::string SimSentences(const std::string& lat, const std::string& lon, const std::string& depth) {
  // The three texts are inserted as they come, so they must already be in sentence form; all the
  // rest is fixed.
  return "$GPRMC,133000,A," + lat + "," + lon + ",1.0,45.0,240406,1.0,W+68\r\n" + "$SDDPT," + depth +
         ",0.0+64\r\n";
}

// ---------------------------------------------------------------- the model

TChartModel::TChartModel() { Boat.PosX = Boat.PosY = 100; Boat.Shown = true; }

void TChartModel::SetHeightData(double west, double east, double south, double north, int gridSize) {
  GridSize = gridSize > 0 ? gridSize : 1024;
  Merc = std::make_unique<::TMerc>(west, east, south, north, Width, Height);
  FrameWindow = {west, east, south, north};
  ViewLeft = ViewTop = 0;
  ViewRight = ViewBottom = GridSize;
}

void TChartModel::NewFrame(double west, double east, double south, double north, int gridSize) {
  // A missing size keeps the present grid, unlike SetHeightData, which falls back to 1024. The
  // View edges are left alone here, so a kept view survives a new frame.
  GridSize = gridSize > 0 ? gridSize : GridSize;
  Merc = std::make_unique<::TMerc>(west, east, south, north, GridSize, GridSize);
  Merc->SetSize(Width, Height);
  FrameWindow = {west, east, south, north};
}

void TChartModel::ResetView(int bitmapWidth) {
  ViewLeft = ViewTop = 0;
  ViewRight = ViewBottom = bitmapWidth > 0 ? bitmapWidth : GridSize;
  if (Merc) Merc->Reset();
  // The entries themselves stay, so Forward can walk through the zooms again from the first one.
  HistoryIndex = -1;
}

void TChartModel::SetSize(int width, int height) {
  // Width and Height are divisors in PixelToCell, Zoom and ZoomDragRect, so neither may reach 0.
  Width = std::max(1, width);
  Height = std::max(1, height);
  if (Merc) Merc->SetSize(Width, Height);
}

void TChartModel::PixelToLatLong(double x, double y, double& lat, double& lon) const {
  lat = Merc ? Merc->YToLat(y) : 0;
  lon = Merc ? Merc->XToLong(x) : 0;
}

TIntPoint TChartModel::LatLongToPixel(double lat, double lon) const {
  if (!Merc) return {};
  // The frame is asked in 0..360 longitudes, as in VisibleMarks: -10 becomes 350.
  if (lon < 0) lon += 360;
  return {Merc->LongToX(lon), Merc->LatToY(lat)};
}

void TChartModel::PixelToMetres(double x, double y, double& mx, double& my) const {
  mx = my = 0;
  if (Merc) Merc->PixelToMetres(x, y, mx, my);
}

TPointScale TChartModel::PointScale() const {
  TPointScale s;
  double x1 = 0, y1 = 0;
  PixelToMetres(0, 0, s.x0, s.y0);
  PixelToMetres(Width, Height, x1, y1);
  s.sx = static_cast<float>(Width / (x1 - s.x0));
  // Metres grow northwards and pixels downwards, so the top value comes first to keep the scale
  // positive.
  s.sy = static_cast<float>(Height / (s.y0 - y1));
  return s;
}

TIntPoint TChartModel::PixelToCell(int px, int py) const {
  // In a view of 256..768 and a box 600 wide, pixel 300 gives 256 + 512 * 300 / 600 = 512. A pixel
  // on the far edge of the whole map would give GridSize, which the clamp below brings back to the
  // last cell.
  const int cx = ViewLeft + truncF(static_cast<float>(ViewRight - ViewLeft) * px / static_cast<float>(Width));
  const int cy = ViewTop + truncF(static_cast<float>(ViewBottom - ViewTop) * py / static_cast<float>(Height));
  return {std::clamp(cx, 0, GridSize - 1), std::clamp(cy, 0, GridSize - 1)};
}

void TChartModel::CountLiveCall() {
  if (++LivePointCalls > 10) {
    RebuildDue = true;
    LivePointCalls = 0;
  }
}

void TChartModel::SetBoatPosition(double lat, double lon) {
  const TIntPoint p = LatLongToPixel(lat, lon);
  Boat.PosX = p.x;
  Boat.PosY = p.y;
}

void TChartModel::BoatLatLong(double& lat, double& lon) const { PixelToLatLong(Boat.PosX, Boat.PosY, lat, lon); }

void TChartModel::restoreBoat(double lat, double lon) { SetBoatPosition(lat, lon); }

TIntRect TChartModel::ZoomClickRect(TIntPoint a, int W, int H) {
  // A rectangle half the box wide and high around the click, cut off at the edges. In a 600 by 600
  // box a click at (300,300) gives 150..450 both ways, one at (0,0) only 0..150.
  return {std::max(0, a.x - RoundF(W / 4.0f)), std::max(0, a.y - RoundF(H / 4.0f)),
          std::min(W, a.x + RoundF(W / 4.0f)), std::min(H, a.y + RoundF(H / 4.0f))};
}

TIntRect TChartModel::DragRect(TIntPoint a, int x, int y) {
  return {std::min(a.x, x), std::min(a.y, y), std::max(a.x, x), std::max(a.y, y)};
}

TIntRect TChartModel::ZoomDragRect(TIntPoint a, int x, int y) const {
  // The height follows from the width dragged; y only chooses the side. In a 600 by 300 box,
  // dragging from (100,100) to (200,90) gives dy = 50 and the rectangle 100,50 to 200,100.
  const int dy = std::abs(((x - a.x) * Height) / Width);
  const int otherY = y > a.y ? a.y + dy : a.y - dy;
  return DragRect(a, x, otherY);
}

bool TChartModel::Zoom(TIntRect r, TIntPoint anchor) {
  if (!Merc) return false;
  double lat, lon;
  // Read before the window changes, since the boat's pixels mean another place afterwards.
  BoatLatLong(lat, lon);
  if (r.Width() < 3 && r.Height() < 3) r = ZoomClickRect(anchor, Width, Height);
  double north, west, south, east;
  // Both corners must be converted while Merc still holds the old window.
  PixelToLatLong(r.Left, r.Top, north, west);
  PixelToLatLong(r.Right, r.Bottom, south, east);
  const float w = static_cast<float>(ViewRight - ViewLeft), h = static_cast<float>(ViewBottom - ViewTop);
  const float W = static_cast<float>(Width), H = static_cast<float>(Height);
  TViewEntry e;
  // The new edges are worked out in e first, so a refused zoom leaves the view, frame and history
  // as they were. Pixels 150..450 of 600 in a view of 0..1024 give cells 256..768.
  e.ViewLeft = ViewLeft + truncF(w * (r.Left / W));
  e.ViewRight = ViewLeft + truncF(w * (r.Right / W));
  e.ViewTop = ViewTop + truncF(h * (r.Top / H));
  e.ViewBottom = ViewTop + truncF(h * (r.Bottom / H));
  // A view under 2 cells shows nothing a skipper can use, and its scale divides by zero.
  if (e.ViewRight - e.ViewLeft < 2 || e.ViewBottom - e.ViewTop < 2) return false;
  ViewLeft = e.ViewLeft;
  ViewRight = e.ViewRight;
  ViewTop = e.ViewTop;
  ViewBottom = e.ViewBottom;
  Merc->SetWindow(north, south, east, west);
  // The history stores the window as Merc reports it, so Forward sets the same one again.
  Merc->GetWindow(e.West, e.East, e.North, e.South);
  if (HistoryIndex + 1 < static_cast<int>(ViewHistory.size())) {
    ViewHistory.resize(HistoryIndex + 1);  // a zoom after going back drops the later views
  }
  ViewHistory.push_back(e);
  HistoryIndex = static_cast<int>(ViewHistory.size()) - 1;
  restoreBoat(lat, lon);
  return true;
}

void TChartModel::Unzoom(int bitmapWidth) {
  double lat, lon;
  BoatLatLong(lat, lon);
  ResetView(bitmapWidth);
  restoreBoat(lat, lon);
  Ruler.Clear();
}

bool TChartModel::Forward() {
  // Cleared before the test, so the ruler goes even when there is no later view.
  Ruler.Clear();
  if (HistoryIndex + 1 >= static_cast<int>(ViewHistory.size()) || !Merc) return false;
  double lat, lon;
  BoatLatLong(lat, lon);
  // The index moves first: after Unzoom it is -1, and this takes entry 0, the first zoom.
  const TViewEntry& e = ViewHistory[++HistoryIndex];
  ViewLeft = e.ViewLeft;
  ViewTop = e.ViewTop;
  ViewRight = e.ViewRight;
  ViewBottom = e.ViewBottom;
  Merc->SetWindow(e.North, e.South, e.East, e.West);
  restoreBoat(lat, lon);
  return true;
}

namespace {

template <class P>
int singlePick(const std::vector<P>& pts, int count, double mx, double my) {
  int best = -1;
  double bestD = kPickRange;
  const int n = std::min<int>(count, static_cast<int>(pts.size()));
  for (int i = 0; i < n; ++i) {
    const double d = std::fabs(pts[i].x - mx) + std::fabs(pts[i].y - my);
    // The strict comparison keeps the earlier point on a tie and leaves out one at exactly 400.
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

template <class P>
std::vector<int> rectPick(const std::vector<P>& pts, int count, double xa, double ya, double xb, double yb) {
  // The first corner is the top left, and metres grow northwards, so ya must be greater than yb;
  // corners given the other way round select nothing.
  std::vector<int> out;
  const int n = std::min<int>(count, static_cast<int>(pts.size()));
  for (int i = 0; i < n; ++i)
    if (xa < pts[i].x && pts[i].x < xb && yb < pts[i].y && pts[i].y < ya) out.push_back(i);
  return out;
}

}  // namespace

int TChartModel::SinglePick(const std::vector<TDepthPoint>& p, int n, double mx, double my) { return singlePick(p, n, mx, my); }
int TChartModel::SinglePick(const std::vector<TRHPoint>& p, int n, double mx, double my) { return singlePick(p, n, mx, my); }
std::vector<int> TChartModel::RectPick(const std::vector<TDepthPoint>& p, int n, double xa, double ya, double xb, double yb) {
  return rectPick(p, n, xa, ya, xb, yb);
}
std::vector<int> TChartModel::RectPick(const std::vector<TRHPoint>& p, int n, double xa, double ya, double xb, double yb) {
  return rectPick(p, n, xa, ya, xb, yb);
}

std::vector<TMarkIcon> TChartModel::VisibleMarks(const TMarkRecord* table, size_t size, int plotFilter) const {
  std::vector<TMarkIcon> out;
  if (!Merc || (plotFilter != -2 && plotFilter < 1)) return out;
  // The bound is exclusive, so entry 2000 is the last one read even if the table is longer.
  const size_t last = std::min<size_t>(size, 2001);
  for (size_t i = 1; i < last; ++i) {
    const TMarkRecord& r = table[i];
    if (r.MLType == -1) break;
    if (plotFilter != -2 && r.GroupKey != plotFilter) continue;
    const double lon = r.Lon < 0 ? r.Lon + 360 : r.Lon;
    const int x = Merc->LongToX(lon), y = Merc->LatToY(r.Lat);
    const bool line = r.MLType >= 100 && r.MLType <= 102;
    // Moving by 8 centres the 16-pixel icon on the mark. Line types share icon 7; any other type
    // takes the icon one below its number, so type 3 gets icon 2.
    out.push_back({x - 8, y - 8, line ? 7 : r.MLType - 1});
  }
  return out;
}

TIntPoint TChartModel::CursorImagePlace(double lat, double lon, int boxLeft, int boxTop, TIntPoint current) {
  double mx, my;
  Mercator::LatLongToMercator(lon, lat, mx, my);
  // Kept even if the image below does not move.
  CursorMercX = static_cast<float>(mx);
  CursorMercY = static_cast<float>(my);
  double x0, y0, x1, y1;
  PixelToMetres(0, 0, x0, y0);
  PixelToMetres(Width, Height, x1, y1);
  const int px = RoundF(static_cast<float>((CursorMercX - x0) * (Width / (x1 - x0)))) + boxLeft;
  const int py = RoundF(static_cast<float>((y0 - CursorMercY) * (Height / (y0 - y1)))) + boxTop;
  TIntPoint p = current;
  // Each axis is decided separately, so a cursor too far right still moves the image vertically.
  // With the box at 0 and 600 wide, px 591 moves the image to 583, while 592 keeps its old x.
  if (px + 8 < boxLeft + Width) p.x = px - 8;
  if (py + 8 < boxTop + Height) p.y = py - 8;
  return p;
}

}  // namespace chart
