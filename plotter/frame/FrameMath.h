#pragma once
// The 3D view's small conversions and rules, kept free of widgets so that tests hold them
// against their formulas: scene scale (metres, grid cells, scene units), headings and compass
// angles, the cursor readout's texts, the zoom limits of keys and mouse, depth-unit switches and
// the readout's size table.
#include <string>

namespace frame {

// Heights: a depth in metres is depthScale x metres / 128 x scaleZ scene units.
double DepthToSceneZ(double metres, int depthScale, double scaleZ);
double SceneZToDepth(double z, int depthScale, double scaleZ);
double MetresToCells(double metres, int cellSize);
double CellsToMetres(double cells, int cellSize);
// Metres the heading vector reaches ahead: 200 when stopped, else the distance run in `minutes`
// at `sog` knots times 4.2. A negative speed or time reaches nowhere (0).
double HeadingVectorMetres(double sog, int minutes);
// The sky camera's distance / 76.1558, at least 1; 1 for every other camera.
float SkyZoomFactor(bool skyActive, float distanceToTarget);
// A cube's direction for a heading (degrees true): x = -cos(90 - h), z = sin(90 - h).
void CubeHeadingDirection(float heading, float& x, float& z);
// Azimuth of (x, y): atan2(-x, y) in degrees + 90, plus 360 when negative.
double VectorAzimuth(double x, double y);
double CompassHeading(double x, double y, double z);
double CompassTilt(double x, double y, double z);
// "%.1f" of the heading, the degree sign and "T".
std::string HeadingText(double heading);

// Compass bearing of a horizontal scene vector (scene x grows west, z north): 0 up to 360.
double ScreenBearing(double dx, double dz);
// "000" of a bearing; a bearing that rounds to 360 reads "000".
std::string BearingText(double bearing);
// The cursor range: metric: "0.00" km above 1000 m, else m; nautical: nm from 200 m, else m.
std::string RangeText(double metres, bool metric);
// "Cursor: Rng <range> Brg <000> Depth <000> <unit>"; depthInUnit is already converted.
std::string CursorText(double rangeMetres, bool metric, double bearing, double depthInUnit, const std::string& unit);

// Zoom of a camera other than the sky camera: the focal length first (up to 50, down to 22),
// the scene scale beyond.
struct TLens {
  float SceneScale = 1;
  float FocalLength = 50;
};
void KeyZoomIn(TLens& l);   // Z
void KeyZoomOut(TLens& l);  // X
void MouseZoom(TLens& l, float factor);
// The sky camera's distance after a right-button zoom step (limits 3 and 256).
float SkyMouseZoom(float distance, float factor);

// A value in the old unit, through metres, in the new unit, rounded halves to even. The
// conversion factors are single precision, as the stored palettes were made with them.
int ConvertDepthUnit(double value, int oldUnit, int newUnit);

// The readout's size for the panel setting and the main window's width.
struct TPanelSize {
  bool Visible = true;
  int TitleWidth = 190;
  int TitleFont = 10;
  int TextFont = 20;
};
TPanelSize InfoPanelSize(int size, int windowWidth);

}  // namespace frame
