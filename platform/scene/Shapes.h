#pragma once
// Flat and solid primitives: a disk (ring or full circle) and a truncated pyramid.
#include <algorithm>
#include <vector>

#include "platform/scene/SceneObject.h"

// A ring between the two radii in the local x-y plane, facing +z, swept from 0 over SweepAngle
// degrees.
class TGLDisk : public TGLSceneObject {
public:
  TGLDisk() : TGLSceneObject(TSceneObjectKind::skGeneric) {}
  float InnerRadius = 0, OuterRadius = 0.5f;
  float SweepAngle = 360;
  int Slices = 32;
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
};

// A square-based pyramid cut at ApexHeight: base BaseWidth x BaseDepth at y = 0, the top at
// y = Height, the apex (where the sides would meet) at ApexHeight.
class TGLFrustum : public TGLSceneObject {
public:
  TGLFrustum() : TGLSceneObject(TSceneObjectKind::skGeneric) {}
  float BaseWidth = 1, BaseDepth = 1, Height = 0.5f, ApexHeight = 1;
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
};

// A flat polygon through its nodes (local coordinates, the nodes in one plane), drawn filled;
// concave outlines are cut into triangles when the nodes change.
class TGLPolygon : public TGLSceneObject {
public:
  TGLPolygon() : TGLSceneObject(TSceneObjectKind::skGeneric) {}
  void SetNodes(std::vector<TVector3f> nodes);
  const std::vector<TVector3f>& Nodes() const { return nodes_; }
  // Triangles as node indices, three a triangle.
  const std::vector<int>& Triangles() const { return triangles_; }
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
private:
  std::vector<TVector3f> nodes_;
  std::vector<int> triangles_;
};

// A sphere of Radius round the local origin.
class TGLSphere : public TGLSceneObject {
public:
  TGLSphere() : TGLSceneObject(TSceneObjectKind::skGeneric) {}
  float Radius = 0.5f;
  int Slices = 16, Stacks = 12;
  float BoundingRadius() const override { return Radius * std::max({Scale().x, Scale().y, Scale().z}); }
  void DoRender(TRenderContextInfo& rci) override;
};
