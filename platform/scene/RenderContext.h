#pragma once
// What a scene object learns of the frame being drawn.

#include <vector>

#include "platform/scene/SceneMath.h"

class TGLSceneObject;
class TGLCamera;

enum class TDrawState { dsRendering, dsPicking };

struct TRenderContextInfo {
  TVector3f CameraPosition;   // absolute
  TVector3f CameraDirection;  // absolute, normalised
  TVector3f CameraUp;
  TGLCamera* Camera = nullptr;
  float NearClippingDistance = 0.1f;
  float FarClippingDistance = 1000.f;  // the camera's depth of view
  int ViewportWidth = 0, ViewportHeight = 0;
  TMatrix4f Projection = TMatrix4f::Identity();
  TMatrix4f View = TMatrix4f::Identity();  // absolute -> eye
  TFrustum Frustum;                        // in absolute coordinates
  TDrawState DrawState = TDrawState::dsRendering;
  bool IgnoreMaterials = false;  // set while picking
  bool LightingEnabled = false;  // the scene has a light switched on
  bool RenderHuds = true;        // off for off-screen views that leave the overlays out
  bool DesignTime = false;
  // While set, overlays met in the tree are kept here, each with the model-view it would have
  // been drawn under, to be drawn after the whole scene: nothing of the scene then covers them.
  struct TDeferredOverlay {
    TGLSceneObject* Object;
    TMatrix4f ModelView;
  };
  std::vector<TDeferredOverlay>* DeferredOverlays = nullptr;

  // The sphere lies wholly outside the view volume.
  bool IsVolumeClipped(const TVector3f& absCentre, float radius) const {
    return Frustum.IsVolumeClipped(absCentre, radius);
  }
};
