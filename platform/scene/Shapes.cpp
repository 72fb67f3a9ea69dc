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
