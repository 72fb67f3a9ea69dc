#pragma once
// The 2D chart without a display: what part of the colour bitmap is shown, how pixels, grid
// cells, Mercator metres and positions map onto each other, the vessel outline, the zoom
// history, the ruler, point picks, the readout texts and the display-button rules. The chart
// window and the renderer hold one and ask it; tests drive it directly.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/geo/Mercator.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/terrain/TerrainPoints.h"

namespace chart {

struct TIntPoint {
  int x = 0, y = 0;
  bool operator==(const TIntPoint&) const = default;
};

struct TIntRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TIntRect&) const = default;
};

// Half to even, in single precision (the chart's pixel arithmetic).
int RoundF(float v);
// The stored form of a heading: Round(angle - 0.5).
int RoundAngle(float degrees);
// An angle in 0..359.
int WrapAngle(int degrees);

// The vessel outline.
class TBoat {
public:
  TBoat(int length, int width);
  int HullLength, HullWidth;
  std::array<TIntPoint, 5> HullPoints;
  bool Shown = false;
  int PosX = 0, PosY = 0;
  int HullAngle = 0, ViewAngle = 0;

  // The outline's corners on the canvas, bow first; angle 0 points up, angles turn clockwise.
  std::array<TIntPoint, 5> Outline() const;
  // The far end of the direction line (it starts at PosX, PosY).
  TIntPoint DirectionEnd() const;
  // Mouse turn with a button or modifier held: one degree per pixel left or up.
  void Turn(int anchorX, int anchorY, int x, int y);
};

// One entry of the zoom history.
struct TViewEntry {
  int ViewLeft = 0, ViewRight = 0, ViewTop = 0, ViewBottom = 0;
  double West = 0, East = 0, North = 0, South = 0;
};

// Mercator metres to paint-box pixels for drawing points.
struct TPointScale {
  double x0 = 0, y0 = 0;
  float sx = 0, sy = 0;
  int Px(float mx) const { return RoundF(static_cast<float>((mx - x0) * sx)); }
  int Py(float my) const { return RoundF(static_cast<float>((y0 - my) * sy)); }
};

// The ruler: legs between clicks.
struct TRuler {
  std::vector<std::pair<float, float>> Points;  // Mercator metres; empty = absent
  double TotalDistance = 0;
  double LastLat = 0, LastLong = 0;
  bool HasLast = false;  // a click from longitude 0 counts too
  void Clear();
  bool Present() const { return !Points.empty(); }
  // A click at (lat, lon), pixel metres (mx, my): adds the leg from the last click.
  void Click(double lat, double lon, float mx, float my);
};

// What the display buttons make of the chart.
struct TDisplayButtons {
  bool ShowDepth = true, ShowRH = false, ShowPoints = false, ShowMarks = false;
};
struct TDisplayState {
  bool ShowDepthPoints = false, ShowRHPoints = false, ShowMarks = false;
  int PaletteKind = 0;  // 0 depth, 2 roughness/hardness
  int PointsImage = 6, DepthImage = 22, MarksImage = 18, RHImage = 8;
};
TDisplayState ApplyDisplayButtons(const TDisplayButtons& b, int paletteKind);

// The second-palette button: from its image, the new image, whether the palette strip shows,
// the left panel's height and the palette mode.
struct TSecondPalette {
  int Image = 26;
  bool StripShown = false;
  int LeftPanelHeight = 440;
  int PaletteMode = 10;
};
TSecondPalette ToggleSecondPalette(int image, bool depth2Down);
// The images of the close and second-palette buttons for day or night.
int SecondPaletteImage(int image, bool night);
int HideButtonImage(bool night);

// Readout texts.
struct TPositionTexts {
  std::string SimLat, SimLong, Panel;
};
TPositionTexts PositionTexts(double lat, double lon);
struct TDepthReadout {
  std::string Panel;    // "Depth: ..."
  std::string SimDepth; // metres, shortest form
};
// heightValue: the height grid value under the cursor (depth-scale units, up positive).
TDepthReadout DepthReadout(int heightValue, int depthScale, bool lakeMode, int lakeAltitude,
                           bool inshore, int depthUnit);
std::string RHReadout(int rough, int hard);
std::string RulerTotalText(double total);
std::string RulerLegText(double total, bool metric, double lat1, double lon1, double lat2, double lon2);

// The recorder's two sentences for one tick.
std::string SimSentences(const std::string& lat, const std::string& lon, const std::string& depth);

// The marks the chart draws: from entry 1 until a type -1 or entry 2000; the plot filter -2
// shows all, a filter of 1 or more the marks of that plot, any other value none.
struct TMarkIcon {
  int x = 0, y = 0;  // the icon's top-left corner
  int Icon = 0;
};
class TChartModel {
public:
  TChartModel();

  // ---- state
  int GridSize = 1024;
  int ViewLeft = 0, ViewTop = 0, ViewRight = 1024, ViewBottom = 1024;
  std::unique_ptr<::TMerc> Merc;
  std::vector<TViewEntry> ViewHistory;
  int HistoryIndex = -1;
  TBoat Boat{30, 10};
  TRuler Ruler;
  bool ShowContours = true;
  bool ShowDepthPoints = true, ShowRHPoints = false, ShowMarks = false;
  int PaletteKind = 0;
  int PaletteMode = 0;
  bool RebuildDue = false;
  int LivePointCalls = 0;
  bool KeepViewOnReload = false;
  // The loaded window (west, east, south, north) the frame maps: a kept view is only right on it.
  std::array<double, 4> FrameWindow{};
  float CursorMercX = 0, CursorMercY = 0;
  int Width = 600, Height = 600;  // paint box

  // ---- operations
  void SetHeightData(double west, double east, double south, double north, int gridSize);
  // Back to the whole bitmap; bitmapWidth 0 (no bitmap yet) takes the grid size.
  void ResetView(int bitmapWidth);
  void SetSize(int width, int height);
  bool HasFrame() const { return Merc != nullptr; }
  // A new frame of gridSize x gridSize pixels over the window, sized to the paint box.
  void NewFrame(double west, double east, double south, double north, int gridSize);
  bool FrameIsOver(double west, double east, double south, double north) const {
    return Merc && FrameWindow == std::array<double, 4>{west, east, south, north};
  }

  void PixelToLatLong(double x, double y, double& lat, double& lon) const;
  TIntPoint LatLongToPixel(double lat, double lon) const;
  void PixelToMetres(double x, double y, double& mx, double& my) const;
  TPointScale PointScale() const;
  // The grid cell under a paint-box pixel, clamped to the grid; index the source's grids with
  // [cell x][GridSize - 1 - cell y].
  TIntPoint PixelToCell(int px, int py) const;
  // Half size of the point markers.
  int MarkerHalf() const { return ViewRight - ViewLeft < 601 ? 2 : 1; }

  // Every 11th call asks for a rebuild.
  void CountLiveCall();

  void SetBoatPosition(double lat, double lon);
  void SetViewAngle(float degrees) { Boat.ViewAngle = RoundAngle(degrees); }
  void SetBoatHeading(float degrees) { Boat.HullAngle = RoundAngle(degrees); }
  void BoatLatLong(double& lat, double& lon) const;

  // Zoom: a drag rectangle (a click when under 3 pixels both ways) around the anchor. False
  // when refused (a view under 2 cells).
  bool Zoom(TIntRect rect, TIntPoint anchor);
  static TIntRect ZoomClickRect(TIntPoint anchor, int width, int height);
  // Back to the whole map; forward in the history.
  void Unzoom(int bitmapWidth);
  bool Forward();
  // The rectangle the zoom tool drags keeps the paint box's shape.
  TIntRect ZoomDragRect(TIntPoint anchor, int x, int y) const;
  static TIntRect DragRect(TIntPoint anchor, int x, int y);

  // Picks among points[0, count): a single pick within 400 m (sum of the x and y differences),
  // the first on ties; none gives -1.
  static int SinglePick(const std::vector<TDepthPoint>& pts, int count, double mx, double my);
  static int SinglePick(const std::vector<TRHPoint>& pts, int count, double mx, double my);
  // Every point strictly inside the rectangle (Mercator metres, top-left and bottom-right).
  static std::vector<int> RectPick(const std::vector<TDepthPoint>& pts, int count, double xa, double ya,
                                   double xb, double yb);
  static std::vector<int> RectPick(const std::vector<TRHPoint>& pts, int count, double xa, double ya,
                                   double xb, double yb);

  std::vector<TMarkIcon> VisibleMarks(const TMarkRecord* table, size_t size, int plotFilter) const;

  // The cursor image's new top-left for a 3D cursor at (lat, lon); the paint box at (left, top);
  // an image that would leave the box keeps its place.
  TIntPoint CursorImagePlace(double lat, double lon, int boxLeft, int boxTop, TIntPoint current);

private:
  void restoreBoat(double lat, double lon);
};

}  // namespace chart
