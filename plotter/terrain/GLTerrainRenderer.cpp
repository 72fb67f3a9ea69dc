/*
 * Draws a height field as a grid of square tiles round the camera and answers height and ray
 * queries on the same data. DoRender walks the grid, fetches a tile and its patch for a visible
 * centre, draws near patches at once and queues far ones for a second pass that tessellates and
 * batches them. Tiles sit in 512 hash buckets and own their patch as object tag, so dropping a
 * tile drops its patch. The Used flag, cleared before the walk, decides afterwards which tiles
 * return to the source.
 */
#include "plotter/terrain/GLTerrainRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {
int nearest(double v) { return int(std::nearbyint(v)); }
}  // namespace

TGLTerrainRenderer::TGLTerrainRenderer() : TGLSceneObject(TSceneObjectKind::skTerrain) { Pickable = false; }

TGLTerrainRenderer::~TGLTerrainRenderer() {
  if (hds_) {
    releaseAllTiles();
    hds_->RemoveFreeNotification(hdsNote_);
  }
}

// Unsigned arithmetic lets negative coordinates wrap, and the mask keeps the result within the 512
// buckets. For left 16 and top 32, x is 176 and y is 224, so 176 + 1 - 896 - 7168 = -7887, which
// masks to 305. Different tiles can share a bucket, so lookups compare both coordinates.
unsigned TGLTerrainRenderer::TileBucket(int left, int top) {
  const uint32_t x = 11u * uint32_t(left), y = 7u * uint32_t(top);
  return (x + (x >> 7) + (x >> 13) + (x >> 23) - (y << 2) - (y << 5) - (y >> 11)) & 511u;
}

std::size_t TGLTerrainRenderer::TileTableCount() const {
  std::size_t n = 0;
  for (const auto& b : buckets_) n += b.size();
  return n;
}

void TGLTerrainRenderer::SetHeightDataSource(THeightDataSource* hds) {
  if (hds == hds_) return;
  if (hds_) {
    // The notification comes off first, and the tiles go back while hds_ still names the old
    // source, because releaseTile returns them through it.
    hds_->RemoveFreeNotification(hdsNote_);
    releaseAllTiles();
    hds_->Clear();
  }
  hds_ = hds;
  if (hds_) hdsNote_ = hds_->AddFreeNotification([this](THeightDataSource*) {
    // The source is going: forget its tiles without handing them back.
    for (auto& b : buckets_) {
      for (THeightData* t : b) {
        // Without this the tile would still call TileDestroyed when the source frees it.
        t->OnDestroy = nullptr;
        t->FreeObjectTag();
      }
      b.clear();
    }
    hds_ = nullptr;
  });
  StructureChanged();
}

void TGLTerrainRenderer::SetTileSize(int v) {
  if (v == tileSize_) return;
  // The size becomes the next power of two from 8 up: 5 gives 8 and 17 gives 32. Held tiles were
  // requested with the old size, so a change lets them go.
  int p = 8;
  while (p < v) p <<= 1;
  if (p == tileSize_) return;
  tileSize_ = p;
  invTileSize_ = 1.f / float(p);
  releaseAllTiles();
  StructureChanged();
}

void TGLTerrainRenderer::SetTilesPerTexture(float v) {
  if (v == tilesPerTexture_) return;
  tilesPerTexture_ = v;
  StructureChanged();
}

void TGLTerrainRenderer::SetMaterialLibrary(TGLMaterialLibrary* lib) {
  if (lib == matLib_) return;
  matLib_ = lib;
  StructureChanged();
}

void TGLTerrainRenderer::SetQualityStyle(TTerrainHighResStyle s) {
  if (s == qualityStyle_) return;
  qualityStyle_ = s;
  StructureChanged();
}

void TGLTerrainRenderer::SetCLODPrecision(int v) {
  if (v < 1) v = 1;
  if (v == clodPrecision_) return;
  clodPrecision_ = v;
  // Patches go; the tiles stay with the source and are asked for again next frame.
  for (auto& b : buckets_) {
    for (THeightData* t : b) {
      // Error trees are computed when a patch is made, so a new precision needs new patches. The
      // bucket can be walked directly because TileDestroyed, which erases from it, is not called
      // here.
      t->FreeObjectTag();
      t->OnDestroy = nullptr;
      if (hds_) hds_->Release(t);
    }
    b.clear();
  }
}

void TGLTerrainRenderer::SetOcclusionFrameSkip(int v) {
  if (v < 0) v = 0;
  if (v == occlusionSkip_) return;
  occlusionSkip_ = v;
  for (auto& b : buckets_)
    for (THeightData* t : b)
      if (auto* p = dynamic_cast<TGLROAMPatch*>(t->ObjectTag())) p->SetOcclusionSkip(v);
  StructureChanged();
}

// Gives the left or top edge of the tile that holds v. With size 16, v = 20 gives 1.25 - 0.5 =
// 0.75, rounded to 1, so 16. A value exactly on an edge lands on a half and goes to the even side;
// DoRender's grid passes tile centres, which avoid this.
int TGLTerrainRenderer::tileOf(float v) const { return nearest(v * invTileSize_ - 0.5) * tileSize_; }

THeightData* TGLTerrainRenderer::findOrRequestTile(int left, int top, bool mayAsk) {
  auto& bucket = buckets_[TileBucket(left, top)];
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
    if ((*it)->XLeft() == left && (*it)->YTop() == top) return *it;
  if (!mayAsk || !hds_) return nullptr;
  // One sample more than the tile spacing, so neighbouring tiles both hold the samples of their
  // shared edge.
  THeightData* t = hds_->GetData(left, top, tileSize_ + 1, THeightDataType::hdtSmallInt);
  t->RegisterUse();
  t->OnDestroy = [this](THeightData* d) { TileDestroyed(d); };
  if (t->DataState != THeightDataState::hdsNone) t->SetDataType(THeightDataType::hdtSmallInt);
  bucket.push_back(t);
  return t;
}

void TGLTerrainRenderer::TileDestroyed(THeightData* tile) {
  tile->FreeObjectTag();
  auto& bucket = buckets_[TileBucket(tile->XLeft(), tile->YTop())];
  std::erase(bucket, tile);
}

void TGLTerrainRenderer::releaseTile(THeightData* tile) {
  TileDestroyed(tile);
  // TileDestroyed has already run, so the hook is cut before Release in case that destroys the
  // tile and would run it again.
  tile->OnDestroy = nullptr;
  if (hds_) hds_->Release(tile);
}

void TGLTerrainRenderer::releaseAllTiles() {
  for (auto& b : buckets_) {
    // Copied because releaseTile erases from the bucket through TileDestroyed, which would
    // invalidate a walk over it.
    const auto tiles = b;
    for (THeightData* t : tiles) releaseTile(t);
    b.clear();
  }
}

void TGLTerrainRenderer::DestroyHandles() {
  TGLROAMPatch::DeleteOrphanedHandles();
  releaseAllTiles();
  if (hds_) hds_->Clear();
  TGLSceneObject::DestroyHandles();
}

// A clipped tile that is already held is kept, but a missing one is not requested.
void TGLTerrainRenderer::markTileUsedAt(const TVector3f& p) {
  if (THeightData* t = findOrRequestTile(tileOf(p.x), tileOf(p.y), false)) t->Used = true;
}

// Gets the tile at centre p and its patch, which is made on first use and stays with the tile for
// later frames. Null means nothing to draw yet; a tile still without data is marked Used and
// listed before that test, so it is kept and tried again next frame.
TGLROAMPatch* TGLTerrainRenderer::preparePatch(const TVector3f& p, const TVector3f& observer,
                                               std::vector<THeightData*>* tileList, float t) {
  const int left = tileOf(p.x), top = tileOf(p.y);
  THeightData* tile = findOrRequestTile(left, top, true);
  if (!tile) return nullptr;
  if (tileList) tileList->push_back(tile);
  tile->Used = true;
  if (tile->DataState == THeightDataState::hdsNone) return nullptr;
  auto* patch = dynamic_cast<TGLROAMPatch*>(tile->ObjectTag());
  if (!patch) {
    auto made = std::make_unique<TGLROAMPatch>();
    patch = made.get();
    patch->SetContourInterval(ContourInterval);
    patch->SetContourRed(contourRGB_[0]);
    patch->SetContourGreen(contourRGB_[1]);
    patch->SetContourBlue(contourRGB_[2]);
    patch->SetContourWidth(contourWidth_);
    patch->AttachTile(tile);
    patch->VertexOffset = p;
    patch->SetOcclusionSkip(occlusionSkip_);
    switch (tile->TextureCoordinatesMode) {
      case TTexCoordsMode::tcmWorld:
        // World mode carries the texture on from tile to tile: at t = 1/16, a tile with left 32
        // and top 16 gets the offsets 2 and 0.
        patch->TextureScale = {t, -t, t};
        patch->TextureOffset = {float(left) * t, 1.f - float(top) * t, 0};
        break;
      case TTexCoordsMode::tcmLocal:
        patch->TextureScale = {t * tile->TextureCoordinatesScale[0], -t * tile->TextureCoordinatesScale[1], t};
        patch->TextureOffset = {tile->TextureCoordinatesOffset[0], 1.f + tile->TextureCoordinatesOffset[1], 0};
        break;
    }
    patch->ComputeErrorTrees(clodPrecision_);
    tile->SetObjectTag(std::move(made));
  }
  patch->ObserverPosition = observer - p;
  return patch;
}

void TGLTerrainRenderer::switchMaterial(const std::string& name, TRenderContextInfo& rci) {
  if (!matLib_ || name == currentMaterial_) return;
  // Triangles waiting in the batch belong to the old material and must be drawn before it is taken
  // off.
  TGLROAMPatch::FlushBatch(buffers_);
  if (currentMaterial_.empty()) {
    if (ownMaterialOn_) while (Material.UnApply(rci)) {}
    ownMaterialOn_ = false;
  } else {
    while (matLib_->UnApplyMaterial(rci)) {}
  }
  if (name.empty()) {
    Material.Apply(rci);
    ownMaterialOn_ = true;
  } else if (!matLib_->ApplyMaterial(name, rci)) {
    // No such material: the object's own stays in force.
    Material.Apply(rci);
    ownMaterialOn_ = true;
    // An empty name stands for the object's own material, so the next switch takes the right
    // UnApply branch. A later patch with the failed name tries the library again.
    currentMaterial_.clear();
    return;
  }
  currentMaterial_ = name;
}

void TGLTerrainRenderer::mapTexCoordUnits(bool on) {
  const TGLApi& api = GLApi();
  const int units = api.Multitexture && api.MaxTextureUnits >= 2 ? 2 : 1;
  // Counting down leaves unit 0 as the active client unit.
  for (int u = units - 1; u >= 0; --u) {
    if (api.Multitexture) api.ClientActiveTexture(GL_TEXTURE0 + u);
    if (on) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

void TGLTerrainRenderer::DoRender(TRenderContextInfo& rci) {
  if (!hds_ || rci.DesignTime || rci.DrawState != TDrawState::dsRendering) return;
  const float T = float(tileSize_);
  const TVector3f sc = Scale();
  // 1. observer and eye in the local frame
  const TMatrix4f inv = InvAbsoluteMatrix();
  const TVector3f observer = inv.TransformPoint(rci.CameraPosition);
  const TVector3f dirLocal = inv.TransformVector(rci.CameraDirection);
  const float eyeX = float(tileOf(observer.x)) + T / 2, eyeY = float(tileOf(observer.y)) + T / 2;
  // 2.-5. reach, texture factor, near distance
  const float groundRadius = std::sqrt(std::pow(T / 2 * sc.x, 2.f) + std::pow(T / 2 * sc.y, 2.f));
  // Radius of a sphere round a tile, for clipping and the near distance. With size 16 and scale 1,
  // the ground part sqrt(128) and the height 256 give about 256.25.
  const float tileRadius = std::sqrt(groundRadius * groundRadius + std::pow(256 * sc.z, 2.f));
  float f = (rci.FarClippingDistance + groundRadius) / sc.x;
  // The reach is a whole number of tiles, so grid points stay on tile centres. A far distance of
  // 1000 with the same numbers gives 1011.3 / 16 + 1 = 64.2, so 64 tiles or 1024 units.
  f = float(nearest(f / T + 1)) * T;
  const float texFactor = 1.f / (T * tilesPerTexture_);
  // With -1 the distance test in the walk fails for each patch, so none is near; the caps below
  // leave -1 unchanged.
  float quality = QualityDistance > 0 ? QualityDistance + tileRadius / 2 : -1.f;
  if (camRes_ == 2) quality = std::min(quality, 400.f);
  else if (camRes_ == 3) quality = std::min(quality, 200.f);
  lastQualityDistance_ = quality;
  // 6. pool and buffers
  TGLROAMPatch::DeleteOrphanedHandles();
  TGLROAMPatch::SetTrianglePoolCapacity(MaxCLODTriangles);
  const std::size_t vcap = std::max<std::size_t>(2 * std::size_t(std::max(MaxCLODTriangles, 0)),
                                                 2 * std::size_t(tileSize_ + 1) * std::size_t(tileSize_ + 1));
  buffers_.Clear();
  buffers_.Vertices.reserve(vcap);
  buffers_.TexPoints.reserve(vcap);
  // 7. arrays and the local frame's scaling
  currentMaterial_.clear();
  Material.Apply(rci);
  ownMaterialOn_ = true;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glPushMatrix();
  glScalef(1, 1, 1.f / 128.f);
  // Patches are offset by their tile's centre, so half a tile is taken off to bring their origin
  // to its left and top edge.
  glTranslatef(-T / 2, -T / 2, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  mapTexCoordUnits(true);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  PointROAMArrays(buffers_);
  // 8. bounds
  float lowX = eyeX - f, highX = eyeX + f, lowY = eyeY - f, highY = eyeY + f;
  if (OnGetTerrainBounds) {
    float l = lowX, t = highY, r = highX, b = lowY;
    OnGetTerrainBounds(l, t, r, b);
    // The handler can narrow the grid but not widen it, and its values are snapped to tile
    // centres. With size 16, l = 20 becomes 24 and r = 100 becomes 88.
    const float l2 = float(tileOf(l)) + T / 2, t2 = float(tileOf(t)) - T / 2;
    const float r2 = float(tileOf(r)) - T / 2, b2 = float(tileOf(b)) + T / 2;
    highX = std::min(highX, r2);
    highY = std::min(highY, t2);
    lowX = std::max(lowX, l2);
    lowY = std::max(lowY, b2);
  }
  // 9.-10. grid
  int nbX = nearest((highX - lowX) / T), nbY = nearest((highY - lowY) / T);
  trianglesDrawn_ = 0;
  lastVisited_.clear();
  std::vector<TGLROAMPatch*> clod;
  if (nbX >= 0 && nbY >= 0) {
    try {
      clod.reserve(std::size_t(nbX + 1) * std::size_t(nbY + 1));
    } catch (const std::exception&) {
      clod.reserve(65025);
      nbX = nbY = 254;
    }
  }
  std::vector<TGLROAMPatch*> prevRow, curRow;
  std::vector<TGLROAMPatch*> patchList;
  std::vector<THeightData*> tileList;
  std::vector<TGLROAMPatch*>* patchOut = OnPatchPostRender ? &patchList : nullptr;
  std::vector<THeightData*>* tileOut = OnHeightDataPostRender ? &tileList : nullptr;
  // 11. used marks
  for (auto& b : buckets_)
    for (THeightData* t : b) t->Used = false;
  // 12. front to back
  const float colStep = dirLocal.x >= 0 ? T : -T, rowStep = dirLocal.y >= 0 ? T : -T;
  const float startX = colStep > 0 ? lowX : highX, startY = rowStep > 0 ? lowY : highY;
  const TMatrix4f absM = AbsoluteMatrix();
  // 13. every row and every column from the lowest to the highest centre
  for (int row = 0; row <= nbY; ++row) {
    TGLROAMPatch* prev = nullptr;
    curRow.assign(std::size_t(nbX + 1), nullptr);
    for (int col = 0; col <= nbX; ++col) {
      const TVector3f p{startX + col * colStep, startY + row * rowStep, 0};
      lastVisited_.push_back(p);
      const TVector3f absP = absM.TransformPoint(p);
      if (rci.IsVolumeClipped(absP, tileRadius)) {
        markTileUsedAt(p);
        // A gap must break the chain, or the next patch would be linked to one that is not beside
        // it.
        prev = nullptr;
        continue;
      }
      TGLROAMPatch* patch = preparePatch(p, observer, tileOut, texFactor);
      if (!patch) {
        prev = nullptr;
        continue;
      }
      patch->Near = Length(absP - rci.CameraPosition) < quality;
      if (!patch->Near) patch->ResetTriangleRoots();
      if (prev) {
        if (colStep > 0) TGLROAMPatch::LinkWestNeighbour(patch, prev);
        else TGLROAMPatch::LinkWestNeighbour(prev, patch);
      }
      if (!prevRow.empty() && prevRow[std::size_t(col)]) {
        if (rowStep > 0) TGLROAMPatch::LinkNorthNeighbour(patch, prevRow[std::size_t(col)]);
        else TGLROAMPatch::LinkNorthNeighbour(prevRow[std::size_t(col)], patch);
      }
      if (patch->Near) {
        switchMaterial(patch->Tile()->MaterialName, rci);
        patch->DrawFullDetail(buffers_, qualityStyle_ == TTerrainHighResStyle::hrsTesselated);
        trianglesDrawn_ += patch->TriangleCount;
        PointROAMArrays(buffers_);
      } else {
        // Far patches wait until the whole grid is linked, since a ROAM split can carry over into
        // a neighbour.
        clod.push_back(patch);
      }
      prev = patch;
      curRow[std::size_t(col)] = patch;
      if (patchOut) patchOut->push_back(patch);
    }
    prevRow.swap(curRow);
  }
  // 14.-16. tessellate ahead of drawing, in batches
  const std::size_t threshold = std::max<std::size_t>(buffers_.Indices.capacity(), 6 * std::size_t(tileSize_) * tileSize_ + 15000) / 8;
  // Drawing trails tessellation by slightly more than a row: a reach of 1024 at size 16 gives 128
  // + 2 = 130, against at most 129 columns. The neighbour in the next row has had its turn, with
  // any splits it forces, before a patch enters the batch.
  const int d = nearest(2 * f / T) + 2;
  const int count = int(clod.size());
  double tessSeconds = 0;
  TGLROAMPatch::MeshSeconds = 0;
  for (int n = 0; n < count + d; ++n) {
    if (n < count) {
      TGLROAMPatch* p = clod[std::size_t(n)];
      // A patch that failed its last occlusion test is not tessellated while its counter is 1 or
      // more, unless the setting is always; it is still drawn below.
      if (p->LastTestPassed || p->OcclusionCounter < 1 ||
          OcclusionTesselate == TTerrainOcclusionTesselate::totTesselateAlways) {
        const auto t0 = std::chrono::steady_clock::now();
        p->BuildTessellation();
        tessSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
    }
    if (n >= d) {
      TGLROAMPatch* p = clod[std::size_t(n - d)];
      switchMaterial(p->Tile()->MaterialName, rci);
      p->DrawIntoBatch(buffers_, threshold);
      trianglesDrawn_ += p->TriangleCount;
    }
  }
  // The rest of the batch must go out while its material is still applied.
  TGLROAMPatch::FlushBatch(buffers_);
  lastTessMs_ = (tessSeconds + TGLROAMPatch::MeshSeconds) * 1000.0;
  // 17.-18.
  mapTexCoordUnits(false);
  glDisableClientState(GL_VERTEX_ARRAY);
  switchMaterial(std::string(), rci);
  if (ownMaterialOn_) while (Material.UnApply(rci)) {}
  ownMaterialOn_ = false;
  if (OnPatchPostRender) OnPatchPostRender(rci, patchList);
  if (OnHeightDataPostRender) OnHeightDataPostRender(rci, tileList);
  // 19. tiles this frame neither drew nor found clipped go back to the source
  glPopMatrix();
  glPopClientAttrib();
  if (GLApi().Multitexture) GLApi().ClientActiveTexture(GL_TEXTURE0);
  // Gathered first, as releaseTile erases from the buckets being walked.
  std::vector<THeightData*> unused;
  for (auto& b : buckets_)
    for (THeightData* t : b)
      if (!t->Used) unused.push_back(t);
  for (THeightData* t : unused) releaseTile(t);
  if (hds_) hds_->CleanUp();
}

float TGLTerrainRenderer::TerrainHeightAt(const TVector3f& absPoint) {
  if (!hds_) return 0.f;
  const TVector3f l = AbsoluteToLocal(absPoint);
  return hds_->InterpolatedHeight(l.x, l.y, tileSize_ + 1) * Scale().z / 128.f;
}

// Marches along the ray in steps of x scale plus y scale. From above the bed it advances while
// over the terrain and, once under it, halves the step and moves back. Over a flat bed at 0 with
// both scales 1, a ray straight down from 9 probes heights 7, 5, 3, 1 and -1, then goes back by 1
// and hits at 0. After 1025 probes it gives up.
bool TGLTerrainRenderer::RayCastIntersect(const TVector3f& start, const TVector3f& vector, TVector3f* hit,
                                          TVector3f* normal) {
  if (!hds_) return false;
  float s = Scale().x + Scale().y, a = s;
  const TVector3f d = Normalized(vector);
  const TVector3f up = Normalized(LocalToAbsoluteVector({0, 0, 1}));
  const bool above = TerrainHeightAt(start) - Dot(start, up) < 0;
  const float limit = 256 * Scale().z;
  const bool rising = Dot(d, up) >= 0;
  // Moves a point along up onto the terrain, so the reported hit is not merely within the 0.1
  // tolerance.
  const auto onSurface = [&](TVector3f p) { return p + up * (TerrainHeightAt(p) - Dot(p, up)); };
  for (int probe = 0; probe < 1025; ++probe) {
    const TVector3f p = start + d * a;
    const float h = TerrainHeightAt(p), e = Dot(p, up);
    if (std::abs(h - e) < 0.1f) {
      const TVector3f q = onSurface(p);
      if (hit) *hit = q;
      if (normal) {
        const TVector3f p2 = onSurface(q + Normalized(LocalToAbsoluteVector({1, 0, 0})) * 0.1f);
        const TVector3f p3 = onSurface(q + Normalized(LocalToAbsoluteVector({0, 1, 0})) * 0.1f);
        *normal = Normalized(Cross(q - p2, p3 - q));
      }
      return true;
    }
    if (above) {
      if (h < e) a += s;
      if (h - e > 0) {
        s /= 2;
        a -= s;
      }
    } else if (h > e) {
      a += s;
    }
    if ((rising && h > limit) || (!rising && h < -limit)) return false;
  }
  return false;
}
