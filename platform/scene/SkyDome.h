#pragma once
// A sky drawn behind everything else round the camera: bands of elevation (degrees above the
// horizon) each blending from its start colour at its lower edge to its stop colour at its upper.
#include <vector>

#include "platform/scene/SceneObject.h"

struct TSkyBand {
  float StartAngle = 0, StopAngle = 90;
  float StartColor[4] = {1, 1, 1, 1};
  float StopColor[4] = {1, 1, 1, 1};
  int Stacks = 4;
};

class TGLSkyDome : public TGLSceneObject {
public:
  TGLSkyDome() : TGLSceneObject(TSceneObjectKind::skGeneric) { Pickable = false; }
  std::vector<TSkyBand> Bands;
  int Slices = 32;
  float BoundingRadius() const override { return 0.f; }
  // Put first among the scene's objects: it writes no depth.
  void DoRender(TRenderContextInfo& rci) override;
};
