#pragma once
// One tile of heights turned into triangles: a view-dependent ROAM mesh (a binary tree of right
// isosceles triangles over two roots, split where the height error seen from the observer is
// large) or plain strips through every sample, with contour lines drawn over the surface.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/scene/GLApi.h"
#include "platform/heightdata/HeightData.h"
#include "platform/scene/SceneMath.h"

struct TROAMTriangleNode {
  TROAMTriangleNode* Base = nullptr;
  TROAMTriangleNode* Left = nullptr;
  TROAMTriangleNode* Right = nullptr;
  TROAMTriangleNode* LeftChild = nullptr;
  TROAMTriangleNode* RightChild = nullptr;
};

struct TTexPoint {
  float S, T;
};

// The renderer's shared buffers; they only grow.
struct TROAMBuffers {
  std::vector<TVector3f> Vertices;
  std::vector<TTexPoint> TexPoints;
  std::vector<uint32_t> Indices;
  void Clear() {
    Vertices.clear();
    TexPoints.clear();
    Indices.clear();
  }
};

// Sets the vertex and texture-coordinate arrays (units 0 and 1) to the buffers. Called before
// every draw, so a buffer that grew is never read at its old place.
void PointROAMArrays(TROAMBuffers& b);

class TGLROAMPatch : public THeightDataAttachment {
public:
  TGLROAMPatch();
  ~TGLROAMPatch() override;

  // The program-wide triangle-node pool: the count goes to 0 and the pool gets n nodes.
  static void SetTrianglePoolCapacity(int n);
  static int TrianglePoolCapacity();
  static int TrianglePoolUsed();
  // Water level in height units: triangles with a corner above it get no contours.
  static void SetWaterLevel(double w) { waterLevel_ = w; }
  static double WaterLevel() { return waterLevel_; }
  // Last-set contour values of any patch (used by the batch flush).
  static double LastContourInterval() { return lastInterval_; }

  int ID() const { return id_; }
  void AttachTile(THeightData* tile);
  THeightData* Tile() const { return tile_; }
  int PatchSize() const { return patchSize_; }
  int MaxDepth() const { return maxDepth_; }

  void SetOcclusionSkip(int n);
  int OcclusionSkip() const { return occlusionSkip_; }
  void SetContourInterval(double v);
  void SetContourRed(float v);
  void SetContourGreen(float v);
  void SetContourBlue(float v);
  void SetContourWidth(int w);
  double ContourInterval() const { return contourInterval_; }

  static void LinkWestNeighbour(TGLROAMPatch* patch, TGLROAMPatch* west);
  static void LinkNorthNeighbour(TGLROAMPatch* patch, TGLROAMPatch* north);

  void ComputeErrorTrees(int precision);
  void ResetTriangleRoots();
  void BuildTessellation();

  // Appends the current tessellation (ROAM) or replaces the buffers with strips (grid).
  void EmitRoamMesh(TROAMBuffers& b);
  void EmitGridStrips(TROAMBuffers& b);

  void DrawFullDetail(TROAMBuffers& b, bool tessellate);
  void DrawIntoBatch(TROAMBuffers& b, std::size_t flushThreshold);
  static void FlushBatch(TROAMBuffers& b);

  // Appends the segments where the triangle crosses the contour levels (pairs of points).
  static void AddTriangleContours(const TVector3f& p, const TVector3f& q, const TVector3f& r,
                                  std::vector<TVector3f>& points, float interval);
  // Appends the crossing of one edge with the level; returns 1 when crossed, else 0.
  static int ContourEdgeCrossing(const TVector3f& a, const TVector3f& b, float level, std::vector<TVector3f>& points);
  // Threshold of a corner for the refinement (public for tests).
  int CornerThreshold(int x, int y) const;

  // State the renderer reads and sets.
  int TriangleCount = 0;
  bool Near = false;
  bool LastTestPassed = true;
  int OcclusionCounter = 0;
  TVector3f ObserverPosition;
  TVector3f VertexOffset;
  TVector3f TextureScale{1, 1, 1};
  TVector3f TextureOffset{0, 0, 0};
  TGLROAMPatch* North = nullptr;
  TGLROAMPatch* South = nullptr;
  TGLROAMPatch* West = nullptr;
  TGLROAMPatch* East = nullptr;

  TROAMTriangleNode* TLRoot() const { return tl_; }
  TROAMTriangleNode* BRRoot() const { return br_; }
  const std::vector<uint32_t>& TLErrors() const { return tlErrors_; }
  const std::vector<uint32_t>& BRErrors() const { return brErrors_; }
  int RootWeightingCounter() const { return rootK_; }

  // Deletes GL names of patches that were freed while no context was current (context current).
  static void DeleteOrphanedHandles();

  // Seconds spent building meshes into the batch since the last reset (diagnostics).
  static double MeshSeconds;

  // Splits a node (and whatever neighbours must split with it); never fails.
  static void SplitTriangle(TROAMTriangleNode* node);

private:
  uint32_t errorOf(int lx, int ly, int rx, int ry, int ax, int ay, int n, std::vector<uint32_t>& errors) const;
  void weight(std::vector<uint32_t>& errors, int n, int k, int& highest) const;
  void splitAlongLeftLeg(TROAMTriangleNode* node, int n);
  void splitAlongRightLeg(TROAMTriangleNode* node, int n);
  void splitAlongBase(TROAMTriangleNode* node, int n);
  void refine(TROAMTriangleNode* node, int n, int tLeft, int tRight, int tApex, const std::vector<uint32_t>& errors);
  void emitNode(TROAMTriangleNode* node, uint32_t li, int lx, int ly, uint32_t ri, int rx, int ry, uint32_t ai, int ax,
            int ay, TROAMBuffers& b);
  uint32_t addVertex(TROAMBuffers& b, int x, int y);
  void placeAdded(TROAMBuffers& b, std::size_t fromVertex);
  static void drawContours(std::vector<TVector3f>& points, float width, const float rgb[3]);

  int id_;
  double contourInterval_ = 0;
  THeightData* tile_ = nullptr;
  int16_t** raster_ = nullptr;
  TROAMTriangleNode* tl_ = nullptr;
  TROAMTriangleNode* br_ = nullptr;
  std::vector<uint32_t> tlErrors_, brErrors_;
  int patchSize_ = 0;
  int maxDepth_ = 4;
  int rootK_ = 0;
  float invPrecision_ = 0.01f;
  GLuint displayList_ = 0;
  const void* context_ = nullptr;  // where the display list and the query were made
  GLuint query_ = 0;
  bool queryIssued_ = false;
  int occlusionSkip_ = 0;
  int contourWidth_ = 1;
  float contourRGB_[3] = {0, 0, 0};

  static int nextId_;
  static double waterLevel_;
  static double lastInterval_;
  static double lastWidth_;
  static float lastRGB_[3];
};
