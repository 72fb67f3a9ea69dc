/*
 * Builds the view and projection matrices, inverts matrices and tests spheres and points against a
 * view volume. FromMatrix turns a combined projection and view matrix into six planes of unit
 * normal, and the two query methods measure signed distances to them. The planes live in whatever
 * coordinates the matrix takes as input, so queries must use the same ones. Degenerate input is
 * mostly answered with a fallback value; nothing here reports an error.
 */
#include "platform/scene/SceneMath.h"

#include <algorithm>

TMatrix4f TMatrix4f::Inverse() const {
  const float* a = m;
  float inv[16];
  // Each inv element is a signed 3 x 3 cofactor, already in transposed place, so only the division
  // by the determinant remains. For a diagonal of 2, 4, 5, 1, inv[0] is 20, det is 40 and the
  // result's first element is 0.5.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Tests for exact zero only: a nearly singular matrix passes and yields very large elements. The
  // identity returned here cannot be told from a genuine result.
  if (det == 0.f) return Identity();
  TMatrix4f r;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
  return r;
}

TMatrix4f TMatrix4f::Perspective(float l, float r, float b, float t, float n, float f) {
  // Starts from all zeros, not the identity: element (3, 3) must stay 0 so that w becomes just -z.
  // The bounds of each pair must differ. With n = 1 and f = 3, z = -1 projects to depth -1 and z =
  // -3 to depth 1.
  TMatrix4f o{};
  o.at(0, 0) = 2 * n / (r - l);
  o.at(0, 2) = (r + l) / (r - l);
  o.at(1, 1) = 2 * n / (t - b);
  o.at(1, 2) = (t + b) / (t - b);
  o.at(2, 2) = -(f + n) / (f - n);
  o.at(2, 3) = -2 * f * n / (f - n);
  o.at(3, 2) = -1;
  return o;
}

TMatrix4f TMatrix4f::Ortho(float l, float r, float b, float t, float n, float f) {
  // The last row stays 0, 0, 0, 1, so w remains 1 and size does not change with depth. Passing b
  // greater than t flips the picture: with b = 768 and t = 0, y = 0 maps to 1 and y = 768 to -1.
  TMatrix4f o = Identity();
  o.at(0, 0) = 2 / (r - l);
  o.at(1, 1) = 2 / (t - b);
  o.at(2, 2) = -2 / (f - n);
  o.at(0, 3) = -(r + l) / (r - l);
  o.at(1, 3) = -(t + b) / (t - b);
  o.at(2, 3) = -(f + n) / (f - n);
  return o;
}

TMatrix4f TMatrix4f::LookAlong(const TVector3f& eye, const TVector3f& dir, const TVector3f& up) {
  const TVector3f f = Normalized(dir);
  TVector3f s = Normalized(Cross(f, up));
  // Normalized leaves a zero vector as it is, so length 0 shows that up is zero or parallel to
  // dir. The substitute axis must not be parallel either: looking along (0, -1, 0) picks the X
  // axis, giving s = (0, 0, 1) and u = (1, 0, 0).
  if (Length(s) == 0) s = Normalized(Cross(f, std::abs(f.y) < 0.9f ? TVector3f(0, 1, 0) : TVector3f(1, 0, 0)));
  const TVector3f u = Cross(s, f);
  TMatrix4f o = Identity();
  o.at(0, 0) = s.x; o.at(0, 1) = s.y; o.at(0, 2) = s.z;
  o.at(1, 0) = u.x; o.at(1, 1) = u.y; o.at(1, 2) = u.z;
  o.at(2, 0) = -f.x; o.at(2, 1) = -f.y; o.at(2, 2) = -f.z;
  // The translation is minus the rotated eye, so the eye lands at the origin; the third is
  // positive because its row is already -f.
  o.at(0, 3) = -Dot(s, eye);
  o.at(1, 3) = -Dot(u, eye);
  o.at(2, 3) = Dot(f, eye);
  return o;
}

TFrustum TFrustum::FromMatrix(const TMatrix4f& c) {
  TFrustum fr;
  auto set = [&](int i, int row, float sign) {
    float p[4];
    // A point is inside when each clip coordinate lies between -w and w, so w + x >= 0 gives the
    // left plane and w - x >= 0 the right one.
    for (int k = 0; k < 4; ++k) p[k] = c.at(3, k) + sign * c.at(row, k);
    const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // Unit normals make the plane values true distances, which the comparison with a radius
    // depends on. For Perspective with n = 1 and f = 3, the near plane (0, 0, -3, -3) becomes (0,
    // 0, -1, -1), which is z <= -1.
    for (int k = 0; k < 4; ++k) fr.planes[i][k] = l > 0 ? p[k] / l : p[k];
  };
  set(0, 0, 1);   // left
  set(1, 0, -1);  // right
  set(2, 1, 1);   // bottom
  set(3, 1, -1);  // top
  set(4, 2, 1);   // near
  set(5, 2, -1);  // far
  return fr;
}

bool TFrustum::IsVolumeClipped(const TVector3f& c, float radius) const {
  // One plane is enough to reject. A sphere off a corner can be outside the volume and still not
  // be rejected, and one just touching a plane is kept. The all-zero planes of a default TFrustum
  // reject nothing for a radius of 0 or more.
  for (const auto& p : planes)
    if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -radius) return true;
  return false;
}

float TFrustum::DistanceInside(const TVector3f& c) const {
  float d = 1e30f;
  // The smallest signed distance decides, so a result of at least r means a sphere of radius r
  // fits wholly inside. Outside, it is the distance to the plane most exceeded, which near a
  // corner is less than the distance to the volume.
  for (const auto& p : planes) d = std::min(d, p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3]);
  return d;
}
