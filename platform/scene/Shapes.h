#pragma once
// Flat and solid primitives: a disk (ring or full circle) and a truncated pyramid.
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
