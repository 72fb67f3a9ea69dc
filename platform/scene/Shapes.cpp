#include "platform/scene/Shapes.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GLApi.h"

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

namespace {
// Twice the signed area of the triangle in the plane of axes u, v.
float Cross2(const TVector3f& a, const TVector3f& b, const TVector3f& c, int u, int v) {
  const float* A = &a.x;
  const float* B = &b.x;
  const float* C = &c.x;
  return (B[u] - A[u]) * (C[v] - A[v]) - (B[v] - A[v]) * (C[u] - A[u]);
}
}  // namespace

void TGLPolygon::SetNodes(std::vector<TVector3f> nodes) {
  nodes_ = std::move(nodes);
  triangles_.clear();
  const int n = int(nodes_.size());
  if (n < 3) return;
  // Project onto the plane the polygon is most nearly parallel to.
  TVector3f normal{0, 0, 0};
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
  if (ax >= ay && ax >= az) u = 1, v = 2, sign = normal.x;
  else if (ay >= az) u = 2, v = 0, sign = normal.y;
  const float orient = sign >= 0 ? 1.f : -1.f;
  // Ear clipping.
  std::vector<int> idx(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) idx[size_t(i)] = i;
  int guard = 2 * n * n;
  while (idx.size() > 3 && guard-- > 0) {
    bool cut = false;
    const size_t m = idx.size();
    for (size_t i = 0; i < m && !cut; ++i) {
      const int ia = idx[(i + m - 1) % m], ib = idx[i], ic = idx[(i + 1) % m];
      const TVector3f &a = nodes_[size_t(ia)], &b = nodes_[size_t(ib)], &c = nodes_[size_t(ic)];
      if (orient * Cross2(a, b, c, u, v) <= 0) continue;  // reflex or flat corner
      bool inside = false;
      for (size_t k = 0; k < m && !inside; ++k) {
        const int ip = idx[k];
        if (ip == ia || ip == ib || ip == ic) continue;
        const TVector3f& p = nodes_[size_t(ip)];
        inside = orient * Cross2(a, b, p, u, v) > 0 && orient * Cross2(b, c, p, u, v) > 0 &&
                 orient * Cross2(c, a, p, u, v) > 0;
      }
      if (inside) continue;
      triangles_.insert(triangles_.end(), {ia, ib, ic});
      idx.erase(idx.begin() + long(i));
      cut = true;
    }
    if (!cut) break;  // degenerate outline: what is cut so far is drawn
  }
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
  for (int i : triangles_) {
    const TVector3f& p = nodes_[size_t(i)];
    glVertex3f(p.x, p.y, p.z);
  }
  glEnd();
  Material.UnApply(rci);
}

void TGLSphere::DoRender(TRenderContextInfo& rci) {
  Material.Apply(rci);
  const int sl = std::max(3, Slices), st = std::max(2, Stacks);
  for (int i = 0; i < st; ++i) {
    const float a0 = float(M_PI) * (float(i) / float(st) - 0.5f), a1 = float(M_PI) * (float(i + 1) / float(st) - 0.5f);
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= sl; ++j) {
      const float b = 2 * float(M_PI) * float(j) / float(sl);
      for (float a : {a1, a0}) {
        const float x = std::cos(a) * std::cos(b), y = std::sin(a), z = std::cos(a) * std::sin(b);
        glNormal3f(x, y, z);
        glVertex3f(Radius * x, Radius * y, Radius * z);
      }
    }
    glEnd();
  }
  Material.UnApply(rci);
}
