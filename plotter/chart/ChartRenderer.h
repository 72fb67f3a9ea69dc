#pragma once
// Draws the 2D chart into a QImage: the colour bitmap, contours, relief crosses, seafloor
// squares, soundings, marks; the vessel outline, the ruler's rubber band and the focus rectangle
// are drawn over a copy (retained state, never erased by hand). Only draws: it changes no state
// of the model but the live-point bookkeeping, and never runs an event loop.
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "Common/settings/uORV_Classes.h"
#include "Common/terrain/Contour.h"
#include "Common/terrain/TerrainPoints.h"
#include "plotter/chart/ChartModel.h"

class TBQXBitmapHDS;

namespace chart {

// The point lists the chart draws; visited under their locks.
class IChartPoints {
public:
  virtual ~IChartPoints() = default;
  virtual bool Ready() const = 0;
  virtual void VisitDepth(const std::function<void(const std::vector<TDepthPoint>&, int soundings)>& f) const = 0;
  virtual void VisitRH(const std::function<void(const std::vector<TRHPoint>&, int readings)>& f) const = 0;
};

// The height source's lists.
class THeightSourcePoints : public IChartPoints {
public:
  explicit THeightSourcePoints(const TBQXBitmapHDS* hds) : hds_(hds) {}
  bool Ready() const override;
  void VisitDepth(const std::function<void(const std::vector<TDepthPoint>&, int)>& f) const override;
  void VisitRH(const std::function<void(const std::vector<TRHPoint>&, int)>& f) const override;

private:
  const TBQXBitmapHDS* hds_;
};

struct TChartLayers {
  const QImage* Background = nullptr;  // the depth or roughness/hardness colour bitmap
  bool RHPalette = false;              // the R/H bitmap is shown
  const TContourLines* Contours = nullptr;
  const IChartPoints* Points = nullptr;
  const TMarkRecord* Marks = nullptr;
  size_t MarkCount = 0;
  int PlotFilter = -2;
  const std::vector<QImage>* MarkIcons = nullptr;  // 16 x 16, by icon index
};

// Colours of the layers (0xRRGGBB).
inline constexpr unsigned kReliefCross = 0xFF0000;  // drawn mask-pen-not: clears the red
inline constexpr unsigned kSeafloorSquare = 0x008080;
inline constexpr unsigned kLiveOutline = 0x008000;
inline constexpr unsigned kPanelGrey = 0x3F3F3F;

// The 16 x 16 mark icons by mark type (type - 1) and icon 7 for lines and tracks.
std::vector<QImage> MakeMarkIcons();

class TChartRenderer {
public:
  // The whole chart at the model's size. Returns the window caption it calls for.
  std::string Paint(QImage& target, TChartModel& m, const TChartLayers& l);
  // One frame's live soundings: those not yet on the image (all after a removal). Counts the
  // call towards the model's rebuild request.
  void DrawLivePoints(QImage& target, TChartModel& m, const TChartLayers& l);
  // The overlays, drawn on the picture that is shown.
  static void DrawBoat(QImage& img, const TBoat& b);
  static void DrawRubberBand(QImage& img, TIntPoint from, TIntPoint to);
  static void DrawFocusRect(QImage& img, const TIntRect& r);

private:
  void drawLive(QImage& img, TChartModel& m, const TChartLayers& l, bool all);
  int liveDrawn_ = 0;
};

}  // namespace chart
