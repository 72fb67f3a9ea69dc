#pragma once
// Scene objects: a tree of objects with position, direction, up and scale, drawn through fixed-
// function OpenGL. Objects carry a typed kind and a key so that callers never decode names.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Materials.h"
#include "platform/scene/RenderContext.h"
#include "platform/scene/SceneMath.h"

enum class TSceneObjectKind {
  skGeneric,
  skDummyCube,
  skLines,
  skCamera,
  skLight,
  skDirectOpenGL,
  skHUDText,
  skHUDSprite,
  skTerrain,
  skSprite,
  skSphere,
  skCone,
  skCube,
  skPipe,
};

class TGLScene;
class TGLSceneObject;

// A set-up of the GL state that siblings of one kind share: their parent sets it up once for a
// stretch of them instead of once an object (see TGLSceneObject::Render). One instance a kind.
class TGLSharedState {
public:
  explicit TGLSharedState(int rank) : Rank(rank) {}
  virtual ~TGLSharedState() = default;
  // Within one stretch of siblings, kinds of a lower rank are drawn first (opaque before blended).
  const int Rank;
  // o can be drawn under the state set up for first.
  virtual bool Joins(const TGLSceneObject& first, const TGLSceneObject& o) const = 0;
  virtual void Begin(TGLSceneObject& first, TRenderContextInfo& rci) = 0;
  // Draws o itself, its local frame on the model-view, under the state set up by Begin.
  virtual void Draw(TGLSceneObject& o, TRenderContextInfo& rci) = 0;
  virtual void End(TGLSceneObject& first, TRenderContextInfo& rci) = 0;
  // Off: every object draws alone in its place (to compare the pictures).
  static inline bool Sharing = true;
};

class TGLSceneObject {
public:
  explicit TGLSceneObject(TSceneObjectKind kind = TSceneObjectKind::skGeneric) : Kind(kind) {}
  virtual ~TGLSceneObject();
  TGLSceneObject(const TGLSceneObject&) = delete;
  TGLSceneObject& operator=(const TGLSceneObject&) = delete;

  std::string Name;
  TSceneObjectKind Kind;
  int64_t Key = 0;  // the caller's own key (a mark's key, a camera number, ...)
  bool Visible = true;
  bool Pickable = true;
  TGLMaterial Material;

  // Children are owned; AddChild returns the raw pointer for convenience.
  template <class T, class... A>
  T* AddNewChild(A&&... args) {
    return static_cast<T*>(AddChild(std::make_unique<T>(std::forward<A>(args)...)));
  }
  TGLSceneObject* AddChild(std::unique_ptr<TGLSceneObject> child);
  // Puts the child at that position among the children (the last when there are fewer).
  TGLSceneObject* InsertChild(int index, std::unique_ptr<TGLSceneObject> child);
  int IndexOfChild(const TGLSceneObject* child) const;
  std::unique_ptr<TGLSceneObject> RemoveChild(TGLSceneObject* child);
  // Moves this object under a new parent, keeping its local transform.
  void MoveTo(TGLSceneObject* newParent);
  TGLSceneObject* Parent() const { return parent_; }
  int Count() const { return int(children_.size()); }
  TGLSceneObject* Child(int i) const { return children_[i].get(); }
  TGLSceneObject* FindChild(const std::string& name, bool recursive = true) const;
  void DeleteChildren();

  // Local transform: position, then the axes given by direction (local z) and up (local y),
  // then scale.
  const TVector3f& Position() const { return position_; }
  void SetPosition(const TVector3f& p) { position_ = p; changed(); }
  void SetPosition(float x, float y, float z) { SetPosition({x, y, z}); }
  const TVector3f& Direction() const { return direction_; }
  void SetDirection(const TVector3f& d);
  const TVector3f& Up() const { return up_; }
  void SetUp(const TVector3f& u);
  const TVector3f& Scale() const { return scale_; }
  void SetScale(const TVector3f& s) { scale_ = s; changed(); }
  void SetScale(float x, float y, float z) { SetScale({x, y, z}); }
  void ResetRotations();
  // Turns the object about its up axis, local x and direction (degrees).
  void Turn(float deg);
  void Pitch(float deg);
  void Roll(float deg);
  // Moves along the direction.
  void Move(float distance) { SetPosition(position_ + Normalized(direction_) * distance); }

  TMatrix4f LocalMatrix() const;
  TMatrix4f AbsoluteMatrix() const;
  TMatrix4f InvAbsoluteMatrix() const { return AbsoluteMatrix().Inverse(); }
  TVector3f AbsolutePosition() const { return AbsoluteMatrix().TransformPoint({0, 0, 0}); }
  void SetAbsolutePosition(const TVector3f& p);
  TVector3f AbsoluteDirection() const { return Normalized(AbsoluteMatrix().TransformVector({0, 0, 1})); }
  TVector3f AbsoluteUp() const { return Normalized(AbsoluteMatrix().TransformVector({0, 1, 0})); }
  TVector3f LocalToAbsolute(const TVector3f& p) const { return AbsoluteMatrix().TransformPoint(p); }
  TVector3f AbsoluteToLocal(const TVector3f& p) const { return InvAbsoluteMatrix().TransformPoint(p); }
  TVector3f LocalToAbsoluteVector(const TVector3f& v) const { return AbsoluteMatrix().TransformVector(v); }
  TVector3f AbsoluteToLocalVector(const TVector3f& v) const { return InvAbsoluteMatrix().TransformVector(v); }
  // Turns the object so that its direction points at the absolute point.
  void PointTo(const TVector3f& absTarget, const TVector3f& absUp);
  void PointTo(const TGLSceneObject& target, const TVector3f& absUp) { PointTo(target.AbsolutePosition(), absUp); }
  float DistanceTo(const TGLSceneObject& other) const { return Length(AbsolutePosition() - other.AbsolutePosition()); }

  // Radius of a sphere round the local origin that holds the object (picking, frustum tests).
  virtual float BoundingRadius() const { return 0.5f * std::max({scale_.x, scale_.y, scale_.z}); }
  // The bounding sphere, carried by the absolute transform, lies wholly outside the view volume
  // of the frame being drawn: nothing of the object itself would show.
  bool OutsideView(const TRenderContextInfo& rci) const;
  // First hit of an absolute ray; the base has none.
  virtual bool RayCastIntersect(const TVector3f& start, const TVector3f& vector, TVector3f* hit = nullptr,
                                TVector3f* normal = nullptr);

  // Draws the object and its children (model-view matrix of the parent set by the caller).
  virtual void Render(TRenderContextInfo& rci);
  // Draws the object itself in its local frame.
  virtual void DoRender(TRenderContextInfo& rci) { (void)rci; }
  // The state this object can share with siblings of its kind while drawn; null to draw alone.
  virtual TGLSharedState* SharedState() const { return nullptr; }
  // Frees GL resources of the object and its children; the context is current.
  virtual void DestroyHandles();
  // Told when a property that changes the drawing changed.
  virtual void StructureChanged() {}

  TGLScene* Scene() const;
  // Name for GL picking (set by the viewer while picking).
  unsigned PickName = 0;
  virtual bool IsHUD() const { return false; }

protected:
  void changed() {}

private:
  friend class TGLScene;
  bool drawsUnderSharedState(const TRenderContextInfo& rci) const;
  void renderChildren(TRenderContextInfo& rci);
  TGLSceneObject* parent_ = nullptr;
  TGLScene* scene_ = nullptr;
  std::vector<std::unique_ptr<TGLSceneObject>> children_;
  TVector3f position_{0, 0, 0};
  TVector3f direction_{0, 0, 1};
  TVector3f up_{0, 1, 0};
  TVector3f scale_{1, 1, 1};
};

// An invisible pivot (drawn as a wire cube when VisibleAtRunTime).
class TGLDummyCube : public TGLSceneObject {
public:
  TGLDummyCube() : TGLSceneObject(TSceneObjectKind::skDummyCube) {}
  float CubeSize = 1.f;
  bool VisibleAtRunTime = false;
  float EdgeColor[4] = {0.2f, 0.2f, 0.2f, 1.f};
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
};

// A polyline through its nodes (local coordinates).
class TGLLines : public TGLSceneObject {
public:
  TGLLines() : TGLSceneObject(TSceneObjectKind::skLines) {}
  std::vector<TVector3f> Nodes;
  float LineColor[4] = {1, 1, 1, 1};
  float LineWidth = 2.f;
  uint16_t LinePattern = 0xFFFF;
  bool Loop = false;
  bool AntiAliased = false;
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
};

// A camera: looks along its direction, or at its target object when it has one.
class TGLCamera : public TGLSceneObject {
public:
  TGLCamera() : TGLSceneObject(TSceneObjectKind::skCamera) { Pickable = false; }
  ~TGLCamera() override;
  TGLSceneObject* TargetObject = nullptr;  // not owned
  float FocalLength = 50.f;    // millimetres on a 36 mm wide frame
  float DepthOfView = 100.f;   // far clipping distance, scene units
  float NearPlane = 0.1f;
  float SceneScale = 1.f;      // > 1 enlarges the picture
  // Orthogonal: a parallel view whose frame is the viewport in pixels divided by SceneScale
  // (one scene unit a pixel at scale 1), between NearPlane and DepthOfView.
  bool Orthogonal = false;

  // Absolute direction the camera looks along.
  TVector3f AbsoluteViewDirection() const;
  TMatrix4f ViewMatrix() const;
  TMatrix4f ProjectionMatrix(int width, int height) const;
  float DistanceToTarget() const { return TargetObject ? DistanceTo(*TargetObject) : 0.f; }
  // Moves the camera on a sphere round its target: pitch and turn in degrees.
  void MoveAroundTarget(float pitchDelta, float turnDelta);
  // Scales the distance to the target by the factor.
  void AdjustDistanceToTarget(float factor);
  float BoundingRadius() const override { return 0.f; }
};

// A positional or directional light; the scene's lights are set up before anything is drawn.
class TGLLightSource : public TGLSceneObject {
public:
  TGLLightSource() : TGLSceneObject(TSceneObjectKind::skLight) { Pickable = false; }
  bool Shining = true;
  bool Parallel = false;  // a directional light along the object's direction
  float Diffuse[4] = {1, 1, 1, 1};
  float Ambient[4] = {0, 0, 0, 1};
  float BoundingRadius() const override { return 0.f; }
};

// Calls its render hook in the scene's order of drawing.
class TGLDirectOpenGL : public TGLSceneObject {
public:
  TGLDirectOpenGL() : TGLSceneObject(TSceneObjectKind::skDirectOpenGL) { Pickable = false; }
  std::function<void(TRenderContextInfo&)> OnRender;
  void DoRender(TRenderContextInfo& rci) override {
    if (OnRender && rci.DrawState == TDrawState::dsRendering) OnRender(rci);
  }
};

// The root of the object tree.
class TGLScene {
public:
  TGLScene();
  ~TGLScene();
  TGLSceneObject& Objects() { return *root_; }
  // Lights switched on and visible, in tree order.
  std::vector<TGLLightSource*> Lights() const;
  // Frees every object's GL resources; the context is current.
  void DestroyHandles() { root_->DestroyHandles(); }

private:
  std::unique_ptr<TGLSceneObject> root_;
};
