#pragma once
// What the 2D chart needs of the 3D main window, as one small interface: the main window
// implements it; tests play it.
#include <QImage>

class IChartHost {
public:
  virtual ~IChartHost() = default;
  // Repaints the colour bitmaps: 0 land and 1 sea of the depth bitmap, 7 the seafloor bitmap.
  virtual void BuildTerrainTexture(int kind) = 0;
  virtual const QImage* DepthBitmap() const = 0;
  virtual const QImage* SeafloorBitmap() const = 0;
  virtual void FocusViewer() = 0;
  // The split button: hides the docked chart.
  virtual void ClickSplit() = 0;
  virtual void SetLeftPanelHeight(int height) = 0;
  // -2 all plots, -1 none, else a plot's key.
  virtual int PlotFilter() const = 0;
};
