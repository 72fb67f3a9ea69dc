/*
 * Shows a world map as a turning sphere or a flat projection, with surface, outlines and filled
 * areas in OpenGL and point symbols painted over them. view_ holds projection, centre and scale
 * and converts between pixels and map units; data_ holds the layers and their presenters. Setters
 * and mouse handlers only change this state and ask for a repaint. renderGlobe then, with the GL
 * context current, uploads a changed texture, rebuilds display lists whose key no longer fits, and
 * draws; paintOverlay follows with QPainter.
 */
#include "platform/globe/Globe4.h"

#include <GL/glu.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>
#include <array>
#include <cstdlib>
#include <vector>
#include <deque>

#include "platform/scene/GLApi.h"

namespace globe {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEyeDistance = 5.0;  // the sphere sits this far in front of the camera

void glColour(const QColor& c, float alpha = 1.f) { glColor4f(c.redF(), c.greenF(), c.blueF(), alpha); }

// Surface, outlines and areas all reach model space through the same projection function, so they
// lie exactly on one another.
void modelVertex(TProjectionKind k, double lonDeg, double latDeg) {
  double m[3];
  TGlobeView::Model(k, lonDeg, latDeg, m);
  glVertex3d(m[0], m[1], m[2]);
}

// Outline polygons are cut into triangles. On the sphere the cut is made in longitude/latitude
// and each vertex then goes to the model space. The flat maps are cut in their own model space:
// a long triangle cut in latitude, drawn straight in Mercator's stretched latitudes, would
// reach past the coast it was cut along.
struct TTessContext {
  TProjectionKind kind;
  // GLU keeps pointers to the points tessCombine adds. A deque leaves its elements where they are
  // as it grows; a vector would move them.
  std::deque<std::array<double, 3>> extra;
  bool modelSpace = false;  // the vertices are already model coordinates
};
// The GLU callbacks used here get no context argument, so they find it through this pointer. It
// must be set before drawObject runs, which reads it too, and the context must last until the
// polygon ends.
TTessContext* gTess = nullptr;

void tessBegin(GLenum type) { glBegin(type); }
void tessEnd() { glEnd(); }
void tessVertex(void* data) {
  // data is the pointer given to gluTessVertex or returned by tessCombine: model coordinates for
  // the flat maps, longitude and latitude in degrees for the sphere.
  const double* v = static_cast<const double*>(data);
  if (gTess->modelSpace)
    glVertex3d(v[0], v[1], 0);
  else
    modelVertex(gTess->kind, v[0], v[1]);
}

// A point on the map's edge at 180 degrees or on a pole: where the outline data cut a ring or
// closed it; thinning for a far view keeps it, or the ring would cut across the map.
bool MadePoint(const TPointLL& p) {
  return std::llabs(p.x) == 180 * kUnitsPerDegree || std::llabs(p.y) == 90 * kUnitsPerDegree;
}

// Every step-th point of a chain, its last, and its made points.
std::vector<TPointLL> Thinned(const std::vector<TPointLL>& chain, int step) {
  std::vector<TPointLL> out;
  // With step 4 a chain of ten points keeps 0, 4, 8 and 9; with step 1 it stays whole.
  for (size_t i = 0; i < chain.size(); ++i)
    if (i % size_t(step) == 0 || i + 1 == chain.size() || MadePoint(chain[i])) out.push_back(chain[i]);
  return out;
}

// An edge the outline data made rather than a coast: along the map's edge at 180 degrees east or
// west (a ring cut at the date line) or along a pole (a ring closed over it). Outlines skip it.
bool MadeEdge(const TPointLL& a, const TPointLL& b) {
  const int64_t edge = 180 * kUnitsPerDegree, pole = 90 * kUnitsPerDegree;
  // Both ends must lie on the same meridian or pole. A jump from 180 to -180 does not count, as
  // its x values differ.
  return (a.x == b.x && std::llabs(a.x) == edge) || (a.y == b.y && std::llabs(a.y) == pole);
}
void tessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out) {
  // GLU calls this where an outline crosses itself and a new vertex is needed there. It stays in
  // the space the other vertices are in.
  gTess->extra.push_back({coords[0], coords[1], 0});
  *out = gTess->extra.back().data();
}
void tessEdgeFlag(GLboolean) {}  // keeps the output to plain triangles

}  // namespace

// Red is in the lowest byte: 0x0000FF is pure red. RefFromColour is the inverse and drops alpha.
QColor ColourFromRef(TColourRef c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
TColourRef RefFromColour(const QColor& c) {
  return TColourRef(c.red()) | TColourRef(c.green()) << 8 | TColourRef(c.blue()) << 16;
}

// Sets up a parallel camera at the origin looking down -z, with one scene object that calls
// renderGlobe. The view depth is twice the eye distance, which puts the globe's centre in the
// middle of it.
TGlobe4::TGlobe4(QWidget* parent) : TGLSceneViewer(parent) {
  scene_ = std::make_unique<TGLScene>();
  camera_ = scene_->Objects().AddNewChild<TGLCamera>();
  camera_->Orthogonal = true;
  camera_->NearPlane = 0.1f;
  camera_->DepthOfView = 2 * float(kEyeDistance);
  camera_->SetPosition(0, 0, 0);
  camera_->SetDirection({0, 0, -1});
  auto* direct = scene_->Objects().AddNewChild<TGLDirectOpenGL>();
  direct->OnRender = [this](TRenderContextInfo&) { renderGlobe(); };
  Scene = scene_.get();
  Camera = camera_;
  AfterRender = [this] { paintOverlay(); };
  // The callback captures this, so the destructor must take it off the list again.
  handleOwner_ = AddHandleOwner([this] { freeGL(); });
  view_.SetSize(width(), height());
}

TGlobe4::~TGlobe4() {
  // There is no context if the widget was never shown. Otherwise it must be current, or the
  // deletions would not reach this widget's objects.
  if (context()) {
    makeCurrent();
    freeGL();
    doneCurrent();
  }
  RemoveHandleOwner(handleOwner_);
  // The scene goes before the base viewer, which must not reach it any more.
  Scene = nullptr;
  Camera = nullptr;
}

// Needs a current context. It resets each name and key along with the GL object, so the next frame
// rebuilds everything from the data kept in memory and a second call finds nothing to delete.
void TGlobe4::freeGL() {
  if (textureId_) glDeleteTextures(1, &textureId_);
  textureId_ = 0;
  textureDirty_ = !texture_.isNull();
  if (surfaceList_) glDeleteLists(surfaceList_, 1);
  surfaceList_ = 0;
  surfaceKey_ = -1;
  for (auto& [l, ll] : layerLists_)
    if (ll.count) glDeleteLists(ll.base, ll.count * kDetailLevels);
  layerLists_.clear();
}

void TGlobe4::resizeGL(int w, int h) {
  TGLSceneViewer::resizeGL(w, h);
  // The widget's own width and height are taken because mouse positions come in those units too.
  view_.SetSize(width(), height());
}

bool TGlobe4::SetProjectionClass(const std::string& name) {
  TProjectionKind k;
  // An unknown name changes nothing. After a real change the cached lists need no clearing here,
  // since the projection is part of their keys.
  if (!ProjectionFromName(name, k)) return false;
  view_.SetProjection(k);
  update();
  return true;
}

void TGlobe4::SetAltitude(double units) {
  view_.SetAltitude(units);
  update();
}
void TGlobe4::SetXRotation(double deg) {
  view_.SetXRotation(deg);
  update();
}
void TGlobe4::SetYRotation(double deg) {
  view_.SetYRotation(deg);
  update();
}
void TGlobe4::SetCentre(double latDeg, double lonDeg) {
  view_.SetCentre(latDeg, lonDeg);
  update();
}
void TGlobe4::ResetScaleFactor() {
  view_.ResetScaleFactor();
  update();
}
void TGlobe4::CentreOnUnits(const TPointLL& p) {
  // PixelToUnits answers with this pair for a pixel beside the globe, so its result can be passed
  // on without a test.
  if (p.x == kOffGlobe && p.y == kOffGlobe) return;
  view_.CentreOn(p);
  update();
}

void TGlobe4::SetSurfaceColour(const QColor& c) {
  // The colour is set at drawing time, outside the surface's display list, so the list stays
  // valid.
  surfaceColour_ = c;
  update();
}

void TGlobe4::SetSurfaceTexture(const std::string& fileName) {
  // The name is kept even if loading fails, so SaveEnvironment still writes it.
  textureName_ = fileName;
  texture_ = QImage();
  if (!fileName.empty()) {
    try {
      TTextureData store;
      store.LoadFromFile(ResolveDataFile(fileName, dataDirectory_));
      const TBitmap8& b = store.Data();
      QImage img(b.Width, b.Height, QImage::Format_RGBA8888);
      for (int y = 0; y < b.Height; ++y) {
        const uint8_t* src = b.Row(y);
        uint8_t* dst = img.scanLine(y);
        for (int x = 0; x < b.Width; ++x) {
          // Each pixel is an index into a palette of 0xRRGGBB values: 0x112233 becomes the bytes
          // 0x11, 0x22, 0x33 and an opaque 255.
          const uint32_t c = b.Palette[src[x]];
          dst[4 * x] = uint8_t(c >> 16);
          dst[4 * x + 1] = uint8_t(c >> 8);
          dst[4 * x + 2] = uint8_t(c);
          dst[4 * x + 3] = 255;
        }
      }
      texture_ = img;
    } catch (const EGlobeException&) {
      // A missing or unreadable texture leaves the globe without one.
    }
  }
  // The upload waits for the next frame, because no GL context need be current here.
  textureDirty_ = true;
  surfaceKey_ = -1;
  update();
}

bool TGlobe4::LoadEnvironment(const std::string& fileName, std::string* error) {
  TGlobeEnvironment env;
  // A file that cannot be read leaves the present globe as it is. The data directory is set next
  // because SetSurfaceTexture looks for its image there.
  if (!ReadEnvironmentFile(fileName, env, error)) return false;
  dataDirectory_ = env.DataDirectory;
  surfaceColour_ = ColourFromRef(env.SurfaceColour);
  view_.SetProjection(env.Projection);
  view_.SetAltitude(env.Altitude);
  view_.SetCentre(env.XRotation, env.YRotation);
  SetSurfaceTexture(env.SurfaceTexture);
  data_.Layers.clear();  // their display lists go at the next frame
  std::string dir = env.DataDirectory;
  // Without a data directory the layers are sought beside the environment file: "/maps/world.env"
  // gives "/maps", a bare file name gives an empty folder.
  if (dir.empty()) {
    const auto slash = fileName.rfind('/');
    dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash);
  }
  for (const std::string& l : env.Layers) {
    std::string why;
    if (data_.LoadLayer(ResolveDataFile(l, dir), &why) < 0) {
      // A layer that cannot be read stays in the list empty, so layer numbers keep their place.
      data_.CreateLayer(l);
      // Keeps only the first layer's reason. A failed layer does not make the load fail, so a
      // caller who wants to know must look at the error text even on true.
      if (error && error->empty()) *error = why;
    }
  }
  update();
  return true;
}

bool TGlobe4::SaveEnvironment(const std::string& fileName) const {
  TGlobeEnvironment env;
  env.DataDirectory = dataDirectory_;
  env.SurfaceColour = RefFromColour(surfaceColour_);
  env.SurfaceTexture = textureName_;
  env.Projection = view_.Projection();
  env.Altitude = view_.Altitude();
  env.XRotation = view_.XRotation();
  env.YRotation = view_.YRotation();
  for (const auto& l : data_.Layers)
    if (!l->FileName.empty()) env.Layers.push_back(l->FileName);
  return WriteEnvironmentFile(fileName, env);
}

int TGlobe4::LoadLayer(const std::string& fileName, std::string* error) {
  const int n = data_.LoadLayer(fileName, error);
  update();
  return n;
}

// Normalised, so the frame may be dragged in any direction.
QRect TGlobe4::ZoomFrame() const { return QRect(frameStart_, frameEnd_).normalized(); }

void TGlobe4::uploadTexture() {
  textureDirty_ = false;
  if (textureId_) glDeleteTextures(1, &textureId_);
  textureId_ = 0;
  if (texture_.isNull()) return;
  glGenTextures(1, &textureId_);
  glBindTexture(GL_TEXTURE_2D, textureId_);
  // Mipmaps: a texture far larger than the view is read from its smaller copies.
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Longitude wraps round, so the filter may blend across the date line. Latitude is clamped, or
  // the north pole's row would mix with the south pole's.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Four bytes a pixel make each row a multiple of four, so the image's rows follow one another
  // just as GL expects.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, texture_.width(), texture_.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               texture_.constBits());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The surface: a latitude/longitude mesh in the projection's model space, textured or in the
// surface colour.
unsigned TGlobe4::surfaceList() {
  const bool textured = textureId_ != 0;
  // The list depends on the projection and on whether there is a texture, and is compiled again
  // only when one of them changes.
  const int key = int(view_.Projection()) * 2 + (textured ? 1 : 0);
  if (surfaceList_ && surfaceKey_ == key) return surfaceList_;
  if (!surfaceList_) surfaceList_ = glGenLists(1);
  surfaceKey_ = key;
  const TProjectionKind k = view_.Projection();
  // Mercator's height grows without limit towards the poles, so its mesh stops at 85 degrees.
  const double latMax = k == TProjectionKind::Mercator ? 85.0 : 90.0;
  const int step = 5;
  glNewList(surfaceList_, GL_COMPILE);
  // The small margin keeps rounding in the sum from adding a sliver strip at the top. From -90 to
  // 90 this makes 36 strips, for Mercator 34.
  for (double lat = -latMax; lat < latMax - 1e-9; lat += step) {
    const double lat2 = std::min(lat + step, latMax);
    glBegin(GL_QUAD_STRIP);
    for (int lon = -180; lon <= 180; lon += step) {
      // The image's first row is the north edge and its left column 180 west: longitude 0 at
      // latitude 45 reads at (0.5, 0.25).
      glTexCoord2d((lon + 180) / 360.0, (90 - lat2) / 180.0);
      modelVertex(k, lon, lat2);
      glTexCoord2d((lon + 180) / 360.0, (90 - lat) / 180.0);
      modelVertex(k, lon, lat);
    }
    glEnd();
  }
  glEndList();
  return surfaceList_;
}

namespace {
GLUtesselator* newTess() {
  GLUtesselator* tess = gluNewTess();
  gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(tessBegin));
  gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(tessEnd));
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(tessVertex));
  gluTessCallback(tess, GLU_TESS_COMBINE, reinterpret_cast<_GLUfuncptr>(tessCombine));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(tessEdgeFlag));
  // All vertices are handed over with z 0, so the normal is known. Giving it spares GLU from
  // working one out for each polygon. The caller deletes the tessellator.
  gluTessNormal(tess, 0, 0, 1);
  return tess;
}
}  // namespace

// Issues the GL commands for one object, which go into a display list when one is being compiled.
// gTess must be set. Point objects are left to drawPointObjects, which paints them in pixels.
void TGlobe4::drawObject(const TGeoDataObject& o, void* tessPtr, int step) {
  if (o.Hidden) return;
  const TGlobePresenter* pr = data_.Presenter(o.PresenterID);
  if (!pr || pr->Kind == TPresenterKind::Point) return;
  const TProjectionKind k = view_.Projection();
  auto* tess = static_cast<GLUtesselator*>(tessPtr);
  if (pr->Kind == TPresenterKind::Polygon && pr->BrushStyle == TBrushStyle::Solid) {
    glColour(ColourFromRef(pr->BrushColour));
    std::vector<std::array<double, 3>> coords;
    for (const auto& chain : o.Chains) {
      if (chain.size() < 3) continue;
      coords.clear();
      auto add = [&](const TPointLL& p) {
        std::array<double, 3> c{UnitsToDeg(p.x), UnitsToDeg(p.y), 0};
        if (gTess->modelSpace) TGlobeView::Model(k, c[0], c[1], c.data());
        // The cut is made in the plane, so any height the projection gives is dropped.
        c[2] = 0;
        coords.push_back(c);
      };
      for (const TPointLL& p : Thinned(chain, step)) add(p);
      // Thinning can leave too little to fill: four points at step 4 keep only the first and the
      // last.
      if (coords.size() < 3) continue;
      // Each chain is a polygon of its own, so one ring inside another is filled over it and does
      // not cut a hole.
      gluTessBeginPolygon(tess, nullptr);
      gluTessBeginContour(tess);
      // GLU holds these pointers until the polygon ends, so coords must be complete before the
      // first is handed over; growing it in between would move the points.
      for (auto& c : coords) gluTessVertex(tess, c.data(), c.data());
      gluTessEndContour(tess);
      gluTessEndPolygon(tess);
    }
  }
  glColour(o.Selected ? SelectedPenColour : ColourFromRef(pr->PenColour));
  glLineWidth(float(std::max(pr->PenWidth, 1)));
  for (const auto& chain : o.Chains) {
    std::vector<TPointLL> pts = Thinned(chain, step);
    if (pts.empty()) continue;
    const bool ring = pr->Kind == TPresenterKind::Polygon;
    // A ring is closed before the strips are cut, so its closing edge is tested by MadeEdge like
    // the others.
    if (ring && pts.size() > 1 && !(pts.front() == pts.back())) pts.push_back(pts.front());
    // Strips between the made edges.
    bool open = false;
    for (size_t i = 0; i < pts.size(); ++i) {
      // Ends the strip before a made edge and starts the next at its far end: for A, B, C, D with
      // B-C made, the strips are A-B and C-D.
      if (i > 0 && ring && MadeEdge(pts[i - 1], pts[i])) {
        if (open) glEnd();
        open = false;
      }
      if (!open) {
        glBegin(GL_LINE_STRIP);
        open = true;
      }
      modelVertex(k, UnitsToDeg(pts[i].x), UnitsToDeg(pts[i].y));
    }
    if (open) glEnd();
  }
}

void TGlobe4::drawLayer(size_t index, const TGlobeLayer& layer) {
  // The key gathers what the compiled lists depend on. Whatever else drawObject is made to read
  // must enter it as well, or the old picture stays on screen.
  uint64_t key = uint64_t(view_.Projection()) + 7 * layer.Revision + 1000003ull * index + layer.Objects.size();
  for (const auto& o : layer.Objects) key = key * 1099511628211ull + o->Revision * 2 + (o->Hidden ? 1 : 0);
  for (const auto& [id, p] : data_.Presenters)
    key = key * 31 + p.PenColour + p.BrushColour * 3 + p.PenWidth + (p.BrushStyle == TBrushStyle::Clear ? 5 : 0);
  key = key * 31 + RefFromColour(SelectedPenColour);
  TLayerList& ll = layerLists_[&layer];
  if (ll.key != key || ll.count != int(layer.Objects.size())) {
    if (ll.count) glDeleteLists(ll.base, ll.count * kDetailLevels);
    ll = TLayerList{};
    ll.key = key;
    ll.count = int(layer.Objects.size());
    // One block serves the whole layer: the list of object i at a detail level is base + i *
    // kDetailLevels + level.
    ll.base = ll.count ? glGenLists(ll.count * kDetailLevels) : 0;
    TTessContext ctx{view_.Projection(), {}, view_.Projection() != TProjectionKind::Spherical};
    gTess = &ctx;
    GLUtesselator* tess = newTess();
    for (int i = 0; i < ll.count; ++i) {
      const TGeoDataObject& o = *layer.Objects[size_t(i)];
      // The box starts inside out, so the first point sets all four sides. An object without
      // points keeps it so, and the drawing loop knows it by that.
      TObjectList box{180, 90, -180, -90, 0};
      double length = 0;
      size_t points = 0;
      for (const auto& c : o.Chains) {
        for (size_t j = 0; j < c.size(); ++j) {
          const double lon = UnitsToDeg(c[j].x), lat = UnitsToDeg(c[j].y);
          box.minLon = std::min(box.minLon, lon);
          box.maxLon = std::max(box.maxLon, lon);
          box.minLat = std::min(box.minLat, lat);
          box.maxLat = std::max(box.maxLat, lat);
          if (j > 0) length += std::hypot(lon - UnitsToDeg(c[j - 1].x), lat - UnitsToDeg(c[j - 1].y));
        }
        points += c.size();
      }
      // The mean distance between neighbouring points in degrees, from which the drawing loop
      // chooses the detail level.
      box.spacing = points > 1 ? length / double(points - 1) : 0;
      ll.objects.push_back(box);
      // The levels keep every 1st, 4th, 16th point and so on.
      for (int level = 0, step = 1; level < kDetailLevels; ++level, step *= 4) {
        glNewList(ll.base + unsigned(i * kDetailLevels + level), GL_COMPILE);
        drawObject(o, tess, step);
        glEndList();
      }
    }
    gluDeleteTess(tess);
    gTess = nullptr;
  }
  // Points closer than about three pixels are left out.
  const double degPerPixel = 1.0 / (view_.ScaleFactor() * kUnitsPerDegree);
  for (int i = 0; i < ll.count; ++i) {
    const TObjectList& b = ll.objects[size_t(i)];
    if (b.minLon > b.maxLon) continue;  // no points
    if (!view_.BoxMayShow(b.minLon, b.minLat, b.maxLon, b.maxLat)) continue;
    int level = 0;
    // Goes one level coarser while the spacing there stays within three pixels. With points 0.1
    // degrees apart and one degree to a pixel, 0.4 and 1.6 pass and 6.4 does not, giving level 2
    // if there are that many. Zero spacing stays at full detail.
    for (double sp = b.spacing * 4; level + 1 < kDetailLevels && sp > 0 && sp <= 3 * degPerPixel; sp *= 4) ++level;
    glCallList(ll.base + unsigned(i * kDetailLevels + level));
  }
}

// Cuts and draws the objects afresh at each call and caches nothing, so a flat map pays for it
// three times a frame, once for each copy.
void TGlobe4::drawAnimatedLayer(const TGlobeLayer& layer) {
  TTessContext ctx{view_.Projection(), {}, view_.Projection() != TProjectionKind::Spherical};
  gTess = &ctx;
  GLUtesselator* tess = newTess();
  for (const auto& o : layer.Objects) drawObject(*o, tess);
  gluDeleteTess(tess);
  gTess = nullptr;
}

void TGlobe4::renderGlobe() {
  view_.SetSize(width(), height());
  if (textureDirty_) uploadTexture();
  // Layers gone from the list give back their lists.
  for (auto it = layerLists_.begin(); it != layerLists_.end();) {
    // Only the address is compared. The layer behind it may be gone already and must not be read.
    bool found = false;
    for (const auto& l : data_.Layers) found = found || l.get() == it->first;
    if (!found) {
      if (it->second.count) glDeleteLists(it->second.base, it->second.count * kDetailLevels);
      it = layerLists_.erase(it);
    } else {
      ++it;
    }
  }
  const TProjectionKind k = view_.Projection();
  const double s = view_.ScaleFactor() * kGlobeRadius;  // pixels per radian
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
  // Without a depth test the order of drawing decides what lies on top: the surface first, then
  // the layers in list order.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FOG);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const bool sphere = k == TProjectionKind::Spherical;
  if (sphere) {
    // Only the near half of the sphere: z of the turned sphere >= 0.
    const GLdouble plane[4] = {0, 0, 1, kEyeDistance};
    // GL transforms the plane by the matrix in force at this call, so it is set while that is
    // still the identity. With the globe moved back by kEyeDistance, z + kEyeDistance >= 0 is its
    // front half.
    glClipPlane(GL_CLIP_PLANE0, plane);
    glEnable(GL_CLIP_PLANE0);
  }
  glTranslated(0, 0, -kEyeDistance);
  // Only x and y are scaled to pixels. z keeps its size, so the globe stays between the camera's
  // near and far planes at any zoom.
  glScaled(s, s, 1);
  double copies[3] = {0, -2 * kPi, 2 * kPi};
  int nCopies = 1;
  if (sphere) {
    // The rotation given last acts first: the globe turns to its centre longitude, then tilts to
    // the latitude. Swapped, the tilt would be about the wrong axis.
    glRotated(view_.XRotation(), 1, 0, 0);
    glRotated(-view_.YRotation(), 0, 1, 0);
  } else {
    double mx, my;
    view_.FlatCentre(mx, my);
    glTranslated(-mx, -my, 0);
    // The copies lie one full turn of longitude, 2 pi, to either side, which fills the view when
    // the centre is near the date line.
    nCopies = 3;  // the map repeats east and west
  }
  auto forCopies = [&](auto&& draw) {
    for (int c = 0; c < nCopies; ++c) {
      glPushMatrix();
      glTranslated(copies[c], 0, 0);
      draw();
      glPopMatrix();
    }
  };
  // Surface.
  const unsigned surface = surfaceList();
  if (textureId_) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureId_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
  } else {
    glColour(surfaceColour_);
  }
  forCopies([&] { glCallList(surface); });
  if (textureId_) {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
  for (size_t i = 0; i < data_.Layers.size(); ++i) {
    const TGlobeLayer& layer = *data_.Layers[i];
    if (!layer.Visible) continue;
    if (layer.Animated) {
      forCopies([&] { drawAnimatedLayer(layer); });
    } else if (sphere) {
      drawLayer(i, layer);
    } else {
      // The flat maps' copies east and west: the copy is told by the view's own test, which
      // looks at all three.
      forCopies([&] { drawLayer(i, layer); });
    }
  }
  glPopMatrix();
  glPopAttrib();
}

void TGlobe4::drawPointObjects(QPainter& p) {
  for (const auto& layer : data_.Layers) {
    if (!layer->Visible) continue;
    for (const auto& o : layer->Objects) {
      // The first point of the first chain is the object's place; any others are not used.
      if (o->Hidden || o->Chains.empty() || o->Chains[0].empty()) continue;
      const TGlobePresenter* pr = data_.Presenter(o->PresenterID);
      if (!pr || pr->Kind != TPresenterKind::Point) continue;
      double x, y;
      if (!view_.UnitsToPixel(o->Chains[0][0], x, y)) continue;
      const QColor c = ColourFromRef(pr->PointStyle == TPointStyle::FontSymbol ? pr->FontColour : pr->PenColour);
      if (pr->PointStyle == TPointStyle::FontSymbol) {
        // Our own boat glyph in place of a symbol font: a hull seen from above, bow up.
        const int sz = std::max(pr->FontSize, 4);
        // One glyph is cached, for one colour and size. Points that differ in either draw it again
        // as they alternate.
        const uint64_t key = uint64_t(c.rgb()) << 16 | uint64_t(sz);
        if (glyph_.isNull() || glyphKey_ != key) {
          glyphKey_ = key;
          glyph_ = QImage(sz + 4, sz + 4, QImage::Format_ARGB32_Premultiplied);
          glyph_.fill(Qt::transparent);
          QPainter g(&glyph_);
          g.setRenderHint(QPainter::Antialiasing);
          // The image is four pixels larger than the symbol, leaving room for the two-pixel pen.
          // At size 20 it is 24 wide with its centre at 12 and the bow at y = 2.
          const double gx = (sz + 4) / 2.0, gy = (sz + 4) / 2.0;
          QPainterPath hull;
          hull.moveTo(gx, gy - sz * 0.5);
          hull.cubicTo(gx + sz * 0.22, gy - sz * 0.25, gx + sz * 0.2, gy + sz * 0.1, gx + sz * 0.17, gy + sz * 0.45);
          hull.lineTo(gx - sz * 0.17, gy + sz * 0.45);
          hull.cubicTo(gx - sz * 0.2, gy + sz * 0.1, gx - sz * 0.22, gy - sz * 0.25, gx, gy - sz * 0.5);
          g.setPen(QPen(c, 2));
          g.setBrush(QColor(c.red(), c.green(), c.blue(), 90));
          g.drawPath(hull);
          g.drawLine(QPointF(gx, gy - sz * 0.15), QPointF(gx, gy + sz * 0.3));
        }
        p.drawImage(QPointF(x - glyph_.width() / 2.0, y - glyph_.height() / 2.0), glyph_);
      } else {
        p.setPen(QPen(c, 1));
        p.setBrush(c);
        p.drawEllipse(QPointF(x, y), 3, 3);
      }
    }
  }
}

void TGlobe4::paintOverlay() {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  drawPointObjects(p);
  if (zooming_) {
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(ZoomFrame());
  }
  // The callbacks get a plain black pen without smoothing, and paint over the points and the zoom
  // frame.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black));
  if (OnRender) OnRender(p);
  if (OnPaint) OnPaint(p);
  ++framesDrawn_;
}

void TGlobe4::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // The press that ends a frame is used up: OnMouseDown does not hear of it, and neither zoom nor
  // turning starts.
  if (zooming_) {
    // Any button ends a zoom frame under way.
    zooming_ = false;
    releaseMouse();
    update();
    return;
  }
  if (OnMouseDown) OnMouseDown(e->button(), pos.x(), pos.y());
  // With a modifier key held, the press belongs to the OnMouseDown handler alone.
  if (e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) return;
  if (MouseZoomButton != Qt::NoButton && e->button() == MouseZoomButton) {
    zooming_ = true;
    frameStart_ = pos;
    frameEnd_ = pos + QPoint(1, 1);
    grabMouse();
    update();
    return;
  }
  if (MouseRotateButton != Qt::NoButton && e->button() == MouseRotateButton && handtooldown) {
    const TPointLL at = view_.PixelToUnits(pos.x(), pos.y());
    // Turning starts only from a point on the globe, so a drag in the space around it does
    // nothing.
    if (at.x == kOffGlobe && at.y == kOffGlobe) return;
    turning_ = true;
    lastTurn_ = pos;
    grabMouse();
  }
}

void TGlobe4::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (zooming_) {
    frameEnd_ = pos;
    update();
  } else if (turning_) {
    // One radian of the globe spans ScaleFactor times kGlobeRadius pixels at the centre. At 573
    // pixels a radian, a pixel of movement turns it by 0.1 degrees, so the map keeps up with the
    // pointer at any zoom.
    const double degPerPixel = 180.0 / kPi / (view_.ScaleFactor() * kGlobeRadius);
    const QPoint d = pos - lastTurn_;
    lastTurn_ = pos;
    view_.SetXRotation(view_.XRotation() + d.y() * degPerPixel);
    view_.SetYRotation(view_.YRotation() - d.x() * degPerPixel);
    update();
  }
  if (OnMouseMove) OnMouseMove(pos.x(), pos.y());
}

void TGlobe4::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (zooming_ && e->button() == MouseZoomButton) {
    zooming_ = false;
    releaseMouse();
    frameEnd_ = pos;
    const QRect r = ZoomFrame();
    // A frame this small is taken for a click and changes nothing.
    if (r.width() > 4 && r.height() > 4) {
      const TPointLL c = view_.PixelToUnits(r.center().x(), r.center().y());
      if (!(c.x == kOffGlobe && c.y == kOffGlobe)) {
        // The larger share is used so that the whole frame fits: 200 by 100 in a view of 800 by
        // 600 gives 0.25, a quarter of the altitude. The result does not go below 5.
        const double f = std::max(double(r.width()) / std::max(width(), 1), double(r.height()) / std::max(height(), 1));
        const double alt = view_.Altitude();
        view_.CentreOn(c);
        view_.SetAltitude(std::max(5.0, alt * f));
      }
    }
    update();
  } else if (turning_ && e->button() == MouseRotateButton) {
    turning_ = false;
    releaseMouse();
  }
  if (OnMouseUp) OnMouseUp(e->button(), pos.x(), pos.y());
}

void TGlobe4::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) OnDblClick();
}

void TGlobe4::leaveEvent(QEvent* e) {
  TGLSceneViewer::leaveEvent(e);
  if (OnMouseLeave) OnMouseLeave();
}

void TGlobe4::wheelEvent(QWheelEvent* e) {
  // The handler returns true if it has used the wheel. Otherwise the event is ignored, which lets
  // Qt offer it to the parent widget.
  if (OnMouseWheel && OnMouseWheel(e->angleDelta().y())) {
    e->accept();
    return;
  }
  e->ignore();
}

}  // namespace globe
