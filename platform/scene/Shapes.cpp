#include "platform/scene/Shapes.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GLApi.h"

namespace {
constexpr float kPi = 3.14159265358979f;

float maxScale(const TGLSceneObject& o) { return std::max({o.Scale().x, o.Scale().y, o.Scale().z}); }

// Two vectors perpendicular to the unit axis and to each other.
void basisAround(const TVector3f& axis, TVector3f& u, TVector3f& v) {
  const TVector3f ref = std::abs(axis.y) < 0.9f ? TVector3f(0, 1, 0) : TVector3f(1, 0, 0);
  u = Normalized(Cross(axis, ref));
  v = Cross(axis, u);
}
}  // namespace

void TGLSprite::SetPicture(const QImage& img) {
  QImage pic = img.convertToFormat(QImage::Format_ARGB32);
  if (!pic.isNull()) {
    const QRgb key = pic.pixel(0, 0) | 0xFF000000u;
    for (int y = 0; y < pic.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(pic.scanLine(y));
      for (int x = 0; x < pic.width(); ++x)
        if ((row[x] | 0xFF000000u) == key) row[x] = 0;
    }
  }
  Picture = std::make_shared<TGLTexture>();
  Picture->TextureMode = TTextureMode::tmModulate;
  Picture->Wrap = false;
  Picture->SetImage(pic);
}

std::unique_ptr<TGLSprite> TGLSprite::Copy() const {
  auto s = std::make_unique<TGLSprite>();
  s->Width = Width;
  s->Height = Height;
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
  return 0.5f * std::sqrt(Width * Width + Height * Height) * maxScale(*this);
}

void TGLSprite::DoRender(TRenderContextInfo& rci) {
  // Face the camera: keep the position and the scale of the model-view, drop its turn.
  GLfloat mv[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  const float sx = std::sqrt(mv[0] * mv[0] + mv[1] * mv[1] + mv[2] * mv[2]);
  const float sy = std::sqrt(mv[4] * mv[4] + mv[5] * mv[5] + mv[6] * mv[6]);
  glPushMatrix();
  const GLfloat bb[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, mv[12], mv[13], mv[14], 1};
  glLoadMatrixf(bb);
  Material.BlendingMode = TBlendingMode::bmTransparency;
  Material.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  const bool textured = Picture && Picture->HasImage() && !rci.IgnoreMaterials;
  if (textured) {
    Picture->Apply();
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
  }
  const float w = Width / 2, h = Height / 2;
  glNormal3f(0, 0, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(-w, -h, 0);
  glTexCoord2f(1, 0), glVertex3f(w, -h, 0);
  glTexCoord2f(1, 1), glVertex3f(w, h, 0);
  glTexCoord2f(0, 1), glVertex3f(-w, h, 0);
  glEnd();
  if (textured) Picture->UnApply();
  glPopAttrib();
  Material.UnApply(rci);
  glPopMatrix();
}

void TGLSprite::DestroyHandles() {
  // The picture is shared: only its last holder frees it.
  if (Picture && Picture.use_count() == 1) Picture->DestroyHandles();
  TGLSceneObject::DestroyHandles();
}

float TGLSphere::BoundingRadius() const { return Radius * maxScale(*this); }

bool TGLSphere::RayCastIntersect(const TVector3f& start, const TVector3f& vector, TVector3f* hit, TVector3f* normal) {
  const TVector3f c = AbsolutePosition(), d = Normalized(vector), oc = start - c;
  const float r = BoundingRadius(), b = Dot(oc, d), q = Dot(oc, oc) - r * r, disc = b * b - q;
  if (disc < 0) return false;
  float t = -b - std::sqrt(disc);
  if (t < 0) t = -b + std::sqrt(disc);
  if (t < 0) return false;
  const TVector3f p = start + d * t;
  if (hit) *hit = p;
  if (normal) *normal = Normalized(p - c);
  return true;
}

void TGLSphere::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_NORMALIZE);
  for (int i = 0; i < Stacks; ++i) {
    const float a0 = kPi * (float(i) / Stacks - 0.5f), a1 = kPi * (float(i + 1) / Stacks - 0.5f);
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= Slices; ++j) {
      const float b = 2 * kPi * float(j) / Slices;
      for (float a : {a1, a0}) {
        const TVector3f n(std::cos(a) * std::cos(b), std::sin(a), std::cos(a) * std::sin(b));
        glNormal3f(n.x, n.y, n.z);
        glVertex3f(n.x * Radius, n.y * Radius, n.z * Radius);
      }
    }
    glEnd();
  }
  glPopAttrib();
  Material.UnApply(rci);
}

float TGLCone::BoundingRadius() const { return std::max(BottomRadius, Height) * maxScale(*this); }

void TGLCone::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_NORMALIZE);
  const float slope = BottomRadius / std::max(Height, 1e-6f);
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0, 1, 0);
  glVertex3f(0, Height, 0);
  for (int j = 0; j <= Slices; ++j) {
    const float b = 2 * kPi * float(j) / Slices, c = std::cos(b), s = std::sin(b);
    glNormal3f(c, slope, s);
    glVertex3f(c * BottomRadius, 0, s * BottomRadius);
  }
  glEnd();
  glBegin(GL_TRIANGLE_FAN);
  glNormal3f(0, -1, 0);
  glVertex3f(0, 0, 0);
  for (int j = Slices; j >= 0; --j) {
    const float b = 2 * kPi * float(j) / Slices;
    glVertex3f(std::cos(b) * BottomRadius, 0, std::sin(b) * BottomRadius);
  }
  glEnd();
  glPopAttrib();
  Material.UnApply(rci);
}

float TGLCube::BoundingRadius() const {
  return 0.5f * std::sqrt(CubeWidth * CubeWidth + CubeHeight * CubeHeight + CubeDepth * CubeDepth) * maxScale(*this);
}

void TGLCube::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_NORMALIZE);
  const float w = CubeWidth / 2, h = CubeHeight / 2, d = CubeDepth / 2;
  static const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  static const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  glBegin(GL_QUADS);
  for (int f = 0; f < 6; ++f) {
    glNormal3fv(normals[f]);
    for (int v : faces[f]) glVertex3f(v & 1 ? w : -w, v & 2 ? h : -h, v & 4 ? d : -d);
  }
  glEnd();
  glPopAttrib();
  Material.UnApply(rci);
}

float TGLPipe::BoundingRadius() const {
  float r = 0;
  for (const auto& n : Nodes) r = std::max(r, Length(n));
  return (r + Radius) * maxScale(*this);
}

void TGLPipe::DoRender(TRenderContextInfo& rci) {
  if (Nodes.size() < 2) return;
  Material.Apply(rci);
  glPushAttrib(GL_ENABLE_BIT);
  glEnable(GL_NORMALIZE);
  for (size_t i = 0; i + 1 < Nodes.size(); ++i) {
    const TVector3f a = Nodes[i], b = Nodes[i + 1], axis = Normalized(b - a);
    if (Length(b - a) <= 0) continue;
    TVector3f u, v;
    basisAround(axis, u, v);
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= Slices; ++j) {
      const float t = 2 * kPi * float(j) / Slices;
      const TVector3f n = u * std::cos(t) + v * std::sin(t), pa = a + n * Radius, pb = b + n * Radius;
      glNormal3f(n.x, n.y, n.z);
      glVertex3f(pa.x, pa.y, pa.z);
      glVertex3f(pb.x, pb.y, pb.z);
    }
    glEnd();
  }
  glPopAttrib();
  Material.UnApply(rci);
}

float TGLDisk::BoundingRadius() const { return OuterRadius * std::max({Scale().x, Scale().y, Scale().z}); }

void TGLDisk::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  const int n = std::max(3, Slices);
  const float sweep = std::clamp(SweepAngle, 0.f, 360.f) * float(M_PI) / 180.f;
  glNormal3f(0, 0, 1);
  glBegin(GL_QUAD_STRIP);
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
  const float k = ApexHeight > 0 ? std::max(0.f, 1 - Height / ApexHeight) : 1;
  const float bw = BaseWidth / 2, bd = BaseDepth / 2, tw = bw * k, td = bd * k, h = Height;
  const float base[4][3] = {{-bw, 0, -bd}, {bw, 0, -bd}, {bw, 0, bd}, {-bw, 0, bd}};
  const float top[4][3] = {{-tw, h, -td}, {tw, h, -td}, {tw, h, td}, {-tw, h, td}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const float mx = (base[i][0] + base[j][0]) / 2, mz = (base[i][2] + base[j][2]) / 2;
    const float len = std::max(1e-6f, std::sqrt(mx * mx + mz * mz));
    glNormal3f(mx / len, 0.3f, mz / len);
    glVertex3fv(base[i]), glVertex3fv(base[j]), glVertex3fv(top[j]), glVertex3fv(top[i]);
  }
  glNormal3f(0, 1, 0);
  for (int i = 3; i >= 0; --i) glVertex3fv(top[i]);
  glNormal3f(0, -1, 0);
  for (int i = 0; i < 4; ++i) glVertex3fv(base[i]);
  glEnd();
  Material.UnApply(rci);
}
