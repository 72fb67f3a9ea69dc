#pragma once
// What the globe shows: presenters (how objects are drawn), geographic objects with chains of
// points, layers of objects, and the environment and layer files. No window, no GL.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/globe/GlobeMath.h"

namespace globe {

// Colours keep the Windows value (0x00BBGGRR).
using TColourRef = uint32_t;

enum class TPresenterKind { Point, Line, Polygon };
enum class TBrushStyle { Solid, Clear };
enum class TPointStyle { Dot, FontSymbol };

struct TGlobePresenter {
  int ID = 0;
  TPresenterKind Kind = TPresenterKind::Polygon;
  TColourRef PenColour = 0;
  int PenWidth = 1;  // pixels
  TColourRef BrushColour = 0xFFFFFF;
  TColourRef BrushBkColour = 0xFFFFFF;
  TBrushStyle BrushStyle = TBrushStyle::Solid;
  TPointStyle PointStyle = TPointStyle::Dot;
  int Symbol = 0;         // font symbol number
  std::string FontName;   // font of the symbol
  TColourRef FontColour = 0;
  int FontSize = 10;      // pixels
};

class TGeoDataObject {
 public:
  std::string Title;
  int PresenterID = -1;
  bool Hidden = false;
  bool Selected = false;
  std::vector<std::vector<TPointLL>> Chains;

  std::vector<TPointLL>& Chain(int i = 0) {
    if (Chains.size() <= size_t(i)) Chains.resize(i + 1);
    return Chains[i];
  }
  // Moves the object's first point (a point object has one) to p.
  void MoveTo(const TPointLL& p);
  // The mean of the points' extent (x and y of the bounding box's middle); 0, 0 when empty.
  TPointLL Centroid() const;
  void Redraw() { ++Revision; }
  uint64_t Revision = 0;  // grows with every change the drawing must see
};

class TGlobeLayer {
 public:
  std::string Title;
  std::string FileName;
  bool Visible = true;
  bool Animated = false;  // redrawn each frame rather than kept ready
  std::vector<std::unique_ptr<TGeoDataObject>> Objects;

  TGeoDataObject* Add(std::unique_ptr<TGeoDataObject> o) {
    Objects.push_back(std::move(o));
    ++Revision;
    return Objects.back().get();
  }
  TGeoDataObject* ObjectByTitle(const std::string& title) const;
  uint64_t Revision = 0;
};

// A layer file: "BENTHORA-LAYER 1", then "title <text>", then objects:
//   object <title>
//   presenter <n>
//   chain
//   <longitude> <latitude>   (degrees, one point a line; any number)
//   end
// "#" starts a comment line. Returns null with a reason when the file is missing or malformed.
std::unique_ptr<TGlobeLayer> ReadLayerFile(const std::string& path, std::string* error = nullptr);
std::unique_ptr<TGlobeLayer> ParseLayer(const std::string& text, std::string* error = nullptr);
bool WriteLayerFile(const std::string& path, const TGlobeLayer& layer);

// The environment file: an ini-style text of section [Globe] (DataDirectory, SurfaceColour,
// SurfaceTexture, TextHeight, Projection, Altitude, XRotation, YRotation) and [Layers]
// (Layer1=..., Layer2=..., files relative to the data directory or absolute).
struct TGlobeEnvironment {
  std::string DataDirectory;
  TColourRef SurfaceColour = 0xFF0000;  // blue
  std::string SurfaceTexture;
  int TextHeight = 12;
  TProjectionKind Projection = TProjectionKind::Spherical;
  double Altitude = 0, XRotation = 0, YRotation = 0;
  std::vector<std::string> Layers;
};
bool ReadEnvironmentFile(const std::string& path, TGlobeEnvironment& env, std::string* error = nullptr);
bool ParseEnvironment(const std::string& text, TGlobeEnvironment& env, std::string* error = nullptr);
std::string FormatEnvironment(const TGlobeEnvironment& env);
// Written to a temporary name and renamed over the old file.
bool WriteEnvironmentFile(const std::string& path, const TGlobeEnvironment& env);

// The globe's data: presenters by number and the layer list. The default point presenter (-1)
// and the default line presenter (-2) always exist.
class TGlobeData {
 public:
  TGlobeData();
  std::map<int, TGlobePresenter> Presenters;
  std::vector<std::unique_ptr<TGlobeLayer>> Layers;

  TGlobePresenter* Presenter(int id);
  TGlobeLayer* CreateLayer(const std::string& title);
  // Loads a layer file and adds the layer: its number in the list, or -1 when it could not be
  // loaded (nothing is added then).
  int LoadLayer(const std::string& path, std::string* error = nullptr);
  TGlobeLayer* Layer(int index) const {
    return index >= 0 && size_t(index) < Layers.size() ? Layers[index].get() : nullptr;
  }
  // The topmost visible, not hidden object under the pixel: points within `pointRadius` pixels,
  // lines within 4 pixels, polygons (presenter of kind Polygon) containing it.
  TGeoDataObject* ObjectAtPixel(const TGlobeView& view, double px, double py, double pointRadius = 12) const;
  uint64_t Revision() const;
};

bool PointInPolygon(const std::vector<TPointLL>& ring, const TPointLL& p);

// Search for a data file: the name as given when it exists, else in the data directory.
std::string ResolveDataFile(const std::string& name, const std::string& dataDirectory);

}  // namespace globe
