#pragma once
// The 3D view over QOpenGLWidget (compatibility profile, fixed-function GL), the cadencer that
// drives the frame loop, and the off-screen view for picture-in-picture.

#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/scene/SceneObject.h"

class QOpenGLFramebufferObject;

// Draws a scene through a camera into the current framebuffer (context current).
void RenderSceneView(TGLScene& scene, TGLCamera& camera, int width, int height, const float background[4],
                     bool huds, TRenderContextInfo* rciOut = nullptr);

// The default surface format of the scene layer: GL 2.1 compatibility profile, depth 24.
QSurfaceFormat SceneSurfaceFormat();

class TGLSceneViewer : public QOpenGLWidget {
public:
  explicit TGLSceneViewer(QWidget* parent = nullptr);
  ~TGLSceneViewer() override;

  TGLScene* Scene = nullptr;     // not owned
  TGLCamera* Camera = nullptr;   // not owned
  float BackgroundColor[4] = {0, 0, 0, 1};
  std::function<void()> BeforeRender;  // context current, before the scene
  std::function<void()> AfterRender;   // context current, after the scene

  // Frees GL resources of these when the context goes (material libraries, fonts, ...); an
  // owner that dies before the viewer takes itself off with the id.
  int AddHandleOwner(std::function<void()> destroyHandles) {
    handleOwners_.emplace_back(++lastOwner_, std::move(destroyHandles));
    return lastOwner_;
  }
  void RemoveHandleOwner(int id) {
    std::erase_if(handleOwners_, [id](const auto& o) { return o.first == id; });
  }

  float FramesPerSecond() const;
  void ResetPerformanceMonitor();
  bool IsRendering() const { return rendering_; }
  const TRenderContextInfo& LastRenderContext() const { return lastRci_; }

  // The pickable object nearest the viewer in the 3 x 3 pixel square round (x, y) (widget
  // pixels from the top-left); nullptr when none.
  TGLSceneObject* GetPickedObject(int x, int y);
  // The absolute ray through a widget pixel.
  bool ScreenRay(float x, float y, TVector3f& start, TVector3f& dir) const;
  // Window position of an absolute point (pixels, y up from the bottom edge); false when the
  // point is behind the camera.
  bool ScreenPosition(const TVector3f& abs, float& x, float& y) const;
  // The camera's view volume now, in absolute coordinates.
  TFrustum CurrentFrustum() const;

protected:
  void initializeGL() override;
  void paintGL() override;

private:
  void destroyHandles();
  std::vector<std::pair<int, std::function<void()>>> handleOwners_;
  int lastOwner_ = 0;
  QMetaObject::Connection contextGone_;
  bool rendering_ = false;
  TRenderContextInfo lastRci_;
  QElapsedTimer fpsClock_;
  int frames_ = 0;
};

// Calls its progress event once per frame from the event loop and asks the viewer to repaint.
// A progress never starts while another runs or while the viewer is drawing, so a frame never
// waits on itself.
class TGLCadencer {
public:
  explicit TGLCadencer(TGLSceneViewer* viewer = nullptr);
  void SetEnabled(bool on);
  bool Enabled() const { return timer_.isActive(); }
  void SetSleepLength(int ms) { timer_.setInterval(ms < 0 ? 0 : ms); }
  TGLSceneViewer* Viewer = nullptr;
  std::function<void(double deltaTime, double newTime)> OnProgress;
  // One frame now (ignored while a frame is under way).
  void Progress();
  double CurrentTime() const { return clock_.isValid() ? clock_.nsecsElapsed() * 1e-9 : 0.0; }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = -1;
  bool busy_ = false;
};

// Renders a scene off screen into a framebuffer object of its own.
class TGLMemoryViewer {
public:
  TGLMemoryViewer(int width, int height);
  ~TGLMemoryViewer();
  TGLScene* Scene = nullptr;
  TGLCamera* Camera = nullptr;
  float BackgroundColor[4] = {0, 0, 0, 1};
  bool RenderHuds = false;
  int Width() const { return width_; }
  int Height() const { return height_; }
  void Resize(int width, int height);
  // Renders now; the context must be current. The caller's framebuffer and viewport stay bound.
  void Render();
  QImage ToImage() const;
  // Copies the last picture into the texture (context current).
  void CopyToTexture(TGLTexture& texture);
  void DestroyHandles();

private:
  int width_, height_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};
