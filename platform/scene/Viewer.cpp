/*
 * Draws a scene through a camera, into a widget or an offscreen framebuffer, and finds what lies
 * under a screen point. Both viewers go through RenderSceneView, which clears, loads the matrices,
 * places the lights, renders the object tree and then the overlays it put off. Picking runs the
 * same tree in GL's selection mode with a narrowed projection. The cadencer's timer steps the
 * application and then asks the widget for a repaint, while flags keep painting and stepping from
 * re-entering themselves.
 */
#include "platform/scene/Viewer.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <functional>
#include <limits>
#include <unordered_map>

#include "platform/scene/GLApi.h"

// The compatibility profile keeps the matrix stacks, lights and selection mode used here; a core
// profile lacks them. Swap interval 0 lets buffer swaps go without waiting for the display's
// refresh.
QSurfaceFormat SceneSurfaceFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setVersion(2, 1);
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  f.setSwapInterval(0);
  return f;
}

namespace {
// Takes w and h in device pixels. The frustum comes from projection times view, so its planes are
// in absolute coordinates.
void fillContext(TRenderContextInfo& rci, TGLCamera& camera, int w, int h, bool huds) {
  rci = TRenderContextInfo{};
  rci.Camera = &camera;
  rci.CameraPosition = camera.AbsolutePosition();
  rci.CameraDirection = camera.AbsoluteViewDirection();
  rci.CameraUp = camera.AbsoluteUp();
  rci.NearClippingDistance = camera.NearPlane;
  rci.FarClippingDistance = camera.DepthOfView;
  rci.ViewportWidth = w;
  rci.ViewportHeight = h;
  rci.Projection = camera.ProjectionMatrix(w, h);
  rci.View = camera.ViewMatrix();
  rci.Frustum = TFrustum::FromMatrix(rci.Projection * rci.View);
  rci.RenderHuds = huds;
}

// Lights are placed in absolute coordinates with the view matrix loaded.
int setupLights(TGLScene& scene) {
  int n = 0;
  for (TGLLightSource* l : scene.Lights()) {
    // Fixed-function GL promises only eight lights; further ones in the list are ignored.
    if (n >= 8) break;
    const GLenum id = GL_LIGHT0 + n++;
    float pos[4];
    // A fourth component of 0 makes the light directional, and GL wants the vector towards it: a
    // light shining along (0, -1, 0) is passed as (0, 1, 0, 0).
    if (l->Parallel) {
      const TVector3f d = l->AbsoluteDirection();
      pos[0] = -d.x, pos[1] = -d.y, pos[2] = -d.z, pos[3] = 0;
    } else {
      const TVector3f p = l->AbsolutePosition();
      pos[0] = p.x, pos[1] = p.y, pos[2] = p.z, pos[3] = 1;
    }
    glLightfv(id, GL_POSITION, pos);
    glLightfv(id, GL_DIFFUSE, l->Diffuse);
    glLightfv(id, GL_AMBIENT, l->Ambient);
    glEnable(id);
  }
  return n;
}

// Numbers the tree parent first. An object that can't be picked gets 0, but its children are still
// visited and may get names of their own.
void assignPickNames(TGLSceneObject* o, std::unordered_map<unsigned, TGLSceneObject*>& names, unsigned& next) {
  o->PickName = 0;
  if (o->Visible && o->Pickable && !o->IsHUD()) {
    o->PickName = next++;
    names[o->PickName] = o;
  }
  for (int i = 0; i < o->Count(); ++i) assignPickNames(o->Child(i), names, next);
}
}  // namespace

void RenderSceneView(TGLScene& scene, TGLCamera& camera, int w, int h, const float bg[4], bool huds,
                     TRenderContextInfo* rciOut) {
  if (!GLApi().Resolved) GLApiResolve();
  TRenderContextInfo rci;
  fillContext(rci, camera, w, h, huds);
  glViewport(0, 0, w, h);
  glClearColor(bg[0], bg[1], bg[2], bg[3]);
  // glClear obeys the depth mask, so depth writes must be on before it.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushAttrib(GL_ENABLE_BIT | GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // Scaled objects would otherwise be lit with normals of the wrong length.
  glEnable(GL_NORMALIZE);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(rci.Projection.m);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(rci.View.m);
  // GL transforms a light's position by the modelview matrix current at the call, hence after the
  // view is loaded.
  rci.LightingEnabled = setupLights(scene) > 0;
  // The overlays (readouts, labels, sprites) stand over the view: drawn after every object of the
  // scene, in their order in the tree, whatever their place in it.
  std::vector<TRenderContextInfo::TDeferredOverlay> overlays;
  rci.DeferredOverlays = &overlays;
  scene.Objects().Render(rci);
  // The list is local, so the copy handed out through rciOut must not keep a pointer to it.
  rci.DeferredOverlays = nullptr;
  for (const auto& o : overlays) {
    glLoadMatrixf(o.ModelView.m);
    o.Object->Render(rci);
  }
  glPopAttrib();
  if (rciOut) *rciOut = rci;
}

TGLSceneViewer::TGLSceneViewer(QWidget* parent) : QOpenGLWidget(parent) {
  setFormat(SceneSurfaceFormat());
  setMouseTracking(true);
  fpsClock_.start();
}

TGLSceneViewer::~TGLSceneViewer() {
  // Cut first, so that the base class destroying the context can't call back into a half-destroyed
  // viewer.
  QObject::disconnect(contextGone_);
  if (context()) {
    makeCurrent();
    destroyHandles();
    doneCurrent();
  }
}

void TGLSceneViewer::initializeGL() {
  // Qt may call initializeGL again with a new context, for instance after the widget moves to
  // another window; the old connection is then replaced.
  GLApiResolve();
  // Everything made in this context must go while it is still current.
  QObject::disconnect(contextGone_);
  contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    destroyHandles();
    doneCurrent();
  });
}

void TGLSceneViewer::destroyHandles() {
  GLDeletePending();
  if (Scene) Scene->DestroyHandles();
  for (auto& [id, f] : handleOwners_) f();
}

void TGLSceneViewer::paintGL() {
  // The hooks below may lead back here; a nested paint is dropped. Done clears the flag on every
  // way out, exceptions included.
  if (rendering_) return;
  rendering_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{rendering_};
  // GL works in device pixels: a width of 800 at ratio 1.5 gives 1200.
  const int w = int(width() * devicePixelRatio()), h = int(height() * devicePixelRatio());
  GLDeletePending();
  if (BeforeRender) BeforeRender();
  if (Scene && Camera) {
    RenderSceneView(*Scene, *Camera, w, h, BackgroundColor, true, &lastRci_);
  } else {
    glClearColor(BackgroundColor[0], BackgroundColor[1], BackgroundColor[2], BackgroundColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  if (AfterRender) AfterRender();
  ++frames_;
}

// An average since the last reset, not the rate of the latest frame.
float TGLSceneViewer::FramesPerSecond() const {
  const double s = fpsClock_.nsecsElapsed() * 1e-9;
  return s > 0 ? float(frames_ / s) : 0.f;
}

void TGLSceneViewer::ResetPerformanceMonitor() {
  frames_ = 0;
  fpsClock_.restart();
}

// Takes widget coordinates from the top left; GL counts y from the bottom, so with h = 600 and
// ratio 1, y = 10 becomes 590. Returns null while a frame is being painted.
TGLSceneObject* TGLSceneViewer::GetPickedObject(int x, int y) {
  if (!Scene || !Camera || rendering_) return nullptr;
  makeCurrent();
  const int w = int(width() * devicePixelRatio()), h = int(height() * devicePixelRatio());
  const float px = float(x * devicePixelRatio()), py = float(h - y * devicePixelRatio());
  std::unordered_map<unsigned, TGLSceneObject*> names;
  unsigned next = 1;
  assignPickNames(&Scene->Objects(), names, next);
  // A hit record is three values plus its names, so four for an object with one name; the rest is
  // slack.
  std::vector<GLuint> buffer(std::max<std::size_t>(64, names.size() * 4 + 16));
  glSelectBuffer(GLsizei(buffer.size()), buffer.data());
  glRenderMode(GL_SELECT);
  glInitNames();
  // glLoadName needs a non-empty name stack. 0 is not in the map, so hits under it are passed
  // over.
  glPushName(0);
  TRenderContextInfo rci;
  fillContext(rci, *Camera, w, h, false);
  rci.DrawState = TDrawState::dsPicking;
  rci.IgnoreMaterials = true;
  // Only the 3 x 3 square round the point is inside the picking volume.
  const float d = 3.f;
  TMatrix4f pick = TMatrix4f::Identity();
  // Scales and shifts clip space so the square fills the volume. With w = 600 and px = 150 the
  // scale is 200 and the shift 100: the point's -0.5 lands on 0.
  pick.at(0, 0) = float(w) / d;
  pick.at(1, 1) = float(h) / d;
  pick.at(0, 3) = (float(w) - 2 * px) / d;
  pick.at(1, 3) = (float(h) - 2 * py) / d;
  const TMatrix4f proj = pick * rci.Projection;
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
  glViewport(0, 0, w, h);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadMatrixf(proj.m);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(rci.View.m);
  Scene->Objects().Render(rci);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
  // Leaving selection mode returns the hit count, or a negative number if the buffer overflowed;
  // the loop then doesn't run and the result is null.
  const GLint hits = glRenderMode(GL_RENDER);
  TGLSceneObject* best = nullptr;
  GLuint bestZ = std::numeric_limits<GLuint>::max();
  std::size_t p = 0;
  for (GLint i = 0; i < hits && p + 3 <= buffer.size(); ++i) {
    // A record holds the name count, least depth, greatest depth and then the names, the innermost
    // last. The smallest least depth wins, and the earlier record on a tie.
    const GLuint count = buffer[p], zmin = buffer[p + 1];
    if (p + 3 + count > buffer.size()) break;
    if (count > 0) {
      const GLuint name = buffer[p + 2 + count];
      auto it = names.find(name);
      if (it != names.end() && zmin < bestZ) {
        bestZ = zmin;
        best = it->second;
      }
    }
    p += 3 + count;
  }
  doneCurrent();
  return best;
}

bool TGLSceneViewer::ScreenRay(float x, float y, TVector3f& start, TVector3f& dir) const {
  if (!Camera || width() <= 0 || height() <= 0) return false;
  const int w = width(), h = height();
  const TMatrix4f inv = (Camera->ProjectionMatrix(w, h) * Camera->ViewMatrix()).Inverse();
  // Logical pixels suffice, as only the ratio to the size counts: x = 200 of 800 gives -0.5. The
  // ray runs from the near-plane point towards the far-plane one.
  const float nx = 2.f * x / float(w) - 1.f, ny = 1.f - 2.f * y / float(h);
  const TVector3f a = inv.Project({nx, ny, -1.f}), b = inv.Project({nx, ny, 1.f});
  start = Camera->AbsolutePosition();
  dir = Normalized(b - a);
  return Length(dir) > 0;
}

bool TGLSceneViewer::ScreenPosition(const TVector3f& abs, float& x, float& y) const {
  if (!Camera || width() <= 0 || height() <= 0) return false;
  const TMatrix4f vm = Camera->ViewMatrix();
  const TVector3f eye = vm.TransformPoint(abs);
  if (eye.z >= 0) return false;  // the camera looks along -z of its eye frame
  const TVector3f ndc = (Camera->ProjectionMatrix(width(), height()) * vm).Project(abs);
  // Here y counts up from the bottom edge, while ScreenRay takes it down from the top. Points
  // beyond the sides of the view still return true, with coordinates outside the widget.
  x = (ndc.x + 1.f) * 0.5f * float(width());
  y = (ndc.y + 1.f) * 0.5f * float(height());
  return true;
}

TFrustum TGLSceneViewer::CurrentFrustum() const {
  if (!Camera) return {};
  return TFrustum::FromMatrix(Camera->ProjectionMatrix(width(), height()) * Camera->ViewMatrix());
}

TGLCadencer::TGLCadencer(TGLSceneViewer* viewer) : Viewer(viewer) {
  timer_.setInterval(1);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Progress(); });
}

void TGLCadencer::SetEnabled(bool on) {
  if (on == timer_.isActive()) return;
  if (on) {
    if (!clock_.isValid()) clock_.start();
    timer_.start();
  } else {
    // Only the timer stops; the clock runs on and last_ is kept.
    timer_.stop();
  }
}

void TGLCadencer::Progress() {
  // A step is skipped, not queued, when OnProgress leads back here or a frame is being painted.
  if (busy_ || (Viewer && Viewer->IsRendering())) return;
  busy_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{busy_};
  if (!clock_.isValid()) clock_.start();
  const double now = CurrentTime();
  // A negative last_ marks the first step, which gets a dt of 0.
  const double dt = last_ < 0 ? 0.0 : now - last_;
  last_ = now;
  if (OnProgress) OnProgress(dt, now);
  // Only requests a repaint; Qt merges requests made before the next paint.
  if (Viewer) Viewer->update();
}

TGLMemoryViewer::TGLMemoryViewer(int width, int height) : width_(width), height_(height) {}

// DestroyHandles should have run while the context was current.
TGLMemoryViewer::~TGLMemoryViewer() = default;

void TGLMemoryViewer::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // The next Render makes one of the new size; until then ToImage gives a null image and
  // CopyToTexture does nothing.
  fbo_.reset();
}

void TGLMemoryViewer::Render() {
  if (!Scene || !Camera || !QOpenGLContext::currentContext()) return;
  if (!fbo_) {
    QOpenGLFramebufferObjectFormat f;
    f.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(width_, height_, f);
  }
  // The caller may be in the middle of its own drawing, so its framebuffer, viewport and both
  // matrices are kept: RenderSceneView overwrites the viewport and the top of each stack.
  GLint prevFbo = 0, vp[4];
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
  glGetIntegerv(GL_VIEWPORT, vp);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  fbo_->bind();
  RenderSceneView(*Scene, *Camera, width_, height_, BackgroundColor, RenderHuds);
  QOpenGLContext::currentContext()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prevFbo));
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glViewport(vp[0], vp[1], vp[2], vp[3]);
}

QImage TGLMemoryViewer::ToImage() const { return fbo_ ? fbo_->toImage() : QImage(); }

void TGLMemoryViewer::CopyToTexture(TGLTexture& texture) {
  if (!fbo_) return;
  GLint prevFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prevFbo);
  // The copy reads from the bound framebuffer, so ours is bound for it and the caller's put back.
  fbo_->bind();
  texture.CopyFromFramebuffer(width_, height_);
  QOpenGLContext::currentContext()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prevFbo));
}

void TGLMemoryViewer::DestroyHandles() { fbo_.reset(); }
