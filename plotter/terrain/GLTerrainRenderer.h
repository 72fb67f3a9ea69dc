#pragma once
// The scene object that draws the sea bed: a grid of tiles round the camera, near tiles at full
// detail from display lists, far tiles as ROAM meshes rebuilt every frame and drawn in batches,
// with contour lines; and the terrain height and ray queries the rest of the program asks.

#include <array>
#include <functional>
#include <vector>

#include "platform/heightdata/HeightData.h"
#include "platform/scene/SceneObject.h"
#include "plotter/terrain/GLROAMPatch.h"

enum class TTerrainHighResStyle { hrsFullGeometry, hrsTesselated };
enum class TTerrainOcclusionTesselate { totTesselateAlways, totTesselateIfVisible };

using TGetTerrainBoundsEvent = std::function<void(float& l, float& t, float& r, float& b)>;
using TPatchPostRenderEvent = std::function<void(TRenderContextInfo& rci, const std::vector<TGLROAMPatch*>& patches)>;
using THeightDataPostRenderEvent = std::function<void(TRenderContextInfo& rci, const std::vector<THeightData*>& tiles)>;

class TGLTerrainRenderer : public TGLSceneObject {
public:
  TGLTerrainRenderer();
  ~TGLTerrainRenderer() override;

  THeightDataSource* HeightDataSource() const { return hds_; }
  void SetHeightDataSource(THeightDataSource* hds);
  int TileSize() const { return tileSize_; }
  void SetTileSize(int v);
  float TilesPerTexture() const { return tilesPerTexture_; }
  void SetTilesPerTexture(float v);
  TGLMaterialLibrary* MaterialLibrary() const { return matLib_; }
  void SetMaterialLibrary(TGLMaterialLibrary* lib);
  TTerrainHighResStyle QualityStyle() const { return qualityStyle_; }
  void SetQualityStyle(TTerrainHighResStyle s);
  int CLODPrecision() const { return clodPrecision_; }
  void SetCLODPrecision(int v);
  int OcclusionFrameSkip() const { return occlusionSkip_; }
  void SetOcclusionFrameSkip(int v);
  int CamRes() const { return camRes_; }
  void SetCamRes(int v) { camRes_ = v; }

  float QualityDistance = 0;
  int MaxCLODTriangles = 65536;
  TTerrainOcclusionTesselate OcclusionTesselate = TTerrainOcclusionTesselate::totTesselateIfVisible;
  double ContourInterval = 0;
  TGetTerrainBoundsEvent OnGetTerrainBounds;
  TPatchPostRenderEvent OnPatchPostRender;
  THeightDataPostRenderEvent OnHeightDataPostRender;

  void SetContourRed(float v) { contourRGB_[0] = v; }
  void SetContourGreen(float v) { contourRGB_[1] = v; }
  void SetContourBlue(float v) { contourRGB_[2] = v; }
  void SetContourWidth(int w) { contourWidth_ = w; }

  int TrianglesDrawn() const { return trianglesDrawn_; }
  // Milliseconds the last frame spent tessellating far patches and building their meshes.
  double LastTessellationMs() const { return lastTessMs_; }
  // Near distance of the last frame (-1: no tile near).
  float LastQualityDistance() const { return lastQualityDistance_; }
  // Tile centres of the last frame, in the order visited (for tests and diagnostics).
  const std::vector<TVector3f>& LastVisited() const { return lastVisited_; }
  std::size_t TileTableCount() const;

  // Terrain height under an absolute point, in local z units times Scale.Z.
  virtual float TerrainHeightAt(const TVector3f& absPoint);
  bool RayCastIntersect(const TVector3f& start, const TVector3f& vector, TVector3f* hit = nullptr,
                        TVector3f* normal = nullptr) override;
  void DoRender(TRenderContextInfo& rci) override;
  void DestroyHandles() override;
  float BoundingRadius() const override { return 0.f; }

  static unsigned TileBucket(int left, int top);

protected:
  virtual void TileDestroyed(THeightData* tile);

private:
  THeightData* findOrRequestTile(int left, int top, bool mayAsk);
  void markTileUsedAt(const TVector3f& p);
  TGLROAMPatch* preparePatch(const TVector3f& p, const TVector3f& observer, std::vector<THeightData*>* tileList,
                             float texFactor);
  void switchMaterial(const std::string& name, TRenderContextInfo& rci);
  void releaseAllTiles();
  void releaseTile(THeightData* tile);
  void mapTexCoordUnits(bool on);
  int tileOf(float v) const;

  THeightDataSource* hds_ = nullptr;
  int hdsNote_ = 0;
  int tileSize_ = 16;
  float invTileSize_ = 0.0625f;
  float tilesPerTexture_ = 1.f;
  TGLMaterialLibrary* matLib_ = nullptr;
  TTerrainHighResStyle qualityStyle_ = TTerrainHighResStyle::hrsFullGeometry;
  int clodPrecision_ = 100;
  int occlusionSkip_ = 0;
  int camRes_ = 2;
  float contourRGB_[3] = {0, 0, 0};
  int contourWidth_ = 1;
  int trianglesDrawn_ = 0;
  double lastTessMs_ = 0;
  float lastQualityDistance_ = -1;
  std::vector<TVector3f> lastVisited_;
  TROAMBuffers buffers_;
  std::array<std::vector<THeightData*>, 512> buckets_;
  std::string currentMaterial_;
  bool ownMaterialOn_ = false;
};
