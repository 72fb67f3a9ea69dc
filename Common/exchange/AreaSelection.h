#pragma once
// The area selector's rules without a window: a world map (Mercator, 0° to 360° east, 77° S to
// 77° N) shown scaled to fit a square view, drags that zoom into a relief picture, the frame that
// turns view pixels into latitudes and longitudes, and the four edits the callers read.
#include <memory>
#include <optional>
#include <string>

#include "Common/exchange/DepthPalette32.h"
#include "Common/exchange/Etopo1.h"
#include "Common/exchange/QMMercator.h"
#include "Common/exchange/WorldMap.h"

struct TAreaEdits {
  std::string west = "0", north = "77", south = "-77", east = "360";
};

class TAreaSelection {
 public:
  static constexpr int kView = 338;

  // Either may be missing: without relief or palette a zoom draws no picture.
  TAreaSelection(std::unique_ptr<TEtopo1> relief, std::unique_ptr<TDepthPalette32> palette, int mapWidth,
                 int mapHeight);

  // A picture's size on the view: scaled to fit kView x kView, aspect kept (at least 1 x 1).
  static void Displayed(int width, int height, int& shownWidth, int& shownHeight);

  // Back to the world map of the given size.
  void Unzoom(int mapWidth, int mapHeight);

  // "Lat:12.3456 Long:-170.0000" for a view pixel.
  std::string StatusAt(int x, int y) const;

  struct Zoom {
    bool accepted = false;              // more than 2 pixels each way
    std::optional<TArgbImage> picture;  // the relief picture; none: frame and picture stay
    bool reduced = false;
  };
  // A finished drag between two view pixels (clamped to the picture shown).
  Zoom Drop(int x0, int y0, int x1, int y1);

  const TAreaEdits& Edits() const { return edits_; }
  bool Zoomed() const { return zoomed_; }
  const qmmercator::TMerc& Frame() const { return frame_; }
  bool HasRelief() const { return relief_ != nullptr; }
  bool HasPalette() const { return palette_ != nullptr; }

  // "0.0000"
  static std::string Format(double v);

 private:
  std::unique_ptr<TEtopo1> relief_;
  std::unique_ptr<TDepthPalette32> palette_;
  qmmercator::TMerc frame_ = worldmap::Frame(1, 1);
  TAreaEdits edits_;
  bool zoomed_ = false;
};
