#pragma once
// Solid shapes and sprites of the scene: camera-facing sprites that share one picture, sphere,
// cone, cube, a pipe through a list of nodes, a disk (ring or full circle) and a truncated
// pyramid. Each is drawn with its own material colours; sphere, cone, cube and pipe from vertex
// arrays made once and kept by the GL (the first three share one array per size among all
// objects).

#include <QImage>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/scene/SceneObject.h"

// A picture that faces the camera, Width x Height units. Copies of a hidden template share its
// texture: the picture is uploaded once, whatever the number of sprites.
class TGLSprite : public TGLSceneObject {
public:
  TGLSprite() : TGLSceneObject(TSceneObjectKind::skSprite) { Material.BlendingMode = TBlendingMode::bmTransparency; }
  float Width = 1.f, Height = 1.f;
  std::shared_ptr<TGLTexture> Picture;
  // The picture with the colour of its top-left pixel made transparent.
  void SetPicture(const QImage& img);
  // A new sprite with this one's size, picture, material and scale (children are not copied).
  std::unique_ptr<TGLSprite> Copy() const;
  float BoundingRadius() const override;
  void DoRender(TRenderContextInfo& rci) override;
  void DestroyHandles() override;
  // Sprites drawn one after another share their material and picture set-up.
  TGLSharedState* SharedState() const override;
  // The picture's quad turned to face the camera, the state set up.
  void DrawFacingCamera() const;
};

// A mesh's corner and triangle arrays kept as buffer objects of one context: uploaded once (and
// again when the mesh changes), not copied anew for every draw.
struct TGLMeshBuffers {
  const void* Context = nullptr;
  GLuint Corners = 0, Triangles = 0;
  bool Stale = true;
  // Frees the names (in their own context, now or at its next frame).
  void Release();
};

// A shape's corners (position and normal, six floats each) and triangles.
struct TGLMeshData {
  std::vector<float> Corners;
  std::vector<unsigned> Triangles;
};

// Stretches of a triangle list, as first index and index count.
using TGLIndexRanges = std::vector<std::pair<size_t, size_t>>;

// A lit solid drawn from its triangles with its own material. Solids of plain opaque materials
// drawn one after another share the material set-up, only colours switching between them, and
// are drawn together: the software renderer's fixed cost of a draw outweighs a small shape's own.
class TGLSolidShape : public TGLSceneObject {
public:
  using TGLSceneObject::TGLSceneObject;
  void DoRender(TRenderContextInfo& rci) override;
  TGLSharedState* SharedState() const override;
  // The triangles in view, the material applied, as a draw of their own.
  void DrawGeometry(const TRenderContextInfo& rci);
  // Adds the triangles in view to the mesh, in the frame of this object's parent.
  void AddTo(TGLMeshData& mesh, const TRenderContextInfo& rci);

protected:
  // The triangles in the object's own frame, made when first asked for (or when changed).
  virtual const TGLMeshData& LocalMesh() = 0;
  // The mesh's buffer objects in the current context; null draws from client arrays.
  virtual TGLMeshBuffers* Buffers() = 0;
  // The parts of the mesh that may show: none when false, all when true with no ranges.
  virtual bool RangesInView(const TRenderContextInfo&, TGLIndexRanges& ranges) {
    ranges.clear();
    return true;
  }
  // Bumped whenever LocalMesh changes in place.
  unsigned meshVersion_ = 0;

private:
  // The mesh's corners in the parent's frame, kept while the object and its mesh stay put.
  std::vector<float> placedCorners_;
  TMatrix4f placedMatrix_{};
  const TGLMeshData* placedMesh_ = nullptr;
  unsigned placedVersion_ = 0;
};

class TGLSphere : public TGLSolidShape {
public:
  TGLSphere() : TGLSolidShape(TSceneObjectKind::skSphere) {}
  float Radius = 0.5f;
  int Slices = 12, Stacks = 8;
  float BoundingRadius() const override;
  bool RayCastIntersect(const TVector3f& start, const TVector3f& vector, TVector3f* hit = nullptr,
                        TVector3f* normal = nullptr) override;

protected:
  const TGLMeshData& LocalMesh() override;
  TGLMeshBuffers* Buffers() override;
};

// Its base round the origin in the x-z plane, the apex Height up along y.
class TGLCone : public TGLSolidShape {
public:
  TGLCone() : TGLSolidShape(TSceneObjectKind::skCone) {}
  float BottomRadius = 0.5f, Height = 1.f;
  int Slices = 16;
  float BoundingRadius() const override;

protected:
  const TGLMeshData& LocalMesh() override;
  TGLMeshBuffers* Buffers() override;
};

class TGLCube : public TGLSolidShape {
public:
  TGLCube() : TGLSolidShape(TSceneObjectKind::skCube) {}
  float CubeWidth = 1.f, CubeHeight = 1.f, CubeDepth = 1.f;
  float BoundingRadius() const override;

protected:
  const TGLMeshData& LocalMesh() override;
  TGLMeshBuffers* Buffers() override;
};

// A tube of the given radius through its nodes (local coordinates).
class TGLPipe : public TGLSolidShape {
public:
  TGLPipe() : TGLSolidShape(TSceneObjectKind::skPipe) {}
  std::vector<TVector3f> Nodes;
  float Radius = 1.f;
  int Slices = 6;
  // Pieces between nodes that lie wholly outside the view are left out of the draw (off only to
  // compare with the whole tube drawn).
  static inline bool CullPieces = true;
  ~TGLPipe() override;
  float BoundingRadius() const override;
  void DestroyHandles() override;

protected:
  const TGLMeshData& LocalMesh() override;
  TGLMeshBuffers* Buffers() override;
  bool RangesInView(const TRenderContextInfo& rci, TGLIndexRanges& ranges) override;

private:
  TGLMeshBuffers buffers_;
  // The tube's triangles, made again only when the nodes, radius or slices change.
  TGLMeshData mesh_;
  // For each piece: its first node and the start of its triangles.
  std::vector<std::pair<size_t, size_t>> meshPieces_;
  std::vector<TVector3f> meshNodes_;
  float meshRadius_ = -1;
  int meshSlices_ = -1;
};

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

