/*
 * Paints the colour bands as quad strips on a sphere round the eye. GL state and the modelview
 * matrix are saved first and put back at the end, so switching off depth, lighting and fog does
 * not reach later objects. Each band is cut into stacks, one strip a stack.
 */
#include "platform/scene/SkyDome.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/GLApi.h"
#include "platform/scene/RenderContext.h"

void TGLSkyDome::DoRender(TRenderContextInfo& rci) {
  if (rci.DrawState != TDrawState::dsRendering || Bands.empty()) return;
  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // Centred on the eye, inside the far plane.
  glLoadMatrixf(rci.View.m);
  // With only the view loaded, the dome's own place in the tree has no effect.
  glTranslatef(rci.CameraPosition.x, rci.CameraPosition.y, rci.CameraPosition.z);
  const float r = std::max(rci.NearClippingDistance * 4, rci.FarClippingDistance * 0.5f);
  constexpr float kDeg = float(M_PI / 180);
  for (const TSkyBand& b : Bands) {
    // The count is a divisor, so it is at least 1. A 0 to 90 band of 4 stacks has its second from
    // 22.5 to 45 degrees.
    const int stacks = std::max(1, b.Stacks);
    for (int s = 0; s < stacks; ++s) {
      const float t0 = float(s) / stacks, t1 = float(s + 1) / stacks;
      const float e0 = (b.StartAngle + (b.StopAngle - b.StartAngle) * t0) * kDeg;
      const float e1 = (b.StartAngle + (b.StopAngle - b.StartAngle) * t1) * kDeg;
      float c0[4], c1[4];
      for (int i = 0; i < 4; ++i) {
        c0[i] = b.StartColor[i] + (b.StopColor[i] - b.StartColor[i]) * t0;
        c1[i] = b.StartColor[i] + (b.StopColor[i] - b.StartColor[i]) * t1;
      }
      glBegin(GL_QUAD_STRIP);
      // Runs to Slices inclusive: the last pair repeats the first angle and closes the ring.
      for (int k = 0; k <= Slices; ++k) {
        const float a = float(k) / Slices * 2 * float(M_PI);
        glColor4fv(c1);
        glVertex3f(r * std::cos(e1) * std::cos(a), r * std::sin(e1), r * std::cos(e1) * std::sin(a));
        glColor4fv(c0);
        glVertex3f(r * std::cos(e0) * std::cos(a), r * std::sin(e0), r * std::cos(e0) * std::sin(a));
      }
      glEnd();
    }
  }
  glPopMatrix();
  glPopAttrib();
}
