#pragma once
// Small vector and matrix types of the scene layer (single precision, matrices column-major as
// OpenGL takes them).

#include <algorithm>
#include <cmath>

struct TVector3f {
  float x = 0, y = 0, z = 0;
  constexpr TVector3f() = default;
  constexpr TVector3f(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
  TVector3f operator+(const TVector3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
  TVector3f operator-(const TVector3f& o) const { return {x - o.x, y - o.y, z - o.z}; }
  TVector3f operator-() const { return {-x, -y, -z}; }
  TVector3f operator*(float s) const { return {x * s, y * s, z * s}; }
  TVector3f& operator+=(const TVector3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
  TVector3f& operator-=(const TVector3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  bool operator==(const TVector3f&) const = default;
};

inline float Dot(const TVector3f& a, const TVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVector3f Cross(const TVector3f& a, const TVector3f& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const TVector3f& v) { return std::sqrt(Dot(v, v)); }
inline TVector3f Normalized(const TVector3f& v) {
  const float l = Length(v);
  return l > 0 ? v * (1.f / l) : v;
}

struct TMatrix4f {
  float m[16];  // column-major: element (row r, column c) is m[c * 4 + r]

  static TMatrix4f Identity() {
    TMatrix4f r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.f;
    return r;
  }
  float& at(int r, int c) { return m[c * 4 + r]; }
  float at(int r, int c) const { return m[c * 4 + r]; }

  TMatrix4f operator*(const TMatrix4f& b) const {
    TMatrix4f o{};
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += at(r, k) * b.at(k, c);
        o.at(r, c) = s;
      }
    return o;
  }
  // The longest of the three axes' images: how much the matrix scales at most.
  float MaxAxisScale() const {
    float s = 0;
    for (int c = 0; c < 3; ++c) s = std::max(s, std::sqrt(at(0, c) * at(0, c) + at(1, c) * at(1, c) + at(2, c) * at(2, c)));
    return s;
  }
  TVector3f TransformPoint(const TVector3f& p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
  }
  TVector3f TransformVector(const TVector3f& v) const {
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
            at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
  }
  // Homogeneous transform of (x, y, z, 1) with the division by w.
  TVector3f Project(const TVector3f& p) const {
    const float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    const TVector3f q = TransformPoint(p);
    return w != 0 ? q * (1.f / w) : q;
  }
  TMatrix4f Inverse() const;  // general inverse; the identity for a singular matrix

  static TMatrix4f Translation(const TVector3f& t) {
    TMatrix4f r = Identity();
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
  }
  static TMatrix4f Scaling(const TVector3f& s) {
    TMatrix4f r = Identity();
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
  }
  static TMatrix4f Perspective(float left, float right, float bottom, float top, float zNear, float zFar);
  static TMatrix4f Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
  // A right-handed view matrix looking from eye along dir with up.
  static TMatrix4f LookAlong(const TVector3f& eye, const TVector3f& dir, const TVector3f& up);
};

// Six planes (a, b, c, d) with inward normals: a x + b y + c z + d >= 0 inside.
struct TFrustum {
  float planes[6][4] = {};
  static TFrustum FromMatrix(const TMatrix4f& projModelView);
  // True when a sphere lies wholly outside one plane.
  bool IsVolumeClipped(const TVector3f& centre, float radius) const;
  bool IsPointInside(const TVector3f& p) const { return !IsVolumeClipped(p, 0.f); }
  // Distance of a point to the nearest plane (negative outside).
  float DistanceInside(const TVector3f& p) const;
};
