/*
 * Turns shapes into triangles and sprites into quads that face the viewer, and draws them with few
 * changes of GL state. Solids supply a local mesh, shared by kind and size or, for pipes, held by
 * the object, and DoRender draws it from vertex buffers where the context has them. In a stretch
 * of siblings the shared states take over: sprites are drawn one by one under one set-up, while
 * solids are gathered into one mesh in the parent's frame and drawn at End. Disks, frustums and
 * polygons send their vertices directly. The mesh table is static and has no lock, so drawing must
 * stay on one thread.
 */
#include "platform/scene/Shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <QOpenGLContext>

#include "platform/scene/GLApi.h"

namespace {
constexpr float kPi = 3.14159265358979f;

// A bounding sphere has to hold the shape along its most stretched axis: scale (1, 3, 2) counts as
// 3.
float maxScale(const TGLSceneObject& o) { return std::max({o.Scale().x, o.Scale().y, o.Scale().z}); }

// Two vectors perpendicular to the unit axis and to each other.
void basisAround(const TVector3f& axis, TVector3f& u, TVector3f& v) {
  // A reference nearly parallel to the axis would make the cross product vanish, so x replaces y
  // for steep axes.
  const TVector3f ref = std::abs(axis.y) < 0.9f ? TVector3f(0, 1, 0) : TVector3f(1, 0, 0);
  u = Normalized(Cross(axis, ref));
  // Needs no normalising: axis and u are perpendicular unit vectors.
  v = Cross(axis, u);
}

// Triangles over shared corners (interleaved position and normal); each corner is lit once
// however many triangles meet there.
struct TMesh : TGLMeshData {
  // Returns the index of the new corner for use in triangle. Six floats make a corner, so the
  // third one added ends at 18 floats and gets 18 / 6 - 1 = 2.
  GLuint add(const TVector3f& p, const TVector3f& n) {
    Corners.insert(Corners.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    return GLuint(Corners.size() / 6 - 1);
  }
  void triangle(GLuint a, GLuint b, GLuint c) { Triangles.insert(Triangles.end(), {a, b, c}); }
};

// Ranges, when given, pick stretches of the triangle list.
void drawMesh(const std::vector<float>& corners, const std::vector<GLuint>& triangles, TGLMeshBuffers* buffers,
              const TGLIndexRanges& ranges = {}) {
  // Draws from buffer objects when buffers is given and straight from the vectors otherwise. Empty
  // ranges mean the whole list; a caller with nothing to show must not call at all.
  if (triangles.empty()) return;
  const TGLApi& gl = GLApi();
  const GLsizei stride = 6 * sizeof(float);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  const GLuint* indices = triangles.data();
  if (buffers) {
    // Buffer names are made at the first draw, and new buffers have no contents yet, hence the
    // forced upload.
    if (!buffers->Corners) {
      gl.GenBuffers(1, &buffers->Corners);
      gl.GenBuffers(1, &buffers->Triangles);
      buffers->Stale = true;
    }
    gl.BindBuffer(GL_ARRAY_BUFFER, buffers->Corners);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers->Triangles);
    if (buffers->Stale) {
      gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(corners.size() * sizeof(float)), corners.data(), GL_STATIC_DRAW);
      gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(triangles.size() * sizeof(GLuint)), triangles.data(),
                    GL_STATIC_DRAW);
      buffers->Stale = false;
    }
    // With a buffer bound, GL reads the pointer as a byte offset: positions start at 0 and normals
    // 12 bytes in, within corners of 24 bytes.
    glVertexPointer(3, GL_FLOAT, stride, nullptr);
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(float)));
    // The index pointer becomes an offset as well, so adding first below works in both cases:
    // index 30 lies at byte 120.
    indices = nullptr;
  } else {
    glVertexPointer(3, GL_FLOAT, stride, corners.data());
    glNormalPointer(GL_FLOAT, stride, corners.data() + 3);
  }
  if (ranges.empty()) {
    glDrawElements(GL_TRIANGLES, GLsizei(triangles.size()), GL_UNSIGNED_INT, indices);
  } else {
    for (const auto& [first, count] : ranges)
      glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, indices + first);
  }
  if (buffers) {
    // Left bound, the buffers would make later draws from client memory read their pointers as
    // offsets.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  glPopClientAttrib();
}

// A shape's mesh of one size, shared by all objects of that shape and size, with its buffers in
// each context that drew it.
struct TSharedMesh {
  // Not altered once built, so its address is enough to identify it in AddTo.
  TMesh mesh;
  // One entry for each context that has drawn the mesh.
  std::vector<TGLMeshBuffers> buffers;
};
using TSharedMeshes = std::map<std::pair<TSceneObjectKind, std::array<float, 3>>, TSharedMesh>;
// Entries are added and not removed, and a map keeps its elements in place, so references given
// out by LocalMesh stay good as further sizes are added. Sizes are compared as exact floats.
TSharedMeshes& sharedMeshes() {
  static TSharedMeshes meshes;
  return meshes;
}

// The buffers of the mesh in the current context; null without buffer objects. A context that
// goes takes its buffers along: they are forgotten.
TGLMeshBuffers* sharedBuffers(TSharedMesh& m) {
  // The result points into a vector that grows when another context draws the same mesh, so it is
  // meant for immediate use and not for keeping.
  QOpenGLContext* ctx = QOpenGLContext::currentContext();
  if (!ctx || !GLApi().BufferObjects) return nullptr;
  for (auto& b : m.buffers)
    if (b.Context == ctx) return &b;
  // Contexts already connected: one connection serves all meshes, however many a context draws.
  static std::vector<QOpenGLContext*> watched;
  if (std::find(watched.begin(), watched.end(), ctx) == watched.end()) {
    watched.push_back(ctx);
    QObject::connect(ctx, &QOpenGLContext::aboutToBeDestroyed, [ctx] {
      for (auto& [key, shared] : sharedMeshes())
        std::erase_if(shared.buffers, [ctx](const TGLMeshBuffers& b) { return b.Context == ctx; });
      // Dropped here so that a later context at the same address is connected afresh.
      std::erase(watched, ctx);
    });
  }
  m.buffers.push_back({});
  // Marks the entry as this context's; drawMesh makes and fills the buffers.
  m.buffers.back().Context = ctx;
  return &m.buffers.back();
}

// The buffers of the shared mesh of one shape and size, once it is made.
TGLMeshBuffers* sharedBuffersOf(TSceneObjectKind kind, const std::array<float, 3>& size) {
  // Finds nothing until LocalMesh has run for this size, and the null then makes drawMesh use
  // client memory.
  auto it = sharedMeshes().find({kind, size});
  return it == sharedMeshes().end() ? nullptr : sharedBuffers(it->second);
}

// The shared mesh of one shape and size, made at its first use.
template <class Make>
TSharedMesh& sharedMesh(TSceneObjectKind kind, const std::array<float, 3>& size, Make make) {
  // make runs on a miss only. The size must cover whatever make reads, or differing shapes would
  // end up sharing one mesh.
  auto it = sharedMeshes().find({kind, size});
  if (it == sharedMeshes().end()) it = sharedMeshes().emplace(std::make_pair(kind, size), TSharedMesh{make(), {}}).first;
  return it->second;
}
}  // namespace

void TGLSprite::SetPicture(const QImage& img) {
  // Gives 32-bit pixels, which the loop below can rewrite in place as QRgb.
  QImage pic = img.convertToFormat(QImage::Format_ARGB32);
  if (!pic.isNull()) {
    // The top left pixel names the colour to be made transparent. Alpha is forced to full on both
    // sides of the comparison, so 0x80FF0000 and 0xFFFF0000 count as the same colour.
    const QRgb key = pic.pixel(0, 0) | 0xFF000000u;
    for (int y = 0; y < pic.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(pic.scanLine(y));
      for (int x = 0; x < pic.width(); ++x)
        if ((row[x] | 0xFF000000u) == key) row[x] = 0;
    }
  }
  // A new texture instead of a change to the old one, which copies of this sprite may still be
  // showing.
  Picture = std::make_shared<TGLTexture>();
  Picture->TextureMode = TTextureMode::tmModulate;
  Picture->Wrap = false;
  Picture->SetImage(pic);
}

// Position, axes, name, key and children are not taken over; the copy starts with the defaults for
// those.
std::unique_ptr<TGLSprite> TGLSprite::Copy() const {
  auto s = std::make_unique<TGLSprite>();
  s->Width = Width;
  s->Height = Height;
  // Shares the texture itself, so copies cost no further image; DestroyHandles looks at the use
  // count for this reason.
  s->Picture = Picture;
  s->SetScale(Scale());
  s->Material.Lighting = Material.Lighting;
  s->Material.BlendingMode = Material.BlendingMode;
  std::copy(std::begin(Material.FrontDiffuse), std::end(Material.FrontDiffuse), s->Material.FrontDiffuse);
  std::copy(std::begin(Material.FrontAmbient), std::end(Material.FrontAmbient), s->Material.FrontAmbient);
  std::copy(std::begin(Material.FrontEmission), std::end(Material.FrontEmission), s->Material.FrontEmission);
  return s;
}

float TGLSprite::BoundingRadius() const {
  // Half the diagonal: a sprite of 3 by 4 reaches 2.5, whichever way it is turned.
  return 0.5f * std::sqrt(Width * Width + Height * Height) * maxScale(*this);
}

void TGLSprite::DrawFacingCamera() const {
  // Keep the position and the scale of the model-view, drop its turn.
  GLfloat mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  // GL stores matrices by column, so the lengths of the first two columns are the accumulated x
  // and y scales.
  const float sx = std::sqrt(mv[0] * mv[0] + mv[1] * mv[1] + mv[2] * mv[2]);
  const float sy = std::sqrt(mv[4] * mv[4] + mv[5] * mv[5] + mv[6] * mv[6]);
  glPushMatrix();
  // The scales on the diagonal and the old translation, with no rotation: the quad lies parallel
  // to the picture plane, upright, at the sprite's place.
  const GLfloat bb[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, mv[12], mv[13], mv[14], 1};
  glLoadMatrixf(bb);
  const float w = Width / 2, h = Height / 2;
  // In eye space this points towards the viewer, so the lighting does not depend on the object's
  // turn.
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(-w, -h, 0);
  glTexCoord2f(1, 0), glVertex3f(w, -h, 0);
  glTexCoord2f(1, 1), glVertex3f(w, h, 0);
  glTexCoord2f(0, 1), glVertex3f(-w, h, 0);
  glEnd();
  glPopMatrix();
}

namespace {
bool hasPicture(const TGLSprite& s) { return s.Picture && s.Picture->HasImage(); }

// The state a sprite is drawn under, alone or first of a stretch: blended, and its picture keyed
// by alpha when textured. Gives the picture applied.
TGLTexture* beginSprite(TGLSprite& s, TRenderContextInfo& rci, bool textured) {
  // Set before Apply, which has to see the blended mode; it stays set on the material afterwards.
  s.Material.BlendingMode = TBlendingMode::bmTransparency;
  s.Material.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  if (!textured) return nullptr;
  s.Picture->Apply();
  // Pixels keyed out by SetPicture have alpha 0 and fail this test, so they write no depth and do
  // not hide what is drawn behind them later.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.1f);
  return s.Picture.get();
}

void endSprite(TGLSprite& s, TRenderContextInfo& rci, TGLTexture* picture) {
  // Undoes beginSprite in reverse order. The attributes were pushed after the material was
  // applied, so they are popped before it is taken off.
  if (picture) picture->UnApply();
  glPopAttrib();
  s.Material.UnApply(rci);
}

// Blended sprites after the opaque solids; consecutive sprites switch only colours and pictures.
class TSpriteState : public TGLSharedState {
public:
  TSpriteState() : TGLSharedState(1) {}
  bool Joins(const TGLSceneObject& first, const TGLSceneObject& o) const override {
    const auto &a = static_cast<const TGLSprite&>(first), &b = static_cast<const TGLSprite&>(o);
    // Begin settles texturing and the alpha test for the stretch, so sprites with and without a
    // picture can not mix.
    return hasPicture(a) == hasPicture(b) && a.Material.SharesSetUpWith(b.Material);
  }
  void Begin(TGLSceneObject& first, TRenderContextInfo& rci) override {
    auto& s = static_cast<TGLSprite&>(first);
    picture_ = beginSprite(s, rci, hasPicture(s));
    material_ = &s.Material;
  }
  void Draw(TGLSceneObject& o, TRenderContextInfo& rci) override {
    auto& s = static_cast<TGLSprite&>(o);
    // Leaving before material_ and picture_ change is essential: both must name what is in effect
    // in GL, not what was last looked at.
    if (s.OutsideView(rci)) return;
    s.Material.BlendingMode = TBlendingMode::bmTransparency;
    // Passes the material applied last, as the colours now in effect are that one's and not those
    // of the first sprite.
    s.Material.ApplyColoursOver(*material_, rci);
    material_ = &s.Material;
    // Neighbours with the same picture, such as copies, skip the rebinding.
    if (picture_ && s.Picture.get() != picture_) (picture_ = s.Picture.get())->Apply();
    s.DrawFacingCamera();
  }
  void End(TGLSceneObject& first, TRenderContextInfo& rci) override {
    // Takes off the picture applied last, but the material of the first sprite, which is the one
    // Begin applied.
    endSprite(static_cast<TGLSprite&>(first), rci, picture_);
  }

private:
  const TGLMaterial* material_ = nullptr;
  TGLTexture* picture_ = nullptr;
};
}  // namespace

TGLSharedState* TGLSprite::SharedState() const {
  // The parent groups siblings by comparing this pointer, so all sprites must return the same
  // instance. It also carries data from Begin to End; stretches do not nest, because an object
  // with visible children is drawn alone.
  static TSpriteState state;
  return &state;
}

void TGLSprite::DoRender(TRenderContextInfo& rci) {
  if (OutsideView(rci)) return;
  // With materials ignored the picture is left out, and the full quad is drawn, keyed pixels
  // included.
  TGLTexture* picture = beginSprite(*this, rci, hasPicture(*this) && !rci.IgnoreMaterials);
  DrawFacingCamera();
  endSprite(*this, rci, picture);
}

void TGLSprite::DestroyHandles() {
  // The picture is shared: only its last holder frees it.
  if (Picture && Picture.use_count() == 1) Picture->DestroyHandles();
  TGLSceneObject::DestroyHandles();
}

namespace {
// The state a solid is drawn under, alone or first of a stretch.
void beginSolid(TGLMaterial& m, TRenderContextInfo& rci) {
  m.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT);
  // Scale in the model-view changes the length of normals and with it the brightness; GL brings
  // them back to unit length.
  glEnable(GL_NORMALIZE);
}

void endSolid(TGLMaterial& m, TRenderContextInfo& rci) {
  glPopAttrib();
  m.UnApply(rci);
}

// Opaque solids first; consecutive ones switch only their colours. Their triangles are gathered
// in the parent's frame and drawn at the end of the stretch, one draw for each run of one colour.
class TSolidState : public TGLSharedState {
public:
  TSolidState() : TGLSharedState(0) {}
  bool Joins(const TGLSceneObject& first, const TGLSceneObject& o) const override {
    return first.Material.SharesSetUpWith(o.Material);
  }
  void Begin(TGLSceneObject& first, TRenderContextInfo& rci) override {
    beginSolid(first.Material, rci);
    material_ = &first.Material;
    // Starts the stretch empty while the vectors keep their memory for reuse.
    mesh_.Corners.clear(), mesh_.Triangles.clear(), runs_.clear();
  }
  void Draw(TGLSceneObject& o, TRenderContextInfo& rci) override {
    if (o.OutsideView(rci)) return;
    // A run lasts while colours stay equal. Red, red, blue, red makes three runs, since the order
    // of the objects is kept.
    if (runs_.empty() || !runs_.back().first->SameColoursAs(o.Material))
      runs_.emplace_back(&o.Material, mesh_.Triangles.size());
    // Only solid shapes hand out this state, which makes the cast valid. AddTo places the corners
    // by LocalMatrix itself and does not use the matrix the parent has pushed.
    static_cast<TGLSolidShape&>(o).AddTo(mesh_, rci);
  }
  void End(TGLSceneObject& first, TRenderContextInfo& rci) override {
    // The model-view is the parent's again here.
    for (size_t r = 0; r < runs_.size(); ++r) {
      const auto [material, start] = runs_[r];
      const size_t end = r + 1 < runs_.size() ? runs_[r + 1].second : mesh_.Triangles.size();
      // An object whose pieces were all out of view adds no triangles: with starts 0, 36, 36 and
      // 96 indices in total, the second run is empty and is skipped.
      if (end == start) continue;
      material->ApplyColoursOver(*material_, rci);
      material_ = material;
      // No buffers here, as the gathered mesh is put together anew for each stretch.
      drawMesh(mesh_.Corners, mesh_.Triangles, nullptr, {{start, end - start}});
    }
    runs_.clear();
    endSolid(first.Material, rci);
  }

private:
  const TGLMaterial* material_ = nullptr;
  TGLMeshData mesh_;
  std::vector<std::pair<const TGLMaterial*, size_t>> runs_;  // colours and first index of each run
};
}  // namespace

void TGLSolidShape::DrawGeometry(const TRenderContextInfo& rci) {
  // Has to come first: it brings the mesh up to date, while RangesInView reads the pieces and
  // Buffers looks up the entry that this call creates.
  const TGLMeshData& mesh = LocalMesh();
  TGLIndexRanges ranges;
  if (mesh.Triangles.empty() || !RangesInView(rci, ranges)) return;
  drawMesh(mesh.Corners, mesh.Triangles, Buffers(), ranges);
}

void TGLSolidShape::AddTo(TGLMeshData& out, const TRenderContextInfo& rci) {
  const TGLMeshData& mesh = LocalMesh();
  TGLIndexRanges ranges;
  if (mesh.Triangles.empty() || !RangesInView(rci, ranges)) return;
  const TMatrix4f m = LocalMatrix();
  // Placed corners are kept between frames, so an object at rest is only copied. The address tells
  // shared meshes apart, and the version catches a pipe that rebuilt its mesh at the same address.
  if (placedMesh_ != &mesh || placedVersion_ != meshVersion_ || !std::equal(m.m, m.m + 16, placedMatrix_.m)) {
    // Normals turn with the inverse transpose, here its multiple by the determinant (the
    // cofactors), its sign kept so that a mirrored object's normals still face out.
    float c[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        // Taking the next two rows and columns in a cycle builds the alternating sign of the
        // cofactors in. Scale (2, 1, 1) gives the diagonal 1, 2, 2, so normal (1, 1, 0) becomes
        // (1, 2, 0) and leans away from the stretched axis.
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        c[r][k] = m.at(r1, k1) * m.at(r2, k2) - m.at(r1, k2) * m.at(r2, k1);
      }
    const float det = m.at(0, 0) * c[0][0] + m.at(0, 1) * c[0][1] + m.at(0, 2) * c[0][2];
    const float sign = det < 0 ? -1.f : 1.f;
    placedCorners_.resize(mesh.Corners.size());
    for (size_t i = 0; i + 6 <= mesh.Corners.size(); i += 6) {
      const float* in = &mesh.Corners[i];
      float* out6 = &placedCorners_[i];
      const TVector3f p = m.TransformPoint({in[0], in[1], in[2]});
      TVector3f n(sign * (c[0][0] * in[3] + c[0][1] * in[4] + c[0][2] * in[5]),
                  sign * (c[1][0] * in[3] + c[1][1] * in[4] + c[1][2] * in[5]),
                  sign * (c[2][0] * in[3] + c[2][1] * in[4] + c[2][2] * in[5]));
      // A scale of zero can wipe a normal out; it is then left at zero length.
      if (Length(n) > 0) n = Normalized(n);
      out6[0] = p.x, out6[1] = p.y, out6[2] = p.z, out6[3] = n.x, out6[4] = n.y, out6[5] = n.z;
    }
    placedMesh_ = &mesh, placedVersion_ = meshVersion_, placedMatrix_ = m;
  }
  // Mesh indices count from zero, so they are shifted past the corners gathered so far: after 24
  // corners, index 5 becomes 29. The corners are copied in full even when ranges leave triangles
  // out, which keeps this shift the same for the whole mesh.
  const unsigned base = unsigned(out.Corners.size() / 6);
  out.Corners.insert(out.Corners.end(), placedCorners_.begin(), placedCorners_.end());
  // An empty list stands for the whole mesh, so it is written out as one range for the loop.
  if (ranges.empty()) ranges.emplace_back(0, mesh.Triangles.size());
  for (const auto& [first, count] : ranges)
    for (size_t k = first; k < first + count; ++k) out.Triangles.push_back(base + mesh.Triangles[k]);
}

void TGLSolidShape::DoRender(TRenderContextInfo& rci) {
  if (OutsideView(rci)) return;
  beginSolid(Material, rci);
  DrawGeometry(rci);
  endSolid(Material, rci);
}

TGLSharedState* TGLSolidShape::SharedState() const {
  static TSolidState state;
  // Blended solids, and those of library or textured materials, keep their place and draw alone.
  return Material.BlendingMode == TBlendingMode::bmOpaque && Material.SharesSetUpWith(Material) ? &state : nullptr;
}

float TGLSphere::BoundingRadius() const { return Radius * maxScale(*this); }

bool TGLSphere::RayCastIntersect(const TVector3f& start, const TVector3f& vector, TVector3f* hit, TVector3f* normal) {
  const TVector3f c = AbsolutePosition(), d = Normalized(vector), oc = start - c;
  // Puts the ray into the sphere's equation, giving t * t + 2 * b * t + q = 0 for a unit d. From
  // (0, 0, -10) along z to a sphere of radius 2 at the origin, b = -10, q = 96 and disc = 4.
  const float r = BoundingRadius(), b = Dot(oc, d), q = Dot(oc, oc) - r * r, disc = b * b - q;
  if (disc < 0) return false;
  // The nearer crossing, t = 8 in that example. A negative value means the start is inside or past
  // the sphere, so the far crossing is tried next.
  float t = -b - std::sqrt(disc);
  if (t < 0) t = -b + std::sqrt(disc);
  // Both crossings lie behind the start.
  if (t < 0) return false;
  const TVector3f p = start + d * t;
  if (hit) *hit = p;
  if (normal) *normal = Normalized(p - c);
  return true;
}

// The key must match the one in LocalMesh, or the buffers would not be found.
TGLMeshBuffers* TGLSphere::Buffers() { return sharedBuffersOf(Kind, {Radius, float(Slices), float(Stacks)}); }

const TGLMeshData& TGLSphere::LocalMesh() {
  return sharedMesh(Kind, {Radius, float(Slices), float(Stacks)}, [&] {
    // Rings from the south pole up, each corner once: neighbouring bands share their ring.
    TMesh m;
    for (int i = 0; i <= Stacks; ++i) {
      // Runs from -90 to 90 degrees: two stacks give rings at -90, 0 and 90.
      const float a = kPi * (float(i) / Stacks - 0.5f);
      // One corner more than there are slices: the last repeats the first position, so the final
      // slice needs no wrapping of indices.
      for (int j = 0; j <= Slices; ++j) {
        const float b = 2 * kPi * float(j) / Slices;
        const TVector3f n(std::cos(a) * std::cos(b), std::sin(a), std::cos(a) * std::sin(b));
        m.add(n * Radius, n);
      }
    }
    // With 16 slices a ring has 17 corners, so ring 2, corner 3 is 2 * 17 + 3 = 37.
    const auto corner = [&](int ring, int j) { return GLuint(ring * (Slices + 1) + j); };
    for (int i = 0; i < Stacks; ++i)
      for (int j = 0; j < Slices; ++j) {
        const GLuint t0 = corner(i + 1, j), b0 = corner(i, j), t1 = corner(i + 1, j + 1), b1 = corner(i, j + 1);
        // Two triangles fill a cell between rings; at a pole one of them has no area.
        m.triangle(t0, b0, t1), m.triangle(t1, b0, b1);
      }
    return m;
  }).mesh;
}

// The origin is the centre of the base, so the farthest point is either the rim or the apex:
// radius 3 and height 4 give 4.
float TGLCone::BoundingRadius() const { return std::max(BottomRadius, Height) * maxScale(*this); }

TGLMeshBuffers* TGLCone::Buffers() { return sharedBuffersOf(Kind, {BottomRadius, Height, float(Slices)}); }

const TGLMeshData& TGLCone::LocalMesh() {
  return sharedMesh(Kind, {BottomRadius, Height, float(Slices)}, [&] {
    TMesh m;
    // The upward part of the side's normal beside a horizontal part of 1, which makes it
    // perpendicular to a line from rim to apex. The floor avoids dividing by zero for a flat cone.
    // These normals are not of unit length; GL_NORMALIZE or AddTo sees to that.
    const float slope = BottomRadius / std::max(Height, 1e-6f);
    auto rim = [&](int j) {
      const float b = 2 * kPi * float(j) / Slices;
      return TVector3f(std::cos(b), 0, std::sin(b));
    };
    // The side as a fan round the apex, then the base facing down.
    const GLuint apex = m.add({0, Height, 0}, {0, 1, 0});
    for (int j = 0; j <= Slices; ++j) m.add(rim(j) * BottomRadius, {rim(j).x, slope, rim(j).z});
    for (int j = 0; j < Slices; ++j) m.triangle(apex, apex + 1 + GLuint(j), apex + 2 + GLuint(j));
    const GLuint centre = m.add({0, 0, 0}, {0, -1, 0});
    // The base needs rim corners of its own, because its normals differ from the side's. Going
    // round backwards winds it, seen from below, as the side is wound seen from outside.
    for (int j = Slices; j >= 0; --j) m.add(rim(j) * BottomRadius, {0, -1, 0});
    for (int j = 0; j < Slices; ++j) m.triangle(centre, centre + 1 + GLuint(j), centre + 2 + GLuint(j));
    return m;
  }).mesh;
}

float TGLCube::BoundingRadius() const {
  // Half the space diagonal, from the centre to a corner.
  return 0.5f * std::sqrt(CubeWidth * CubeWidth + CubeHeight * CubeHeight + CubeDepth * CubeDepth) * maxScale(*this);
}

TGLMeshBuffers* TGLCube::Buffers() { return sharedBuffersOf(Kind, {CubeWidth, CubeHeight, CubeDepth}); }

const TGLMeshData& TGLCube::LocalMesh() {
  return sharedMesh(Kind, {CubeWidth, CubeHeight, CubeDepth}, [&] {
    TMesh m;
    const float w = CubeWidth / 2, h = CubeHeight / 2, d = CubeDepth / 2;
    static const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    static const TVector3f normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Bits 0, 1 and 2 choose the sign of x, y and z: corner 6 is (-w, h, d).
    auto corner = [&](int v) { return TVector3f(v & 1 ? w : -w, v & 2 ? h : -h, v & 4 ? d : -d); };
    for (int f = 0; f < 6; ++f) {
      GLuint q[4];
      // Corners are not shared between faces, since each face needs its own normal: 24 corners for
      // 12 triangles.
      for (int k = 0; k < 4; ++k) q[k] = m.add(corner(faces[f][k]), normals[f]);
      m.triangle(q[0], q[1], q[2]), m.triangle(q[0], q[2], q[3]);
    }
    return m;
  }).mesh;
}

float TGLPipe::BoundingRadius() const {
  float r = 0;
  for (const auto& n : Nodes) r = std::max(r, Length(n));
  return (r + Radius) * maxScale(*this);
}

const TGLMeshData& TGLPipe::LocalMesh() {
  // Nodes, radius and slices are compared with the values the mesh was built from, so a plain
  // assignment to them is noticed at the next draw.
  if (Nodes != meshNodes_ || Radius != meshRadius_ || Slices != meshSlices_) {
    // Each piece a ring of corners round either end, the seam's corners shared.
    TMesh mesh;
    meshPieces_.clear();
    const GLuint n = GLuint(std::max(Slices, 1));
    for (size_t i = 0; i + 1 < Nodes.size(); ++i) {
      const TVector3f a = Nodes[i], b = Nodes[i + 1];
      // Two equal neighbouring nodes give no axis to build a ring round. The node index is stored
      // with each piece because skipped ones break the count.
      if (Length(b - a) <= 0) continue;
      TVector3f u, v;
      basisAround(Normalized(b - a), u, v);
      const GLuint first = GLuint(mesh.Corners.size() / 6);
      for (GLuint j = 0; j < n; ++j) {
        const float t = 2 * kPi * float(j) / float(n);
        const TVector3f r = u * std::cos(t) + v * std::sin(t);
        mesh.add(a + r * Radius, r);
        mesh.add(b + r * Radius, r);
      }
      meshPieces_.emplace_back(i, mesh.Triangles.size());
      for (GLuint j = 0; j < n; ++j) {
        // Corners alternate between the ends, two for each step round. The modulo closes the ring:
        // with n = 8, step 7 joins on to step 0.
        const GLuint a0 = first + 2 * j, b0 = a0 + 1, a1 = first + 2 * ((j + 1) % n), b1 = a1 + 1;
        mesh.triangle(a0, b0, a1), mesh.triangle(a1, b0, b1);
      }
    }
    mesh_ = std::move(mesh);
    meshNodes_ = Nodes, meshRadius_ = Radius, meshSlices_ = Slices;
    // Makes drawMesh upload again, while the version below makes AddTo place the corners again.
    buffers_.Stale = true;
    ++meshVersion_;
  }
  return mesh_;
}

TGLMeshBuffers* TGLPipe::Buffers() {
  const void* ctx = GLCurrentContext();
  if (!ctx || !GLApi().BufferObjects) return nullptr;
  // A pipe keeps buffers for one context at a time: drawing in another gives up the old ones and
  // starts over.
  if (buffers_.Context != ctx) buffers_.Release(), buffers_.Context = ctx;
  return &buffers_;
}

// A long line crosses the view with much of it outside: its pieces outside cost the software
// renderer their corners all the same, so only runs of pieces in view are drawn.
bool TGLPipe::RangesInView(const TRenderContextInfo& rci, TGLIndexRanges& ranges) {
  ranges.clear();
  if (!CullPieces || meshPieces_.size() < 2) return true;
  const TMatrix4f m = AbsoluteMatrix();
  const float s = m.MaxAxisScale();
  for (size_t k = 0; k < meshPieces_.size(); ++k) {
    const auto [node, start] = meshPieces_[k];
    const TVector3f a = Nodes[node], b = Nodes[node + 1];
    // Tests a sphere round the middle of the piece. Length 10 and radius 1 give 5 + 1 = 6 before
    // scaling, enough to hold the rims at both ends.
    if (rci.IsVolumeClipped(m.TransformPoint((a + b) * 0.5f), (Length(b - a) / 2 + Radius) * s)) continue;
    const size_t end = k + 1 < meshPieces_.size() ? meshPieces_[k + 1].second : mesh_.Triangles.size();
    // Adjoining pieces grow into one range to save draw calls. With four pieces of 48 indices and
    // the second outside, the ranges are (0, 48) and (96, 96).
    if (!ranges.empty() && ranges.back().first + ranges.back().second == start)
      ranges.back().second += end - start;
    else
      ranges.emplace_back(start, end - start);
  }
  if (ranges.empty()) return false;
  // Everything is in view, which is passed on as the plain whole draw.
  if (ranges.size() == 1 && ranges[0].second == mesh_.Triangles.size()) ranges.clear();
  return true;
}

TGLPipe::~TGLPipe() { buffers_.Release(); }

void TGLPipe::DestroyHandles() {
  buffers_.Release();
  TGLSolidShape::DestroyHandles();
}

void TGLMeshBuffers::Release() {
  // The names belong to the context they were made in, so it is handed over with them. The reset
  // afterwards makes drawMesh create new ones if the object is drawn again.
  GLDeleteBufferLater(Context, Corners);
  GLDeleteBufferLater(Context, Triangles);
  *this = {};
}

float TGLDisk::BoundingRadius() const { return OuterRadius * std::max({Scale().x, Scale().y, Scale().z}); }

void TGLDisk::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  const int n = std::max(3, Slices);
  // Out of range angles are held to nothing or a full circle.
  const float sweep = std::clamp(SweepAngle, 0.f, 360.f) * float(M_PI) / 180.f;
  glNormal3f(0, 0, 1);
  glBegin(GL_QUAD_STRIP);
  // One pair of corners more than slices closes the last section: 4 slices over 180 degrees stand
  // at 0, 45, 90, 135 and 180.
  for (int i = 0; i <= n; ++i) {
    const float a = sweep * float(i) / float(n);
    const float c = std::cos(a), s = std::sin(a);
    glVertex3f(InnerRadius * c, InnerRadius * s, 0);
    glVertex3f(OuterRadius * c, OuterRadius * s, 0);
  }
  glEnd();
  Material.UnApply(rci);
}

float TGLFrustum::BoundingRadius() const {
  const float r = std::sqrt(BaseWidth * BaseWidth + BaseDepth * BaseDepth) / 2;
  return std::max(r, Height) * std::max({Scale().x, Scale().y, Scale().z});
}

void TGLFrustum::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  // Size of the top relative to the base: height 1 below an apex at 4 leaves 0.75. Reaching the
  // apex gives 0, a pyramid, and an apex height of zero or less gives straight sides.
  const float k = ApexHeight > 0 ? std::max(0.f, 1 - Height / ApexHeight) : 1;
  const float bw = BaseWidth / 2, bd = BaseDepth / 2, tw = bw * k, td = bd * k, h = Height;
  const float base[4][3] = {{-bw, 0, -bd}, {bw, 0, -bd}, {bw, 0, bd}, {-bw, 0, bd}};
  const float top[4][3] = {{-tw, h, -td}, {tw, h, -td}, {tw, h, td}, {-tw, h, td}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    // The middle of the base edge, seen from the centre, gives the outward direction of the side.
    const float mx = (base[i][0] + base[j][0]) / 2, mz = (base[i][2] + base[j][2]) / 2;
    const float len = std::max(1e-6f, std::sqrt(mx * mx + mz * mz));
    glNormal3f(mx / len, 0.3f, mz / len);
    glVertex3fv(base[i]), glVertex3fv(base[j]), glVertex3fv(top[j]), glVertex3fv(top[i]);
  }
  glNormal3f(0, 1, 0);
  // Listed backwards so that the top runs counter-clockwise seen from above, as the base does seen
  // from below.
  for (int i = 3; i >= 0; --i) glVertex3fv(top[i]);
  glNormal3f(0, -1, 0);
  for (int i = 0; i < 4; ++i) glVertex3fv(base[i]);
  glEnd();
  Material.UnApply(rci);
}

namespace {
// Twice the signed area of the triangle in the plane of axes u, v.
float Cross2(const TVector3f& a, const TVector3f& b, const TVector3f& c, int u, int v) {
  // Reads x, y and z as three floats in a row, so u and v can pick an axis by number from 0 to 2.
  const float* A = &a.x;
  const float* B = &b.x;
  const float* C = &c.x;
  return (B[u] - A[u]) * (C[v] - A[v]) - (B[v] - A[v]) * (C[u] - A[u]);
}
}  // namespace

// Cuts the outline into triangles once, so that drawing merely lists them. Fewer than three nodes
// leave no triangles, and DoRender then draws nothing.
void TGLPolygon::SetNodes(std::vector<TVector3f> nodes) {
  nodes_ = std::move(nodes);
  triangles_.clear();
  const int n = int(nodes_.size());
  if (n < 3) return;
  // Project onto the plane the polygon is most nearly parallel to.
  TVector3f normal{0, 0, 0};
  // Newell's sum over the edges, which copes with concave and slightly bent outlines where the
  // cross product at one corner could mislead. The unit square, counter-clockwise in x and y,
  // gives z = 2, twice its area.
  for (int i = 0; i < n; ++i) {
    const TVector3f& a = nodes_[size_t(i)];
    const TVector3f& b = nodes_[size_t((i + 1) % n)];
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
  int u = 0, v = 1;
  float sign = normal.z;
  // Drops the axis with the largest part of the normal. The pairs go in cyclic order, so the sign
  // of that part tells which way the outline runs in the plane.
  if (ax >= ay && ax >= az) u = 1, v = 2, sign = normal.x;
  else if (ay >= az) u = 2, v = 0, sign = normal.y;
  // Makes areas come out positive at convex corners for clockwise outlines too.
  const float orient = sign >= 0 ? 1.f : -1.f;
  // Ear clipping.
  std::vector<int> idx(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) idx[size_t(i)] = i;
  // A backstop: each round cuts a corner or breaks off, so n - 3 rounds are enough.
  int guard = 2 * n * n;
  while (idx.size() > 3 && guard-- > 0) {
    bool cut = false;
    const size_t m = idx.size();
    for (size_t i = 0; i < m && !cut; ++i) {
      const int ia = idx[(i + m - 1) % m], ib = idx[i], ic = idx[(i + 1) % m];
      const TVector3f &a = nodes_[size_t(ia)], &b = nodes_[size_t(ib)], &c = nodes_[size_t(ic)];
      if (orient * Cross2(a, b, c, u, v) <= 0) continue;  // reflex or flat corner
      bool inside = false;
      // An ear may hold no other node strictly inside; one lying on its border does not block the
      // cut.
      for (size_t k = 0; k < m && !inside; ++k) {
        const int ip = idx[k];
        if (ip == ia || ip == ib || ip == ic) continue;
        const TVector3f& p = nodes_[size_t(ip)];
        inside = orient * Cross2(a, b, p, u, v) > 0 && orient * Cross2(b, c, p, u, v) > 0 &&
                 orient * Cross2(c, a, p, u, v) > 0;
      }
      if (inside) continue;
      // For a square, corner 0 goes first as triangle 3, 0, 1, and the remaining 1, 2, 3 are added
      // after the loop.
      triangles_.insert(triangles_.end(), {ia, ib, ic});
      idx.erase(idx.begin() + long(i));
      cut = true;
    }
    if (!cut) break;  // degenerate outline: what is cut so far is drawn
  }
  // Not reached with three left after a break, which happens with more than three corners
  // remaining.
  if (idx.size() == 3) triangles_.insert(triangles_.end(), {idx[0], idx[1], idx[2]});
}

float TGLPolygon::BoundingRadius() const {
  float r = 0;
  for (const TVector3f& p : nodes_) r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  return r * std::max({Scale().x, Scale().y, Scale().z});
}

void TGLPolygon::DoRender(TRenderContextInfo& rci) {
  if (triangles_.empty()) return;
  Material.Apply(rci);
  glNormal3f(0, 1, 0);
  glBegin(GL_TRIANGLES);
  // Three indices into nodes_ make a triangle, so nodes and triangles have to be replaced
  // together, as SetNodes does.
  for (int i : triangles_) {
    const TVector3f& p = nodes_[size_t(i)];
    glVertex3f(p.x, p.y, p.z);
  }
  glEnd();
  Material.UnApply(rci);
}

