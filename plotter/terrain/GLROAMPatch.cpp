/*
 * Turns a square tile of heights into triangles and draws them with OpenGL, with contour lines on
 * top. AttachTile and then ComputeErrorTrees prepare a tile. For a batched frame,
 * ResetTriangleRoots comes first, then linking to the neighbours, BuildTessellation and
 * DrawIntoBatch, and FlushBatch draws what has gathered. DrawFullDetail instead compiles one patch
 * into a display list and replays it. The patches share the node pool, the water level, the
 * last-set contour values and the queues of GL names awaiting deletion.
 */
#include "plotter/terrain/GLROAMPatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

int TGLROAMPatch::nextId_ = 0;
double TGLROAMPatch::MeshSeconds = 0;
double TGLROAMPatch::waterLevel_ = 0;
double TGLROAMPatch::lastInterval_ = 0;
double TGLROAMPatch::lastWidth_ = 1;
float TGLROAMPatch::lastRGB_[3] = {0, 0, 0};

namespace {
// Rounds by the current floating-point mode; in the default mode halves go to the even neighbour,
// so 2.5 gives 2.
int nearest(double v) { return int(std::nearbyint(v)); }

// Nodes live in chunks that never move, so a pool that grows during a split keeps every node
// already handed out where it is.
class TNodePool {
public:
  // Starts handing out nodes from the beginning again, so node pointers from before the call must
  // not be used: the same capacity reuses their memory and another capacity frees it. At least 2
  // nodes are kept, enough for the two roots of one patch.
  void SetCapacity(int n) {
    used_ = 0;
    chunk_ = 0;
    inChunk_ = 0;
    if (n < 2) n = 2;
    if (n == capacity_) return;
    chunks_.clear();
    sizes_.clear();
    addChunk(n);
    capacity_ = n;
  }
  int Capacity() const { return capacity_; }
  int Used() const { return used_; }
  // Adds a chunk when fewer than the wanted nodes are left. With 100 nodes, 99 used and 2 wanted,
  // it adds max(50, 2) = 50. The one node left in the old chunk is still handed out first.
  void Reserve(int free) {
    if (capacity_ - used_ < free) {
      const int more = std::max(capacity_ / 2, free);
      addChunk(more);
      capacity_ += more;
    }
  }
  TROAMTriangleNode* New() {
    Reserve(1);
    // Moves on to the next chunk with room. Reserve has made sure there is one, because the chunk
    // sizes add up to the capacity.
    while (inChunk_ >= sizes_[chunk_]) {
      ++chunk_;
      inChunk_ = 0;
    }
    TROAMTriangleNode* n = &chunks_[chunk_][inChunk_++];
    ++used_;
    *n = TROAMTriangleNode{};
    return n;
  }

private:
  void addChunk(int n) {
    chunks_.push_back(std::make_unique<TROAMTriangleNode[]>(std::size_t(n)));
    sizes_.push_back(n);
  }
  std::vector<std::unique_ptr<TROAMTriangleNode[]>> chunks_;
  std::vector<int> sizes_;
  int capacity_ = 0, used_ = 0, chunk_ = 0, inChunk_ = 0;
};

TNodePool& pool() {
  static TNodePool p;
  return p;
}

// GL names of patches freed while their context was not current, with that context; deleted
// at the next draw in it, dropped when drawing goes on in another (theirs is gone).
std::vector<std::pair<const void*, GLuint>> pendingLists, pendingQueries;

// Contour points of one draw, kept to save an allocation per draw.
std::vector<TVector3f>& contourPoints() {
  // One vector serves all callers and is emptied on each call, so a reference from an earlier call
  // loses its points.
  static std::vector<TVector3f> pts;
  pts.clear();
  return pts;
}
}  // namespace

void TGLROAMPatch::DeleteOrphanedHandles() {
  const void* now = GLCurrentContext();
  // Without a current context nothing can be deleted, so the queues are kept for a later call.
  if (!now) return;
  for (const auto& [ctx, l] : pendingLists)
    if (ctx == now) glDeleteLists(l, 1);
  for (const auto& [ctx, q] : pendingQueries)
    if (ctx == now && GLApi().DeleteQueries) GLApi().DeleteQueries(1, &q);
  pendingLists.clear();
  pendingQueries.clear();
}

void PointROAMArrays(TROAMBuffers& b) {
  glVertexPointer(3, GL_FLOAT, 0, b.Vertices.data());
  const TGLApi& api = GLApi();
  if (api.Multitexture && api.MaxTextureUnits >= 2) {
    api.ClientActiveTexture(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, 0, b.TexPoints.data());
    // Unit 0 has to be the active client unit again, or the pointer set below would go to unit 1 a
    // second time.
    api.ClientActiveTexture(GL_TEXTURE0);
  }
  glTexCoordPointer(2, GL_FLOAT, 0, b.TexPoints.data());
}

void TGLROAMPatch::SetTrianglePoolCapacity(int n) { pool().SetCapacity(n); }
int TGLROAMPatch::TrianglePoolCapacity() { return pool().Capacity(); }
int TGLROAMPatch::TrianglePoolUsed() { return pool().Used(); }

// Also resets the shared contour values. After a patch is created, FlushBatch draws no contours
// until SetContourInterval is called on some patch.
TGLROAMPatch::TGLROAMPatch() : id_(nextId_++) {
  lastInterval_ = 0;
  lastWidth_ = 1;
  lastRGB_[0] = lastRGB_[1] = lastRGB_[2] = 0;
}

// GL names can only be deleted in the context that made them. With another context current, or
// none, they are queued for DeleteOrphanedHandles.
TGLROAMPatch::~TGLROAMPatch() {
  if (displayList_) {
    if (GLCurrentContext() == context_) glDeleteLists(displayList_, 1);
    else pendingLists.emplace_back(context_, displayList_);
  }
  if (query_) {
    if (GLCurrentContext() == context_ && GLApi().DeleteQueries) GLApi().DeleteQueries(1, &query_);
    else pendingQueries.emplace_back(context_, query_);
  }
}

// Keeps pointers into the tile, so the tile must outlive their use here. A tile of 33 samples a
// side gives a patch size of 32 cells. The size should be a power of two, because the halving of
// triangles needs each base midpoint to fall on a sample.
void TGLROAMPatch::AttachTile(THeightData* tile) {
  tile_ = tile;
  patchSize_ = tile->Size() - 1;
  raster_ = tile->SmallIntRaster();
}

// A change drops the query, so the next DrawIntoBatch makes a new one and restarts the counter.
// Zero, or a negative value, turns the occlusion test off.
void TGLROAMPatch::SetOcclusionSkip(int n) {
  if (n < 0) n = 0;
  if (n == occlusionSkip_) return;
  occlusionSkip_ = n;
  if (query_) {
    if (GLCurrentContext() == context_ && GLApi().DeleteQueries) GLApi().DeleteQueries(1, &query_);
    else pendingQueries.emplace_back(context_, query_);
  }
  query_ = 0;
  queryIssued_ = false;
}

// The contour setters write the patch's own value and the shared one. DrawFullDetail uses the
// patch's own, while FlushBatch uses the shared one, because a batch can hold several patches.
void TGLROAMPatch::SetContourInterval(double v) { contourInterval_ = lastInterval_ = v; }
void TGLROAMPatch::SetContourRed(float v) { contourRGB_[0] = lastRGB_[0] = v; }
void TGLROAMPatch::SetContourGreen(float v) { contourRGB_[1] = lastRGB_[1] = v; }
void TGLROAMPatch::SetContourBlue(float v) { contourRGB_[2] = lastRGB_[2] = v; }
void TGLROAMPatch::SetContourWidth(int w) {
  contourWidth_ = w;
  lastWidth_ = w;
}

// Joins the two roots that meet on the border x = 0, so that a split on one side can force the
// matching split on the other. Near must be set and the roots made beforehand: a Near patch is not
// joined, as BuildTessellation splits such borders down to every sample on both sides.
// ResetTriangleRoots clears the links again.
void TGLROAMPatch::LinkWestNeighbour(TGLROAMPatch* patch, TGLROAMPatch* west) {
  if (!patch->Near && !west->Near && patch->tl_ && west->br_) {
    patch->tl_->Left = west->br_;
    west->br_->Left = patch->tl_;
  }
  patch->West = west;
  west->East = patch;
}

// The same for the border y = 0, which is the right leg of this patch's first root and of the
// northern patch's second.
void TGLROAMPatch::LinkNorthNeighbour(TGLROAMPatch* patch, TGLROAMPatch* north) {
  if (!patch->Near && !north->Near && patch->tl_ && north->br_) {
    patch->tl_->Right = north->br_;
    north->br_->Right = patch->tl_;
  }
  patch->North = north;
  north->South = patch;
}

// ---- error trees ----

uint32_t TGLROAMPatch::errorOf(int lx, int ly, int rx, int ry, int ax, int ay, int n, std::vector<uint32_t>& errors) const {
  const int hx = (lx + rx) >> 1, hy = (ly + ry) >> 1;
  const int lz = raster_[ly][lx] * 256, rz = raster_[ry][rx] * 256, hz = raster_[hy][hx] * 256;
  const float inv = invPrecision_;
  uint32_t e = uint32_t(nearest(double(float(std::abs((lz + rz) / 2 - hz)) * inv)));
  if (2 * n < maxDepth_) {
    e = std::max({e, errorOf(ax, ay, lx, ly, hx, hy, 2 * n, errors), errorOf(rx, ry, ax, ay, hx, hy, 2 * n + 1, errors)});
  }
  errors[std::size_t(n)] = e;
  return e;
}

// Scales the error by a power of two that halves every second level down, as triangle edges do.
// For k = -4 the error is divided by 4, for -5 also by 4, for -6 by 8. The highest index with an
// error left is noted for trimming.
void TGLROAMPatch::weight(std::vector<uint32_t>& errors, int n, int k, int& highest) const {
  uint32_t& v = errors[std::size_t(n)];
  if (k >= 0) v <<= unsigned(k) >> 1;
  else v >>= unsigned(-k) >> 1;
  if (v > 0 && n > highest) highest = n;
  if (2 * n < maxDepth_) {
    weight(errors, 2 * n, k - 1, highest);
    weight(errors, 2 * n + 1, k - 1, highest);
  }
}

void TGLROAMPatch::ComputeErrorTrees(int precision) {
  const int s = patchSize_;
  invPrecision_ = 1.f / float(precision);
  int m = 1, k = -9;
  // Finds the smallest power of four that reaches s * s. For s = 32 this takes five steps: m =
  // 1024 and k = -4. Node indices then run from 1 to 1023, with the children of n at 2n and 2n +
  // 1.
  while (m < s * s) {
    m *= 4;
    ++k;
  }
  maxDepth_ = std::max(m, 4);
  rootK_ = k;
  for (int root = 0; root < 2; ++root) {
    std::vector<uint32_t>& errors = root == 0 ? tlErrors_ : brErrors_;
    errors.assign(std::size_t(maxDepth_), 0);
    if (root == 0) errorOf(0, s, s, 0, 0, 0, 1, errors);
    else errorOf(s, 0, 0, s, s, s, 1, errors);
    int highest = 1;
    weight(errors, 1, k, highest);
    // Cuts off the tail of zero errors, which refine treats as nothing to split. Entry 1 stays
    // even for a flat tile.
    errors.resize(std::size_t(highest) + 1);
  }
}

// ---- tessellation ----

void TGLROAMPatch::SplitTriangle(TROAMTriangleNode* node) {
  if (node->LeftChild) return;
  // The triangle across the base is a larger one. Splitting it first puts one of its children, of
  // matching size, at this node's base.
  if (node->Base && node->Base->Base != node) SplitTriangle(node->Base);
  pool().Reserve(2);
  TROAMTriangleNode* l = pool().New();
  TROAMTriangleNode* r = pool().New();
  node->LeftChild = l;
  node->RightChild = r;
  r->Base = node->Right;
  r->Right = l;
  l->Base = node->Left;
  l->Left = r;
  // The outer neighbours pointed at this node; they now point at the child that has the shared leg
  // as its base.
  if (TROAMTriangleNode* n = node->Left) {
    if (n->Base == node) n->Base = l;
    else if (n->Left == node) n->Left = l;
    else if (n->Right == node) n->Right = l;
  }
  if (TROAMTriangleNode* n = node->Right) {
    if (n->Base == node) n->Base = r;
    else if (n->Left == node) n->Left = r;
    else if (n->Right == node) n->Right = r;
  }
  if (TROAMTriangleNode* b = node->Base) {
    // If the partner is already split, the four children are joined across the midpoint. Otherwise
    // the partner is split now, and its own run comes here, finds this node split and makes the
    // joins.
    if (b->LeftChild) {
      b->LeftChild->Right = r;
      r->Left = b->LeftChild;
      b->RightChild->Left = l;
      l->Right = b->RightChild;
    } else {
      SplitTriangle(b);
    }
  } else {
    l->Right = nullptr;
    r->Left = nullptr;
  }
}

// Two triangles sharing the tile's diagonal as their base. The old links to other patches go too,
// so linking has to follow this call and precede BuildTessellation.
void TGLROAMPatch::ResetTriangleRoots() {
  tl_ = pool().New();
  br_ = pool().New();
  tl_->Base = br_;
  br_->Base = tl_;
  North = South = West = East = nullptr;
}

// After the split, the left leg is the base of the left child, so the work goes on along that base
// down to single samples.
void TGLROAMPatch::splitAlongLeftLeg(TROAMTriangleNode* node, int n) {
  SplitTriangle(node);
  if (2 * n < maxDepth_) splitAlongBase(node->LeftChild, 2 * n);
}

void TGLROAMPatch::splitAlongRightLeg(TROAMTriangleNode* node, int n) {
  SplitTriangle(node);
  if (2 * n < maxDepth_) splitAlongBase(node->RightChild, 2 * n);
}

// Each half of the base becomes a leg of one child. Both calls pass 2 * n because the index only
// measures depth here.
void TGLROAMPatch::splitAlongBase(TROAMTriangleNode* node, int n) {
  SplitTriangle(node);
  if (2 * n < maxDepth_) {
    splitAlongRightLeg(node->LeftChild, 2 * n);
    splitAlongLeftLeg(node->RightChild, 2 * n);
  }
}

// Tolerated error at a corner, growing with the distance from the observer, whose position must be
// in the tile's own sample units. An observer at (30, 40, 0) gives corner (0, 0) v = 2500, so 50 +
// 25 = 75. A height of 160 would add (160 / 16)^2 = 100 to v. Near patches use a fixed value: 16
// for a size of 32.
int TGLROAMPatch::CornerThreshold(int x, int y) const {
  const double s = patchSize_;
  double v;
  if (Near) {
    v = 0.2 * s * s;
  } else {
    const int ox = nearest(ObserverPosition.x), oy = nearest(ObserverPosition.y);
    const double dz = ObserverPosition.z > 0 ? double(nearest(std::pow(ObserverPosition.z * 0.0625, 2))) : 0.0;
    v = double(x - ox) * (x - ox) + double(y - oy) * (y - oy) + dz;
  }
  return nearest(std::sqrt(v) + 0.01 * v);
}

void TGLROAMPatch::refine(TROAMTriangleNode* node, int n, int tLeft, int tRight, int tApex,
                          const std::vector<uint32_t>& errors) {
  // Indices past the trimmed array have no error left: nothing to split there.
  if (std::size_t(n) >= errors.size()) return;
  // The mean of the two base ends stands for the threshold at the midpoint, which becomes the
  // children's apex. Thresholds 75 and 50 give 62, so an error of 63 splits and 62 does not.
  const unsigned m = (unsigned(tLeft) + unsigned(tRight)) >> 1;
  if (errors[std::size_t(n)] > m) {
    SplitTriangle(node);
    if (std::size_t(2 * n) < errors.size()) {
      refine(node->LeftChild, 2 * n, tApex, tLeft, int(m), errors);
      refine(node->RightChild, 2 * n + 1, tRight, tApex, int(m), errors);
    }
  }
}

void TGLROAMPatch::BuildTessellation() {
  const int s = patchSize_;
  // Near patches split all four borders down to every sample, and other patches do so on the
  // borders facing a Near one. The two sides then share the same border points although their
  // nodes are not linked.
  if (Near) {
    splitAlongRightLeg(tl_, 1);
    splitAlongRightLeg(br_, 1);
    splitAlongLeftLeg(br_, 1);
    splitAlongLeftLeg(tl_, 1);
  } else {
    if (North && North->Near) splitAlongRightLeg(tl_, 1);
    if (South && South->Near) splitAlongRightLeg(br_, 1);
    if (East && East->Near) splitAlongLeftLeg(br_, 1);
    if (West && West->Near) splitAlongLeftLeg(tl_, 1);
  }
  refine(tl_, 1, CornerThreshold(0, s), CornerThreshold(s, 0), CornerThreshold(0, 0), tlErrors_);
  refine(br_, 1, CornerThreshold(s, 0), CornerThreshold(0, s), CornerThreshold(s, s), brErrors_);
}

// ---- emitting ----

uint32_t TGLROAMPatch::addVertex(TROAMBuffers& b, int x, int y) {
  b.Vertices.push_back({float(x), float(y), float(raster_[y][x])});
  b.TexPoints.push_back({float(x), float(y)});
  return uint32_t(b.Vertices.size() - 1);
}

// Walks the split tree, passing corners in the order errorOf uses, so the children meet at the
// base midpoint. Triangles on both sides of a base each add their own copy of that midpoint.
void TGLROAMPatch::emitNode(TROAMTriangleNode* node, uint32_t li, int lx, int ly, uint32_t ri, int rx, int ry, uint32_t ai,
                        int ax, int ay, TROAMBuffers& b) {
  if (node->LeftChild) {
    const int hx = (lx + rx) >> 1, hy = (ly + ry) >> 1;
    const uint32_t hi = addVertex(b, hx, hy);
    emitNode(node->LeftChild, ai, ax, ay, li, lx, ly, hi, hx, hy, b);
    emitNode(node->RightChild, ri, rx, ry, ai, ax, ay, hi, hx, hy, b);
  } else {
    b.Indices.push_back(li);
    b.Indices.push_back(ai);
    b.Indices.push_back(ri);
  }
}

void TGLROAMPatch::EmitRoamMesh(TROAMBuffers& b) {
  const int s = patchSize_;
  // A patch gives at most 2 s^2 triangles; room for them is made before writing.
  b.Indices.reserve(b.Indices.size() + 6 * std::size_t(s) * s + 15000);
  const uint32_t c00 = addVertex(b, 0, 0), cs0 = addVertex(b, s, 0), c0s = addVertex(b, 0, s), css = addVertex(b, s, s);
  emitNode(tl_, c0s, 0, s, cs0, s, 0, c00, 0, 0, b);
  emitNode(br_, cs0, s, 0, c0s, 0, s, css, s, s, b);
}

// Covers two rows of cells per pass, going back along the first and forward along the second, so
// the patch size must be even. The buffers are emptied first because the indices assume vertex (x,
// y) at y * r + x.
void TGLROAMPatch::EmitGridStrips(TROAMBuffers& b) {
  const int s = patchSize_, r = s + 1;
  b.Clear();
  b.Vertices.reserve(std::size_t(r) * r);
  for (int y = 0; y <= s; ++y)
    for (int x = 0; x <= s; ++x) addVertex(b, x, y);
  b.Indices.reserve(std::size_t(2 * s + 4) * s);
  for (int y = 0; y < s; y += 2) {
    const uint32_t base = uint32_t(y * r);
    if (y > 0) b.Indices.push_back(base + s);
    for (int x = s; x >= 0; --x) {
      b.Indices.push_back(base + x);
      b.Indices.push_back(base + x + r);
    }
    // Repeated indices make triangles without area that carry the single strip on to the next row.
    b.Indices.push_back(base + r);
    b.Indices.push_back(base + 2 * r);
    for (int x = 0; x <= s; ++x) {
      b.Indices.push_back(base + 2 * r + x);
      b.Indices.push_back(base + r + x);
    }
    b.Indices.push_back(base + r + s);
  }
  // The last repeat has no following row to lead to. A size of 2 leaves 14 indices.
  b.Indices.pop_back();
}

// Moves only the vertices from the given index on. Those before it belong to patches already
// placed and would be shifted twice.
void TGLROAMPatch::placeAdded(TROAMBuffers& b, std::size_t from) {
  for (std::size_t i = from; i < b.Vertices.size(); ++i) {
    b.Vertices[i] += VertexOffset;
    TTexPoint& t = b.TexPoints[i];
    t.S = t.S * TextureScale.x + TextureOffset.x;
    t.T = t.T * TextureScale.y + TextureOffset.y;
  }
}

// ---- contours ----

int TGLROAMPatch::ContourEdgeCrossing(const TVector3f& a, const TVector3f& b, float level, std::vector<TVector3f>& points) {
  // A sample lies above the level when z >= level, whichever way the edge runs, so the three
  // edges of a triangle always give 0 or 2 crossings.
  const bool aUp = a.z >= level, bUp = b.z >= level;
  if (aUp == bUp) return 0;
  const TVector3f& lo = aUp ? b : a;
  const TVector3f& hi = aUp ? a : b;
  // The lower end is below the level and the upper end is not, so the divisor is above zero.
  // Working from low to high also gives two triangles the same point on their shared edge. Level
  // 10.1 between 8 and 12 gives t = 0.525.
  const float t = (level - lo.z) / (hi.z - lo.z);
  points.push_back(lo + (hi - lo) * t);
  return 1;
}

void TGLROAMPatch::AddTriangleContours(const TVector3f& p, const TVector3f& q, const TVector3f& r,
                                       std::vector<TVector3f>& points, float interval) {
  if (!(interval > 0)) return;
  const float zmin = std::min({p.z, q.z, r.z}), zmax = std::max({p.z, q.z, r.z});
  // Range of level numbers that may cross. With interval 10 and heights -27 to -12, lo is -3 and
  // hi is -1; of the levels -29.9, -19.9 and -9.9 only the middle one is crossed.
  const int lo = nearest(zmin / interval - 0.5), hi = nearest(zmax / interval + 0.5);
  const double w = waterLevel_;
  // Compares placed heights with the water level, so both must be on the same scale.
  if (zmin > w || zmax > w) return;
  // Quick way out for a triangle inside one interval, such as -27 to -22 at interval 10.
  if (zmin > lo * interval && zmax <= (lo + 1) * interval) return;
  for (int k = lo; k <= hi; ++k) {
    // The added 0.1 puts a corner lying exactly on a multiple of the interval below that line.
    const float level = float(k) * interval + 0.1f;
    const std::size_t before = points.size();
    int c = ContourEdgeCrossing(p, q, level, points);
    if (c < 2) c += ContourEdgeCrossing(q, r, level, points);
    if (c < 2) c += ContourEdgeCrossing(r, p, level, points);
    if (c != 0 && c != 2) points.resize(before);  // cannot happen with the rule above
  }
}

void TGLROAMPatch::drawContours(std::vector<TVector3f>& points, float width, const float rgb[3]) {
  if (points.size() >= 2) {
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    // Texturing off on every unit, so the lines keep their colour.
    const TGLApi& api = GLApi();
    const int units = api.Multitexture ? api.MaxTextureUnits : 1;
    // Counts down so that unit 0 is left active; the attribute groups saved above do not include
    // the active unit.
    for (int u = units - 1; u >= 0; --u) {
      if (api.Multitexture) api.ActiveTexture(GL_TEXTURE0 + u);
      glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_LIGHTING);
    glLineWidth(width);
    glColor4f(rgb[0] / 255.f, rgb[1] / 255.f, rgb[2] / 255.f, 1.f);
    glBegin(GL_LINES);
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
      glVertex3fv(&points[i].x);
      glVertex3fv(&points[i + 1].x);
    }
    glEnd();
    glPopAttrib();
  }
  points.clear();
}

// ---- drawing ----

void TGLROAMPatch::DrawFullDetail(TROAMBuffers& b, bool tessellate) {
  if (!displayList_) {
    GLenum prim;
    if (tessellate) {
      ResetTriangleRoots();
      BuildTessellation();
      EmitRoamMesh(b);
      prim = GL_TRIANGLES;
      TriangleCount = int(b.Indices.size() / 3);
    } else {
      EmitGridStrips(b);
      prim = GL_TRIANGLE_STRIP;
      TriangleCount = int(b.Indices.size()) - 2 * patchSize_;
    }
    placeAdded(b, 0);
    // Array pointers are client state and are not stored in a list. The draw call copies the
    // vertex data into the list as it compiles, so the buffers can be emptied afterwards.
    PointROAMArrays(b);
    displayList_ = glGenLists(1);
    context_ = GLCurrentContext();
    glNewList(displayList_, GL_COMPILE);
    if (contourInterval_ > 0) {
      // Pushes the surface back slightly in depth so that the contour lines lying on it are not
      // hidden by it.
      glPolygonOffset(1, 1);
      glEnable(GL_POLYGON_OFFSET_FILL);
    }
    glDrawElements(prim, GLsizei(b.Indices.size()), GL_UNSIGNED_INT, b.Indices.data());
    if (contourInterval_ > 0) {
      glDisable(GL_POLYGON_OFFSET_FILL);
      std::vector<TVector3f>& pts = contourPoints();
      const auto& ix = b.Indices;
      const auto& v = b.Vertices;
      const float iv = float(contourInterval_);
      if (prim == GL_TRIANGLES) {
        for (std::size_t i = ix.size() >= 3 ? ix.size() - 3 : 0; ix.size() >= 3; i -= 3) {
          AddTriangleContours(v[ix[i]], v[ix[i + 1]], v[ix[i + 2]], pts, iv);
          // The index is unsigned, so the loop must leave before the subtraction wraps round.
          if (i < 3) break;
        }
      } else {
        // In a strip each index starts a triangle. The joining triangles repeat a corner and give
        // at most a segment of zero length.
        for (std::size_t i = ix.size() >= 3 ? ix.size() - 3 : 0; ix.size() >= 3; --i) {
          AddTriangleContours(v[ix[i]], v[ix[i + 1]], v[ix[i + 2]], pts, iv);
          if (i == 0) break;
        }
      }
      drawContours(pts, float(contourWidth_), contourRGB_);
    }
    glEndList();
    b.Clear();
  }
  glCallList(displayList_);
  // A failed call leaves an error flag; the frame goes on.
  while (glGetError() != GL_NO_ERROR) {}
}

// Appends the patch to the batch unless its last occlusion query saw no samples. With a skip of 4,
// a query made as the counter becomes 3 is consulted on the next three draws; a hidden patch is
// then drawn and queried again on the fourth.
void TGLROAMPatch::DrawIntoBatch(TROAMBuffers& b, std::size_t flushThreshold) {
  bool passed = true, queryActive = false;
  const TGLApi& api = GLApi();
  if (occlusionSkip_ > 0 && api.OcclusionQuery) {
    if (!query_) {
      api.GenQueries(1, &query_);
      context_ = GLCurrentContext();
      // Starts patches at different counts so that their queries do not all fall on the same
      // draws. ID 7 with a skip of 4 starts at -3.
      OcclusionCounter = -(id_ % occlusionSkip_);
      queryIssued_ = false;
    }
    passed = OcclusionCounter <= 0;
    if (!passed) {
      // Without an issued query the patch counts as visible.
      GLuint pixels = 1;
      if (queryIssued_) api.GetQueryObjectuiv(query_, GL_QUERY_RESULT, &pixels);
      passed = pixels > 0;
    }
    --OcclusionCounter;
    if (passed && OcclusionCounter <= 0) {
      OcclusionCounter += occlusionSkip_;
      api.BeginQuery(GL_SAMPLES_PASSED, query_);
      queryActive = true;
      queryIssued_ = true;
    }
  }
  LastTestPassed = passed;
  if (!passed) {
    TriangleCount = 0;
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const std::size_t v0 = b.Vertices.size(), i0 = b.Indices.size();
  EmitRoamMesh(b);
  TriangleCount = int((b.Indices.size() - i0) / 3);
  placeAdded(b, v0);
  MeshSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (contourInterval_ > 0) {
    // Stays on until FlushBatch turns it off, because the triangles are drawn only there.
    glPolygonOffset(1, 1);
    glEnable(GL_POLYGON_OFFSET_FILL);
  }
  if (queryActive) {
    // The query counts only what is drawn before it ends, so the batch goes out now whatever its
    // size.
    FlushBatch(b);
    api.EndQuery(GL_SAMPLES_PASSED);
  } else if (b.Indices.size() > flushThreshold) {
    FlushBatch(b);
  }
}

// Draws and empties the batch, then its contours with the last-set values of any patch.
void TGLROAMPatch::FlushBatch(TROAMBuffers& b) {
  // The sizes below have 1 and 3 subtracted from them, which would wrap round on an empty batch.
  if (b.Indices.empty()) return;
  const TGLApi& api = GLApi();
  PointROAMArrays(b);
  const GLsizei n = GLsizei(b.Indices.size());
  if (api.CompiledVertexArray && api.DrawRangeElementsOK) {
    api.LockArrays(0, GLsizei(b.Vertices.size()));
    api.DrawRangeElements(GL_TRIANGLES, 0, GLuint(b.Vertices.size() - 1), n, GL_UNSIGNED_INT, b.Indices.data());
    api.UnlockArrays();
  } else {
    glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT, b.Indices.data());
  }
  if (lastInterval_ > 0) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    std::vector<TVector3f>& pts = contourPoints();
    const auto& ix = b.Indices;
    const auto& v = b.Vertices;
    const float iv = float(lastInterval_);
    // The batch holds whole triangles, so the walk from the end reaches index 0 exactly and leaves
    // there.
    for (std::size_t i = ix.size() - 3;; i -= 3) {
      AddTriangleContours(v[ix[i]], v[ix[i + 1]], v[ix[i + 2]], pts, iv);
      if (i < 3) break;
    }
    drawContours(pts, float(lastWidth_), lastRGB_);
  }
  b.Clear();
}
