/*
 * Keeps a tree of owned nodes, builds their transforms and walks the tree to draw it through the
 * fixed-function matrix stack. A node stores its position, direction, up and scale relative to its
 * parent, and absolute matrices are worked out from the parent chain on request, so moving a
 * parent leaves nothing to invalidate. Drawing goes depth first: Render pushes the local matrix
 * and draws the node, then renderChildren defers a child, renders it alone or draws it in a
 * stretch under shared state. The camera derives its view and projection from the same transforms,
 * and the scene owns the root.
 */
#include "platform/scene/SceneObject.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.f;

// Rotation of v about the unit axis by the angle (radians).
TVector3f rotate(const TVector3f& v, const TVector3f& axis, float a) {
  // Rodrigues' formula, which needs a unit axis. Turning (0, 0, 1) about (0, 1, 0) by 90 degrees
  // has c = 0 and s = 1, which leaves the cross product (1, 0, 0).
  const float c = std::cos(a), s = std::sin(a);
  return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1 - c));
}
}  // namespace

TGLSceneObject::~TGLSceneObject() = default;

// The child must not be null. The returned pointer outlives later growth of the vector, since only
// the owning pointers move, not the object.
TGLSceneObject* TGLSceneObject::AddChild(std::unique_ptr<TGLSceneObject> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// A negative index appends as well: with three children, -1 and 3 both add at the end, while 1
// puts the child before the second.
TGLSceneObject* TGLSceneObject::InsertChild(int index, std::unique_ptr<TGLSceneObject> child) {
  child->parent_ = this;
  const auto at = index < 0 || index >= int(children_.size()) ? children_.end() : children_.begin() + index;
  return children_.insert(at, std::move(child))->get();
}

int TGLSceneObject::IndexOfChild(const TGLSceneObject* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return int(i);
  return -1;
}

// Looks among direct children only. Ownership passes to the caller, so dropping the result
// destroys the child with its subtree.
std::unique_ptr<TGLSceneObject> TGLSceneObject::RemoveChild(TGLSceneObject* child) {
  for (auto it = children_.begin(); it != children_.end(); ++it)
    if (it->get() == child) {
      // Taken out before the erase, which would otherwise destroy the object along with its slot.
      auto p = std::move(*it);
      children_.erase(it);
      p->parent_ = nullptr;
      return p;
    }
  return nullptr;
}

void TGLSceneObject::MoveTo(TGLSceneObject* newParent) {
  if (!parent_ || !newParent || newParent == parent_) return;
  // Holds the object alive while it has no parent. The root, having none to leave, was turned away
  // above.
  auto self = parent_->RemoveChild(this);
  newParent->AddChild(std::move(self));
}

// Depth first: the subtree of one child is searched before its next sibling, and the object's own
// name is not compared.
TGLSceneObject* TGLSceneObject::FindChild(const std::string& name, bool recursive) const {
  for (const auto& c : children_) {
    if (c->Name == name) return c.get();
    if (recursive)
      if (auto* f = c->FindChild(name, true)) return f;
  }
  return nullptr;
}

void TGLSceneObject::DeleteChildren() { children_.clear(); }

// The scene pointer is set on the root alone, so the walk goes up to it; a detached subtree gives
// null.
TGLScene* TGLSceneObject::Scene() const {
  const TGLSceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o->scene_;
}

// The given direction wins and up bends to fit it. A zero vector leaves both axes as they were.
void TGLSceneObject::SetDirection(const TVector3f& d) {
  const TVector3f n = Normalized(d);
  if (Length(n) == 0) return;
  direction_ = n;
  // Keep up perpendicular to the new direction.
  TVector3f right = Cross(up_, direction_);
  // Up lies along the new direction and gives no sideways axis, so a reference axis stands in: y,
  // or z when the direction itself is close to y.
  if (Length(right) < 1e-6f) right = Cross(std::abs(direction_.y) < 0.9f ? TVector3f(0, 1, 0) : TVector3f(0, 0, 1), direction_);
  // z cross x gives y, the handedness LocalMatrix relies on. Direction (1, 0, 0) with up (0, 1, 0)
  // has right (0, 0, -1), and up comes out unchanged.
  up_ = Normalized(Cross(direction_, Normalized(right)));
  changed();
}

// The mirror of SetDirection: here up wins and the direction is bent to stay perpendicular.
void TGLSceneObject::SetUp(const TVector3f& u) {
  const TVector3f n = Normalized(u);
  if (Length(n) == 0) return;
  up_ = n;
  TVector3f right = Cross(up_, direction_);
  if (Length(right) < 1e-6f) right = Cross(up_, std::abs(up_.z) < 0.9f ? TVector3f(0, 0, 1) : TVector3f(1, 0, 0));
  direction_ = Normalized(Cross(Normalized(right), up_));
  changed();
}

void TGLSceneObject::ResetRotations() {
  direction_ = {0, 0, 1};
  up_ = {0, 1, 0};
  changed();
}

void TGLSceneObject::Turn(float deg) {
  // Normalising again keeps rounding from building up over many small turns. Up is the axis and so
  // stays put.
  direction_ = Normalized(rotate(direction_, up_, deg * kDegToRad));
  changed();
}

void TGLSceneObject::Pitch(float deg) {
  // Taken once, before either axis moves, so both turn about the same line. A positive angle dips
  // the direction away from up.
  const TVector3f right = Normalized(Cross(up_, direction_));
  direction_ = Normalized(rotate(direction_, right, deg * kDegToRad));
  up_ = Normalized(rotate(up_, right, deg * kDegToRad));
  changed();
}

void TGLSceneObject::Roll(float deg) {
  up_ = Normalized(rotate(up_, direction_, deg * kDegToRad));
  changed();
}

// The columns are the scaled local axes and the position, so a point is scaled, then turned, then
// moved. The x axis is not normalised here: it has unit length because direction and up are kept
// as perpendicular unit vectors. With default axes, scale (2, 1, 1) and position (5, 0, 0), point
// (1, 0, 0) lands at (7, 0, 0).
TMatrix4f TGLSceneObject::LocalMatrix() const {
  const TVector3f z = direction_, y = up_, x = Cross(up_, direction_);
  TMatrix4f m = TMatrix4f::Identity();
  m.at(0, 0) = x.x * scale_.x; m.at(1, 0) = x.y * scale_.x; m.at(2, 0) = x.z * scale_.x;
  m.at(0, 1) = y.x * scale_.y; m.at(1, 1) = y.y * scale_.y; m.at(2, 1) = y.z * scale_.y;
  m.at(0, 2) = z.x * scale_.z; m.at(1, 2) = z.y * scale_.z; m.at(2, 2) = z.z * scale_.z;
  m.at(0, 3) = position_.x; m.at(1, 3) = position_.y; m.at(2, 3) = position_.z;
  return m;
}

TMatrix4f TGLSceneObject::AbsoluteMatrix() const {
  return parent_ ? parent_->AbsoluteMatrix() * LocalMatrix() : LocalMatrix();
}

bool TGLSceneObject::OutsideView(const TRenderContextInfo& rci) const {
  // BoundingRadius already contains the object's own scale, and so does the absolute matrix;
  // dividing by it avoids counting it twice. A radius of 6 at own scale 2 under a parent of scale
  // 5 becomes 6 / 2 * 10 = 30.
  const float own = std::max({scale_.x, scale_.y, scale_.z});
  // Without a positive scale to divide by, the object counts as in view.
  if (own <= 0) return false;
  const TMatrix4f m = AbsoluteMatrix();
  return rci.IsVolumeClipped(m.TransformPoint({0, 0, 0}), BoundingRadius() / own * m.MaxAxisScale());
}

void TGLSceneObject::SetAbsolutePosition(const TVector3f& p) {
  SetPosition(parent_ ? parent_->AbsoluteToLocal(p) : p);
}

void TGLSceneObject::PointTo(const TVector3f& absTarget, const TVector3f& absUp) {
  const TVector3f from = AbsolutePosition();
  TVector3f d = absTarget - from, u = absUp;
  if (parent_) {
    // Direction and up are stored in the parent's frame, so the absolute vectors are brought there
    // first, as vectors, without the parent's position.
    const TMatrix4f inv = parent_->InvAbsoluteMatrix();
    d = inv.TransformVector(d);
    u = inv.TransformVector(u);
  }
  // The target is at the object's own position: there is no direction to take, and the axes stay
  // as they are.
  if (Length(d) == 0) return;
  direction_ = Normalized(d);
  TVector3f right = Cross(u, direction_);
  if (Length(right) < 1e-6f) right = Cross(std::abs(direction_.y) < 0.9f ? TVector3f(0, 1, 0) : TVector3f(0, 0, 1), direction_);
  up_ = Normalized(Cross(direction_, Normalized(right)));
  changed();
}

bool TGLSceneObject::RayCastIntersect(const TVector3f&, const TVector3f&, TVector3f*, TVector3f*) { return false; }

void TGLSceneObject::Render(TRenderContextInfo& rci) {
  if (!Visible) return;
  // Returning here, as for an invisible object, leaves out the whole subtree too.
  if (IsHUD() && !rci.RenderHuds) return;
  glPushMatrix();
  const TMatrix4f m = LocalMatrix();
  glMultMatrixf(m.m);
  if (rci.DrawState == TDrawState::dsPicking) {
    if (Pickable && PickName) {
      // Replaces the top of GL's name stack, so a name must already have been pushed. Objects
      // without a pick name are not drawn, though their children are still visited.
      glLoadName(PickName);
      DoRender(rci);
    }
  } else {
    DoRender(rci);
  }
  // Must come before the pop: children build on this object's matrix.
  renderChildren(rci);
  glPopMatrix();
}

// Drawn by its parent under a shared state: shown, of a kind that shares, with nothing of its own
// children to draw (they could not rely on the state the stretch leaves them).
bool TGLSceneObject::drawsUnderSharedState(const TRenderContextInfo& rci) const {
  if (!Visible || (IsHUD() && !rci.RenderHuds) || !SharedState()) return false;
  for (const auto& c : children_)
    if (c->Visible) return false;
  return true;
}

// Children are drawn in their order, except that a stretch of siblings that share states is drawn
// kind by kind (lower ranks first), each kind's state set up once for the run of its objects.
// Thousands of marks otherwise cost a full state push and pop each under software rendering.
void TGLSceneObject::renderChildren(TRenderContextInfo& rci) {
  // Picking has to go through Render, where the pick name is loaded object by object.
  const bool sharing = TGLSharedState::Sharing && rci.DrawState == TDrawState::dsRendering && !rci.IgnoreMaterials;
  const size_t n = children_.size();
  std::vector<TGLSceneObject*> stretch;
  std::vector<TGLSharedState*> kinds;
  for (size_t i = 0; i < n;) {
    if (rci.DeferredOverlays && children_[i]->IsHUD() && rci.DrawState == TDrawState::dsRendering) {
      TMatrix4f mv;
      // This is the parent's matrix, without the child's own transform, which Render multiplies on
      // itself.
      glGetFloatv(GL_MODELVIEW_MATRIX, mv.m);
      rci.DeferredOverlays->push_back({children_[i++].get(), mv});
      continue;
    }
    if (!sharing || !children_[i]->drawsUnderSharedState(rci)) {
      children_[i++]->Render(rci);
      continue;
    }
    stretch.clear(), kinds.clear();
    // Hidden siblings do not end a stretch. The child at i has just passed the test, so at least
    // one is taken and the outer loop advances.
    for (; i < n && (!children_[i]->Visible || children_[i]->drawsUnderSharedState(rci)); ++i) {
      TGLSceneObject* c = children_[i].get();
      if (!c->Visible) continue;
      stretch.push_back(c);
      if (std::find(kinds.begin(), kinds.end(), c->SharedState()) == kinds.end()) kinds.push_back(c->SharedState());
    }
    // Stable, so kinds of equal rank keep the order in which they first appeared. Siblings A, B, C
    // of ranks 1, 0, 1 are drawn as B, A, C if A and C share a kind.
    std::stable_sort(kinds.begin(), kinds.end(), [](auto* a, auto* b) { return a->Rank < b->Rank; });
    for (TGLSharedState* kind : kinds) {
      TGLSceneObject* first = nullptr;
      for (TGLSceneObject* c : stretch) {
        if (c->SharedState() != kind) continue;
        // first is the object whose state is open. End gets the same object as its Begin, and a
        // sibling that does not join opens a new set-up.
        if (first && !kind->Joins(*first, *c)) kind->End(*first, rci), first = nullptr;
        if (!first) kind->Begin(*(first = c), rci);
        glPushMatrix();
        glMultMatrixf(c->LocalMatrix().m);
        kind->Draw(*c, rci);
        glPopMatrix();
      }
      if (first) kind->End(*first, rci);
    }
  }
}

void TGLSceneObject::DestroyHandles() {
  Material.DestroyHandles();
  for (auto& c : children_) c->DestroyHandles();
}

float TGLDummyCube::BoundingRadius() const {
  // Half the space diagonal: a cube of size 2 reaches sqrt(3), about 1.73.
  return 0.5f * CubeSize * std::sqrt(3.f) * std::max({Scale().x, Scale().y, Scale().z});
}

void TGLDummyCube::DoRender(TRenderContextInfo& rci) {
  // A pivot that is not shown can not be picked either.
  if (!VisibleAtRunTime) return;
  const float h = CubeSize / 2;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor4fv(EdgeColor);
  if (rci.DrawState == TDrawState::dsPicking) {
    // A solid box so that a pick anywhere on it counts.
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    // Bits 0, 1 and 2 of a corner number choose the sign of x, y and z: corner 5 is (h, -h, h).
    glBegin(GL_QUADS);
    for (const auto& f : faces)
      for (int v : f) glVertex3f(v & 1 ? h : -h, v & 2 ? h : -h, v & 4 ? h : -h);
    glEnd();
  } else {
    glBegin(GL_LINES);
    // Joining a corner to those with one more bit set gives the 12 edges, each once.
    for (int a = 0; a < 8; ++a)
      for (int bit = 1; bit < 8; bit <<= 1)
        if (!(a & bit)) {
          const int b = a | bit;
          glVertex3f(a & 1 ? h : -h, a & 2 ? h : -h, a & 4 ? h : -h);
          glVertex3f(b & 1 ? h : -h, b & 2 ? h : -h, b & 4 ? h : -h);
        }
    glEnd();
  }
  glPopAttrib();
}

float TGLLines::BoundingRadius() const {
  float r = 0;
  for (const auto& n : Nodes) r = std::max(r, Length(n));
  return r * std::max({Scale().x, Scale().y, Scale().z});
}

void TGLLines::DoRender(TRenderContextInfo& rci) {
  if (Nodes.empty() || OutsideView(rci)) return;
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(LineWidth);
  if (LinePattern != 0xFFFF) {
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, LinePattern);
  }
  if (AntiAliased) {
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  }
  // Smoothed lines need blending even in an opaque colour, as GL puts the edge coverage into
  // alpha.
  if (LineColor[3] < 1 || AntiAliased) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glColor4fv(LineColor);
  // A strip of one vertex would draw nothing, so a single node becomes a point.
  glBegin(Nodes.size() == 1 ? GL_POINTS : (Loop ? GL_LINE_LOOP : GL_LINE_STRIP));
  for (const auto& n : Nodes) glVertex3f(n.x, n.y, n.z);
  glEnd();
  glPopAttrib();
}

TGLCamera::~TGLCamera() = default;

TVector3f TGLCamera::AbsoluteViewDirection() const {
  if (TargetObject) {
    const TVector3f d = TargetObject->AbsolutePosition() - AbsolutePosition();
    if (Length(d) > 0) return Normalized(d);
  }
  // Also reached when the target sits exactly at the camera, where no direction towards it exists.
  return AbsoluteDirection();
}

TMatrix4f TGLCamera::ViewMatrix() const {
  return TMatrix4f::LookAlong(AbsolutePosition(), AbsoluteViewDirection(), AbsoluteUp());
}

TMatrix4f TGLCamera::ProjectionMatrix(int width, int height) const {
  const float aspect = height > 0 ? float(width) / float(height) : 1.f;
  // These floors keep near above zero and far at least twice as distant, so the depth range does
  // not collapse.
  const float n = std::max(NearPlane, 1e-4f);
  const float f = std::max(DepthOfView, n * 2);
  if (Orthogonal) {
    // A viewport 800 pixels wide at SceneScale 2 gives 200, a frame 400 units across.
    const float ow = float(std::max(width, 1)) / 2.f / std::max(SceneScale, 1e-6f);
    const float oh = float(std::max(height, 1)) / 2.f / std::max(SceneScale, 1e-6f);
    return TMatrix4f::Ortho(-ow, ow, -oh, oh, n, f);
  }
  // Half the frame width at the near plane: a 36 mm frame seen at the focal length.
  const float hw = n * 18.f / std::max(FocalLength, 1.f) / std::max(SceneScale, 1e-3f);
  // The focal length fixes the width and the height follows the window. Near 0.1 and focal length
  // 50 give hw = 0.036; at 800 by 400, hh = 0.018.
  const float hh = hw / aspect;
  return TMatrix4f::Perspective(-hw, hw, -hh, hh, n, f);
}

void TGLCamera::MoveAroundTarget(float pitchDelta, float turnDelta) {
  if (!TargetObject) return;
  const TVector3f t = TargetObject->AbsolutePosition();
  TVector3f off = AbsolutePosition() - t;
  // The pole is the parent's y axis, so the orbit tilts with the parent.
  const TVector3f worldUp = Normalized(Parent() ? Parent()->LocalToAbsoluteVector({0, 1, 0}) : TVector3f(0, 1, 0));
  off = rotate(off, worldUp, turnDelta * kDegToRad);
  // Zero when the camera is straight above or below the target; then only the turn is applied. A
  // pitch that would reach or cross the pole is dropped whole.
  const TVector3f right = Normalized(Cross(off, worldUp));
  if (Length(right) > 0) {
    const TVector3f pitched = rotate(off, right, pitchDelta * kDegToRad);
    // Never flip over the pole.
    if (Length(Cross(pitched, worldUp)) > 1e-3f * Length(pitched) && Dot(Cross(pitched, worldUp), Cross(off, worldUp)) > 0)
      off = pitched;
  }
  // The position has to be set first, since PointTo measures from where the camera now is.
  SetAbsolutePosition(t + off);
  PointTo(t, worldUp);
}

void TGLCamera::AdjustDistanceToTarget(float factor) {
  if (!TargetObject) return;
  const TVector3f t = TargetObject->AbsolutePosition();
  // A factor of 0.5 halves the distance; the camera's own axes are not touched.
  SetAbsolutePosition(t + (AbsolutePosition() - t) * factor);
}

TGLScene::TGLScene() : root_(std::make_unique<TGLSceneObject>()) {
  root_->scene_ = this;
  root_->Name = "Objects";
  root_->Pickable = false;
}

TGLScene::~TGLScene() = default;

std::vector<TGLLightSource*> TGLScene::Lights() const {
  std::vector<TGLLightSource*> out;
  std::function<void(TGLSceneObject*)> walk = [&](TGLSceneObject* o) {
    // A hidden object hides the lights beneath it, whereas a light that is not shining still has
    // its children searched.
    if (!o->Visible) return;
    if (o->Kind == TSceneObjectKind::skLight) {
      // The cast relies on Kind alone, so skLight must be kept to light sources.
      auto* l = static_cast<TGLLightSource*>(o);
      if (l->Shining) out.push_back(l);
    }
    for (int i = 0; i < o->Count(); ++i) walk(o->Child(i));
  };
  walk(root_.get());
  return out;
}
