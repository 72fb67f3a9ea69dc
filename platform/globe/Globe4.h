#pragma once
// The globe widget: a turning, zooming globe over the scene layer's view (an orthographic
// camera and one direct-GL object), with layers of outlines, tracks and point symbols, a surface
// colour and texture, a zoom frame and mouse turning. Its maths lives in GlobeMath/GlobeData.
#include <QColor>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/globe/GlobeData.h"
#include "platform/globe/GlobeMath.h"
#include "platform/globe/TextureData.h"
#include "platform/scene/Viewer.h"

class QPainter;

namespace globe {

QColor ColourFromRef(TColourRef c);
TColourRef RefFromColour(const QColor& c);

class TGlobe4 : public TGLSceneViewer {
 public:
  explicit TGlobe4(QWidget* parent = nullptr);
  ~TGlobe4() override;

  int Tag = 0;
  // Mouse buttons (Qt::NoButton for none).
  Qt::MouseButton MouseZoomButton = Qt::RightButton;
  Qt::MouseButton MouseRotateButton = Qt::LeftButton;
  Qt::MouseButton MouseSelectButton = Qt::NoButton;
  int CacheCapacity = 10240;
  // Turning with the mouse starts only while the hand tool is down.
  bool handtooldown = false;

  TGlobeView& View() { return view_; }
  const TGlobeView& View() const { return view_; }
  TGlobeData& Data() { return data_; }

  // Projection by class name ("TSphericalPrj", "TMercatorPrj", "TCartesianPrj"); false and
  // unchanged for another name.
  bool SetProjectionClass(const std::string& name);
  std::string ProjectionClass() const { return ProjectionName(view_.Projection()); }
  double Altitude() const { return view_.Altitude(); }
  void SetAltitude(double units);
  double XRotation() const { return view_.XRotation(); }
  double YRotation() const { return view_.YRotation(); }
  void SetXRotation(double deg);
  void SetYRotation(double deg);
  double CentreLatitude() const { return view_.CentreLatitude(); }
  double CentreLongitude() const { return view_.CentreLongitude(); }
  void SetCentre(double latDeg, double lonDeg);
  double ScaleFactor() const { return view_.ScaleFactor(); }
  void ResetScaleFactor();

  TPointLL PixelToUnits(double px, double py) const { return view_.PixelToUnits(px, py); }
  std::string FormatUnits(int64_t units, const std::string& fmt) const { return FormatCoordinate(units, fmt); }

  // Environment: reading sets every value it holds and loads its layers; a missing or bad file
  // leaves the globe as it was (false, with the reason).
  bool LoadEnvironment(const std::string& fileName, std::string* error = nullptr);
  bool SaveEnvironment(const std::string& fileName) const;
  const std::string& DataDirectory() const { return dataDirectory_; }
  void SetDataDirectory(const std::string& d) { dataDirectory_ = d; }

  QColor SurfaceColour() const { return surfaceColour_; }
  void SetSurfaceColour(const QColor& c);
  // A 256-colour bitmap file; empty (or a file that cannot be read) leaves no texture.
  void SetSurfaceTexture(const std::string& fileName);
  const std::string& SurfaceTexture() const { return textureName_; }
  bool HasTexture() const { return !texture_.isNull(); }
  QColor SelectedPenColour = Qt::red;
  bool Graticule = false;

  int LoadLayer(const std::string& fileName, std::string* error = nullptr);
  void CentreOnUnits(const TPointLL& p);
  void CentreOnObject(const TGeoDataObject& o) { CentreOnUnits(o.Centroid()); }
  void RedrawAll() { update(); }
  TGeoDataObject* ObjectAtPixel(double px, double py) const { return data_.ObjectAtPixel(view_, px, py); }

  bool ZoomFrameActive() const { return zooming_; }
  bool Turning() const { return turning_; }
  QRect ZoomFrame() const;

  // Events (the owner's handlers).
  std::function<void(QPainter&)> OnRender;  // after each drawing of the globe, before OnPaint
  std::function<void(QPainter&)> OnPaint;
  std::function<void(int x, int y)> OnMouseMove;
  std::function<void(Qt::MouseButton, int x, int y)> OnMouseUp;
  std::function<void(Qt::MouseButton, int x, int y)> OnMouseDown;
  std::function<void()> OnMouseLeave;
  std::function<void()> OnDblClick;
  // Returns true when the owner handled the wheel.
  std::function<bool(int delta)> OnMouseWheel;

  // Frames drawn since creation (tests wait on it).
  long FramesDrawn() const { return framesDrawn_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeGL(int w, int h) override;

 private:
  void renderGlobe();
  void paintOverlay();
  void drawPointObjects(QPainter& p);
  unsigned surfaceList();
  void drawLayer(size_t index, const TGlobeLayer& layer);
  void drawObject(const TGeoDataObject& o, void* tess, int step = 1);
  void drawAnimatedLayer(const TGlobeLayer& layer);
  void uploadTexture();
  void freeGL();

  TGlobeView view_;
  TGlobeData data_;
  std::string dataDirectory_;
  std::string textureName_;
  QColor surfaceColour_{Qt::blue};
  QImage texture_;
  unsigned textureId_ = 0;
  bool textureDirty_ = false;
  unsigned surfaceList_ = 0;
  int surfaceKey_ = -1;
  // One display list per object, so objects out of view cost nothing.
  // Each object is kept at a few levels of detail: every point, every 4th, 16th, 64th.
  static constexpr int kDetailLevels = 4;
  struct TObjectList {
    double minLon, minLat, maxLon, maxLat;
    double spacing;  // mean distance between points, degrees
  };
  struct TLayerList {
    unsigned base = 0;
    int count = 0;
    uint64_t key = 0;
    std::vector<TObjectList> objects;
  };
  std::map<const TGlobeLayer*, TLayerList> layerLists_;
  std::unique_ptr<TGLScene> scene_;
  TGLCamera* camera_ = nullptr;  // owned by the scene
  int handleOwner_ = 0;
  bool zooming_ = false, turning_ = false;
  QPoint frameStart_, frameEnd_, lastTurn_;
  long framesDrawn_ = 0;
  QImage glyph_;  // the boat glyph, drawn once per colour and size
  uint64_t glyphKey_ = 0;
};

}  // namespace globe
