/*
 * Keeps marks, lines and tracks in step between the scene, list_, the shared MarkTable and the
 * database. ShowMarks and ShowLines rebuild the view from MarkTable; CreateMark and CreateLineAt
 * go the other way, placing an object, storing its row and only then adding it to list_ and the
 * table. Each TMarkObject in list_ takes its scene object out of the scene when it goes. Slot 0 of
 * MarkTable is no record: its Key carries the state shared with the loader thread, while records
 * run from slot 1 to the first kEndOfTable.
 */
#include "plotter/vessel/MarksLines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <utility>

#include "Common/database/DbSvcDM.h"
#include "Common/heightsource/BQXHeightData.h"
#include "platform/scene/GLApi.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/MarkTexts.h"

using uORV_Classes::MarkTable;

namespace marks {

// Filled from the front by AddNodePoint; only the first lineNodeCount_ entries are valid.
// ClearLines resets the count and leaves old entries behind it.
std::array<TLineNodePoint, kLineNodeCapacity> LineNodeTable;

bool IsMark(int type) { return type == kFish || type == kDanger || type == kSphere || type == kCone || type == kCube; }
// kLine is neither a mark nor a track, so ShowLines tests for it separately.
bool IsTrack(int type) { return type == kBoatTrack || type == kNetTrack; }

// The loader thread sets the state; the main thread reads and changes it.
int TableState() { return std::atomic_ref<int32_t>(MarkTable[0].Key).load(); }
// A plain access to this field while another thread uses an atomic_ref on it would be a data race,
// so go through these two functions or an atomic_ref, as endBuild does.
void SetTableState(int state) { std::atomic_ref<int32_t>(MarkTable[0].Key).store(state); }

namespace {
// Calls f on each record until it returns true or the table ends. Deleted entries are passed as
// well, so f has to sort them out itself.
template <class F>
void forEachEntry(F f) {
  for (int i = 1; i < uORV_Classes::kMarkTableSize; ++i) {
    if (MarkTable[i].MLType == kEndOfTable) break;
    if (f(MarkTable[i])) break;
  }
}
}  // namespace

// The slot is flagged and not closed up: later entries keep their places, and the show methods
// pass over it because kDeleted is not a type they draw. AddToTable does not reuse it.
void MarkTableSetDeleted(int key) {
  forEachEntry([key](TMarkRecord& e) { return e.Key == key ? (e.MLType = kDeleted, true) : false; });
}

void MarkTableSetPlotterFlag(int key, bool flag) {
  forEachEntry([&](TMarkRecord& e) { return e.Key == key ? (e.OnPlotter = flag, true) : false; });
}

// Points from q (left out, as the caller already has it) to p (included), one every 8 scene units,
// so that a long line can follow the terrain between its nodes. A length of 20 gives points at 8
// and 16 and then p; below 9 only p comes back. Heights are 0 and left to the caller.
std::vector<TVector3f> SegmentSamples(const TVector3f& q, const TVector3f& p) {
  const TVector3f d(p.x - q.x, 0, p.z - q.z);
  const int l = int(std::lround(Length(d)));
  std::vector<TVector3f> out;
  if (l >= 9)
    for (int i = 1; i <= l / 8; ++i) {
      const float f = 8.f * float(i) / float(l);
      out.emplace_back(q.x + d.x * f, 0, q.z + d.z * f);
    }
  out.emplace_back(p.x, 0, p.z);
  return out;
}

}  // namespace marks

using namespace marks;

// Erasing a record from list_, or leaving a function before its record is pushed, is thus enough
// to clear the object from the view. Pointers kept elsewhere, such as lastCreated_, have to be
// reset by whoever erases.
TMarkObject::~TMarkObject() {
  if (Object && Object->Parent()) Object->Parent()->RemoveChild(Object);
}

TMarksLines::TMarksLines(TGLSceneViewer* viewer, TGLBitmapFont* font, TGLMaterialLibrary* materials,
                         TGLScene* scene, TB3DDataModule* dataModule)
    : viewer_(viewer), materials_(materials), scene_(scene), font_(font), dm_(dataModule) {
  // An end marker in the first record slot makes the table empty.
  MarkTable[1].MLType = kEndOfTable;
  SetTableState(kTableIdle);
  if (scene_) {
    dropLines_ = scene_->Objects().AddNewChild<TGLDirectOpenGL>();
    dropLines_->Name = "MarkDropLines";
    // The callback holds this, so the destructor has to take the node out of the scene.
    dropLines_->OnRender = [this](TRenderContextInfo& rci) { drawDropLines(rci); };
  }
}

// Both steps call into scene objects, so the scene has to outlive this object.
TMarksLines::~TMarksLines() {
  ClearAll();
  if (dropLines_ && dropLines_->Parent()) dropLines_->Parent()->RemoveChild(dropLines_);
}

TGLSceneObject* TMarksLines::DropLines() const { return dropLines_; }

TGLSceneObject* TMarksLines::root() const { return scene_ ? &scene_->Objects() : nullptr; }
TGLSceneObject* TMarksLines::lineLayer() const { return lineLayer_ ? lineLayer_ : root(); }

// A positive filter is a plot key and also the plot for new records; with the filters for all or
// none, new records go to plot 1. The view changes only at the next ShowMarks or ShowLines.
void TMarksLines::SetPlot(int filter) {
  plotFilter_ = filter;
  currentPlot_ = filter > 0 ? filter : 1;
}

// Inverse of MetresToScene; both scales must be non-zero. With both at 1, one scene unit is 128 m.
// Scene y points up while a record's Height counts downwards, so conversions between the two
// change the sign: y at -60 m is Height 60.
double TMarksLines::SceneToMetres(double y) const {
  return y / verticalScale_ * 128.0 / settings_.DepthScale;
}

double TMarksLines::MetresToScene(double m) const {
  return settings_.DepthScale * m / 128.0 * verticalScale_;
}

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128/255 and blue 1. Bits above the low
// 24 are ignored and alpha is 1.
void TMarksLines::ColourToRgba(int32_t colour, float out[4]) {
  const auto u = static_cast<uint32_t>(colour);
  out[0] = float(u & 0xFF) / 255.f;
  out[1] = float((u >> 8) & 0xFF) / 255.f;
  out[2] = float((u >> 16) & 0xFF) / 255.f;
  out[3] = 1;
}

// A quarter of the colour, for the emission of solids and pipes; alpha stays 1.
void TMarksLines::DimColour(int32_t colour, float out[4]) {
  ColourToRgba(colour, out);
  for (int i = 0; i < 3; ++i) out[i] *= 0.25f;
}

// Also moves currentIndex_, to -1 when the key is not found. That holds for each method that looks
// up through ObjectOfKey, so do not count on currentIndex_ across such calls.
int TMarksLines::IndexOfKey(int key) {
  currentIndex_ = -1;
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i]->Key == key) {
      currentIndex_ = int(i);
      break;
    }
  return currentIndex_;
}

// The pointer stays good while list_ grows, as the records are held by unique_ptr, and ends when
// the record is erased.
TMarkObject* TMarksLines::ObjectOfKey(int key) {
  const int i = IndexOfKey(key);
  return i < 0 ? nullptr : list_[size_t(i)].get();
}

// Compares with the mark's own object only; a child such as its drop line finds nothing.
TMarkObject* TMarksLines::ObjectOf(const TGLSceneObject* sceneObject) {
  if (!sceneObject) return nullptr;
  for (auto& o : list_)
    if (o->Object == sceneObject) return o.get();
  return nullptr;
}

float TMarksLines::TerrainHeightAt(const TVector3f& p) const { return terrain_ ? terrain_->TerrainHeightAt(p) : 0.f; }

// Grid x runs against scene x, hence the minus; grid y becomes scene z. The height is left at 0
// for the caller to set. LatLongOf undoes the same steps and must change together with this.
TVector3f TMarksLines::ScenePoint(double lat, double lon) const {
  double gx = 0, gy = 0;
  if (hds_) hds_->LatLongToGrid(lon, lat, gx, gy);
  const TVector3f s = terrain_ ? terrain_->Scale() : TVector3f(1, 1, 1);
  return {float(-gx * s.x), 0.f, float(gy * s.y)};
}

void TMarksLines::LatLongOf(const TVector3f& p, double& lat, double& lon) const {
  const TVector3f s = terrain_ ? terrain_->Scale() : TVector3f(1, 1, 1);
  lat = lon = 0;
  if (hds_) hds_->GridToLatLong(-p.x / s.x, p.z / s.y, lat, lon);
}

bool TMarksLines::PickTerrain(int x, int y, TVector3f& point) {
  TVector3f start, dir;
  if (!viewer_ || !terrain_ || !viewer_->ScreenRay(float(x), float(y), start, dir)) return false;
  return terrain_->RayCastIntersect(start, dir, &point);
}

double TMarksLines::now() const {
  if (Now) return Now();
  const auto secs = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::time_t t = std::time_t(secs);
  std::tm local{};
  localtime_r(&t, &local);
  // A day count with the time as fraction, in local time: system_clock counts from the Unix epoch
  // in UTC, so the zone's offset is added first. Noon on the epoch day in a zone without offset
  // gives 25569.5.
  return (secs + double(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

void TMarksLines::report(const std::string& text) {
  // During a rebuild errors are gathered, so that endBuild shows one message and not one for each
  // failed object.
  if (building_) {
    buildErrors_.push_back(text);
    return;
  }
  if (OnMessage) OnMessage(text);
}

void TMarksLines::addDropLine(TGLSceneObject* parent) {
  auto* l = parent->AddNewChild<TGLLines>();
  // Nodes are relative to the parent. The end 2000 below is a first value that FitDropLine
  // shortens to the terrain.
  l->Nodes = {{0, 0, 0}, {0, -2000, 0}};
  l->LineColor[0] = 1, l->LineColor[1] = 0.5f, l->LineColor[2] = 0, l->LineColor[3] = 1;
  l->LinePattern = 0xCCCC;
  l->LineWidth = 3;
  l->AntiAliased = true;
  // This is also the tag by which dropLineOf and FitDropLine recognise a drop line; a pickable one
  // would be neither drawn by drawDropLines nor fitted.
  l->Pickable = false;
  // Drawn with all the others by drawDropLines: a draw of its own for each of thousands of short
  // lines cost more than the marks themselves under software rendering.
  l->Visible = !dropLines_;
}

namespace {
// The object's drop line: its child line that is never picked.
const TGLLines* dropLineOf(const TGLSceneObject* o) {
  for (int i = 0; i < o->Count(); ++i) {
    const TGLSceneObject* c = o->Child(i);
    if (c->Kind == TSceneObjectKind::skLines && !c->Pickable) return static_cast<const TGLLines*>(c);
  }
  return nullptr;
}

// Asked about the mark and not about its drop line, whose own Visible is off while drawDropLines
// does the drawing.
bool shownInTree(const TGLSceneObject* o) {
  for (; o; o = o->Parent())
    if (!o->Visible) return false;
  return true;
}
}  // namespace

// One draw for all: the lines share addDropLine's look, so only their ends and colours differ.
// GL_LINES starts the dash pattern afresh on every line, as a line of its own did.
void TMarksLines::drawDropLines(TRenderContextInfo& rci) const {
  bool begun = false;
  for (const auto& mo : list_) {
    const TGLSceneObject* o = mo->Object;
    if (!o || !shownInTree(o)) continue;
    const TGLLines* l = dropLineOf(o);
    if (!l || l->Nodes.size() != 2) continue;
    // The nodes are in the line's own space, so the mark's position and scale both act on them
    // here.
    const TMatrix4f m = o->AbsoluteMatrix() * l->LocalMatrix();
    const TVector3f a = m.TransformPoint(l->Nodes[0]), b = m.TransformPoint(l->Nodes[1]);
    // Tested as a sphere around the middle of the line with half its length as radius.
    if (rci.IsVolumeClipped((a + b) * 0.5f, Length(b - a) / 2)) continue;
    // The state is set up at the first line that will be drawn, so a view without one leaves GL
    // untouched. It has to be complete before glBegin, as these calls are not allowed between
    // glBegin and glEnd; width and pattern of that first line therefore hold for all.
    if (!begun) {
      begun = true;
      glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT);
      glDisable(GL_LIGHTING);
      glDisable(GL_TEXTURE_2D);
      glLineWidth(l->LineWidth);
      if (l->LinePattern != 0xFFFF) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, l->LinePattern);
      }
      if (l->AntiAliased) {
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
      }
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glBegin(GL_LINES);
    }
    glColor4fv(l->LineColor);
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
  }
  if (begun) {
    glEnd();
    glPopAttrib();
  }
}

namespace {
void setColour(float dst[4], const float src[4]) { std::copy(src, src + 4, dst); }
void setGrey(float dst[4], float g) { dst[0] = dst[1] = dst[2] = g, dst[3] = 1; }
}  // namespace

// A new scene object of the type, coloured, not yet in the scene; null for types without one.
TGLSceneObject* TMarksLines::newMarkObject(int type, int32_t colour, bool created) {
  std::unique_ptr<TGLSceneObject> obj;
  float c[4], dim[4];
  ColourToRgba(colour, c);
  DimColour(colour, dim);
  if (type == kFish || type == kDanger) {
    auto* tpl = root() ? dynamic_cast<TGLSprite*>(root()->FindChild(type == kFish ? "Sprite1" : "SpriteDanger", false))
                       : nullptr;
    std::unique_ptr<TGLSprite> s = tpl ? tpl->Copy() : std::make_unique<TGLSprite>();
    // A danger mark just placed is white; ShowMark passes created as false, so a rebuild draws it
    // in its own colour.
    const bool white = created && type == kDanger;
    const float w[4] = {1, 1, 1, 1};
    setColour(s->Material.FrontDiffuse, white ? w : c);
    setColour(s->Material.FrontEmission, white ? w : c);
    setGrey(s->Material.FrontAmbient, created ? 0.2f : 0.1f);
    // A hidden template still gives a visible copy.
    s->Visible = true;
    obj = std::move(s);
  } else if (type == kSphere || type == kCone || type == kCube) {
    if (type == kSphere) obj = std::make_unique<TGLSphere>();
    else if (type == kCone) obj = std::make_unique<TGLCone>();
    else obj = std::make_unique<TGLCube>();
    setColour(obj->Material.FrontDiffuse, c);
    setColour(obj->Material.FrontEmission, dim);
  } else {
    return nullptr;
  }
  const float f = settings_.MarkScale;
  // Multiplied onto the scale the object already has, which keeps a template's proportions.
  const TVector3f sc = obj->Scale();
  obj->SetScale(sc.x * f, sc.y * f, sc.z * f);
  // The scene takes the object here, before it has a position or a key. The caller gets a plain
  // pointer and has to place it and hand it to a TMarkObject, which removes it again.
  TGLSceneObject* raw = root()->AddChild(std::move(obj));
  addDropLine(raw);
  return raw;
}

bool TMarksLines::CreateMark(int x, int y, TMarkRecord& record, const TVector3f& point, bool usePoint) {
  mode_ = mdNone;
  try {
    const double date = now();
    TVector3f base = point;
    // The screen position counts only when no point is given.
    if (!usePoint && !PickTerrain(x, y, base)) return false;
    // Height above the bed. With the bed at -100 m and MarkHeight 30, a sphere gets 31 m, lands at
    // -69 m and is recorded with Height 69.
    double h = MetresToScene(settings_.MarkHeight) +
               (markType_ == kFish || markType_ == kDanger ? MetresToScene(1.5) : MetresToScene(1));
    const double d = SceneToMetres(base.y);
    // In water of 20 m or less, and on land, a fixed height replaces the setting. In deeper water
    // a setting larger than the depth is held at the depth, which puts the mark at the surface:
    // bed -100 m and MarkHeight 150 give 100 m and Height 0.
    if (d >= -20) h = MetresToScene(settings_.Inshore ? 10 : 20);
    else if (settings_.MarkHeight > std::abs(d)) h = MetresToScene(std::abs(d));
    TVector3f pos(base.x, float(base.y + h), base.z);
    // Ground above sea level: the mark sits one scene unit over it, whatever h came to.
    if (base.y > 0) pos.y = base.y + 1;
    TGLSceneObject* obj = newMarkObject(markType_, colour_, true);
    if (!obj) return false;
    obj->SetPosition(pos);
    auto mo = std::make_unique<TMarkObject>();
    LatLongOf(pos, mo->Lat, mo->Lon);
    mo->Date = date;
    mo->Type = markType_;
    mo->Group = currentPlot_;
    mo->Colour = colour_;
    mo->OnPlotter = settings_.ShowAllML;
    mo->Height = -int(std::lround(SceneToMetres(pos.y)));
    mo->Object = obj;
    record = TMarkRecord();
    record.Lat = mo->Lat, record.Lon = mo->Lon, record.Height = mo->Height, record.MLType = mo->Type;
    record.OnPlotter = mo->OnPlotter, record.Colour = mo->Colour, record.Date = mo->Date, record.GroupKey = mo->Group;
    const int key = SaveMark(record, false);
    if (key < 0) {
      // Nothing stored: the object goes with mo, so the view never shows a mark that is not kept.
      return false;
    }
    // The key exists only once the row is stored, so object and record get it here, before the
    // table entry is copied from the record.
    record.Key = mo->Key = key;
    obj->Key = key;
    FitDropLine(obj);
    list_.push_back(std::move(mo));
    AddToTable(record);
    lastCreated_ = obj;
    return true;
  } catch (const std::exception& e) {
    report(std::string("Error in CreateMark. Error = ") + e.what());
    return false;
  }
}

bool TMarksLines::CreateLine(int x, int y, TMarkRecord& record, TGLPipe*& pipe) {
  mode_ = mdNone;
  pipe = nullptr;
  TVector3f base;
  if (!PickTerrain(x, y, base)) return false;
  return CreateLineAt(base, record, pipe);
}

bool TMarksLines::CreateLineAt(const TVector3f& base, TMarkRecord& record, TGLPipe*& pipe) {
  mode_ = mdNone;
  pipe = nullptr;
  try {
    const double date = now();
    // Set before the save and kept through it, as SaveMark resets the mode only for existing
    // records. Each failure below has to put it back to mdNone.
    mode_ = mdAddNodes;
    double h = MetresToScene(settings_.LineHeight);
    // Over a bed shallower than 50 m a larger LineHeight gives way to a fixed one: bed -30 m and
    // LineHeight 60 put an inshore line at -25 m.
    if (SceneToMetres(base.y) > -50 && settings_.LineHeight > 50) h = MetresToScene(settings_.Inshore ? 5 : 20);
    auto p = std::make_unique<TGLPipe>();
    ColourToRgba(colour_, p->Material.FrontDiffuse);
    DimColour(colour_, p->Material.FrontEmission);
    p->SetPosition(base.x, float(base.y + h), base.z);
    p->Radius = float(settings_.LineScale) / 10.f;
    // Nodes are relative to the pipe's position, so the first one is the origin.
    p->Nodes = {{0, 0, 0}};
    auto* raw = static_cast<TGLPipe*>(lineLayer()->AddChild(std::move(p)));
    addDropLine(raw);
    FitDropLine(raw);
    auto mo = std::make_unique<TMarkObject>();
    LatLongOf(raw->Position(), mo->Lat, mo->Lon);
    mo->Date = date;
    mo->Type = markType_;
    mo->Group = currentPlot_;
    mo->Colour = colour_;
    mo->OnPlotter = settings_.ShowAllML;
    mo->Height = -int(std::lround(SceneToMetres(raw->Position().y)));
    mo->Object = raw;
    record = TMarkRecord();
    record.Lat = mo->Lat, record.Lon = mo->Lon, record.Height = mo->Height, record.MLType = mo->Type;
    record.OnPlotter = mo->OnPlotter, record.Colour = mo->Colour, record.Date = mo->Date, record.GroupKey = mo->Group;
    const int key = SaveMark(record, false);
    if (key < 0) {
      // No row for the line: the pipe goes with mo and no node may follow it.
      mode_ = mdNone;
      return false;
    }
    record.Key = mo->Key = key;
    raw->Key = key;
    list_.push_back(std::move(mo));
    AddToTable(record);
    lastCreated_ = raw;
    lineHasNodes_ = false;
    // A plain pointer for the caller; the record in list_ decides how long the pipe lives.
    pipe = raw;
    return true;
  } catch (const std::exception& e) {
    mode_ = mdNone;
    report(std::string("Error in CreateLine. Error = ") + e.what());
    return false;
  }
}

// Writes the database row only; the pipe and LineNodeTable are not touched. Positions are stored
// in millionths of a degree with longitude from 0 to 360, so -5.5 becomes 354500000; ShowPipe and
// ShowTrackline turn values over 180 back.
bool TMarksLines::AddLineNode(int lineKey, int extra, int nodeType, int depth, double lat, double lon) {
  if (lineKey <= 0 || !dm_) return false;
  TLineNodeRecord n;
  n.FKey = lineKey;
  n.Tmp = extra;
  n.LNType = nodeType;
  n.Depth = depth;
  n.Lat = int32_t(std::lround(lat * 1e6));
  double l = lon;
  if (l < 0) l += 360;
  n.Lon = int32_t(std::lround(l * 1e6));
  if (!dm_->InsertLineNode(n)) return false;
  lineHasNodes_ = true;
  return true;
}

// A full table gives false. ShowPipe goes on regardless, so the line is still drawn with all its
// nodes.
bool TMarksLines::AddNodePoint(int lineKey, double lat, double lon) {
  if (lineNodeCount_ >= kLineNodeCapacity) return false;
  LineNodeTable[size_t(lineNodeCount_++)] = {lineKey, lat, lon};
  return true;
}

bool TMarksLines::plotShown(const TMarkRecord& e) const {
  return plotFilter_ == kPlotAll || (plotFilter_ > 0 && e.GroupKey == plotFilter_);
}

// Has to be paired with endBuild, which ends the gathering of errors and releases the table state.
void TMarksLines::beginBuild() {
  SetTableState(kTableBuilding);
  building_ = true;
  buildErrors_.clear();
}

void TMarksLines::endBuild() {
  // A table the loader filled meanwhile stays announced for the next rebuild.
  int32_t expected = kTableBuilding;
  std::atomic_ref<int32_t>(MarkTable[0].Key).compare_exchange_strong(expected, kTableIdle);
  building_ = false;
  if (!buildErrors_.empty() && OnMessage) {
    std::string text = buildErrors_.front();
    // Three gathered errors show the first text and "(2 more objects failed as well)".
    if (buildErrors_.size() > 1) text += "\n(" + std::to_string(buildErrors_.size() - 1) + " more objects failed as well)";
    OnMessage(text);
  }
  buildErrors_.clear();
}

void TMarksLines::ShowMarks() {
  beginBuild();
  // Nothing may leave this block by exception, or endBuild would be skipped and the building state
  // would stay on.
  try {
    ClearMarks();
    if (plotFilter_ != kPlotNone)
      forEachEntry([this](TMarkRecord& e) {
        if (e.MLType < 100 && plotShown(e)) ShowMark(e);
        return false;
      });
  } catch (...) {
  }
  endBuild();
}

void TMarksLines::ShowLines() {
  beginBuild();
  try {
    // Also sets lineNodeCount_ to 0, so the ShowPipe calls below refill LineNodeTable from its
    // start.
    ClearLines();
    if (plotFilter_ != kPlotNone)
      forEachEntry([this](TMarkRecord& e) {
        if (!plotShown(e)) return false;
        if (e.MLType == kLine) ShowPipe(e);
        else if (IsTrack(e.MLType)) ShowTrackline(e);
        return false;
      });
  } catch (...) {
  }
  endBuild();
}

void TMarksLines::ShowMark(const TMarkRecord& e) {
  try {
    if (!IsMark(e.MLType)) return;
    TVector3f pos = ScenePoint(e.Lat, e.Lon);
    pos.y = float(-MetresToScene(e.Height));
    TGLSceneObject* obj = newMarkObject(e.MLType, e.Colour, false);
    int height = e.Height;
    const double bed = SceneToMetres(TerrainHeightAt(pos));
    // The terrain may lie above the stored height, so the mark is lifted clear of it: Height 95
    // over a bed at -80 m puts a fish at -50 m and a cube at -65 m. The list_ record takes the
    // lifted height; the table entry keeps the stored one.
    if (double(std::lround(SceneToMetres(pos.y))) < bed) {
      pos.y = float(MetresToScene(bed + (e.MLType == kFish || e.MLType == kDanger ? 30 : 15)));
      height = -int(std::lround(SceneToMetres(pos.y)));
    }
    obj->SetPosition(pos);
    obj->Key = e.Key;
    FitDropLine(obj);
    auto mo = std::make_unique<TMarkObject>();
    mo->Key = e.Key, mo->Group = e.GroupKey, mo->Lat = e.Lat, mo->Lon = e.Lon, mo->Height = height;
    mo->Type = e.MLType, mo->Desc = e.Desc, mo->Date = e.Date, mo->Colour = e.Colour;
    mo->OnPlotter = e.OnPlotter, mo->Locked = e.Locked, mo->Object = obj;
    list_.push_back(std::move(mo));
    SetOnPlotter(e.Key, e.OnPlotter);
  } catch (const std::exception& ex) {
    report(std::string("Error in ShowMark. Error = ") + ex.what());
  }
}

void TMarksLines::ShowPipe(const TMarkRecord& e) {
  if (e.MLType == 0) return;
  try {
    TVector3f pos = ScenePoint(e.Lat, e.Lon);
    pos.y = float(-MetresToScene(e.Height));
    auto p = std::make_unique<TGLPipe>();
    p->Key = e.Key;
    ColourToRgba(e.Colour, p->Material.FrontDiffuse);
    DimColour(e.Colour, p->Material.FrontEmission);
    const float b = TerrainHeightAt(pos);
    // The line's whole-metre height over the bed, kept along its length. In metres: bed -100 and
    // Height 80 give a = 20 and o = 100; a node over a bed of -90 gets the local y 10, which is
    // -70 in the scene and again 20 above the bed. Keep o taken from pos.y before the lift below:
    // lifting the pipe then carries its nodes along, to 30 m above their bed.
    const double a = double(std::lround(SceneToMetres(pos.y - b)));
    const float o = float(MetresToScene(a) - pos.y);
    int height = e.Height;
    const double bed = SceneToMetres(b);
    if (double(std::lround(SceneToMetres(pos.y))) < bed) {
      pos.y = float(MetresToScene(bed + 30));
      height = -int(std::lround(SceneToMetres(pos.y)));
    }
    p->SetPosition(pos);
    p->Radius = float(settings_.LineScale) / 10.f;
    p->Nodes = {{0, 0, 0}};
    auto* pipe = static_cast<TGLPipe*>(lineLayer()->AddChild(std::move(p)));
    auto mo = std::make_unique<TMarkObject>();
    mo->Object = pipe;  // from here on the object goes with its record, also on an error
    std::vector<TLineNodeRecord> rows;
    // Throwing destroys mo, which takes the half-built pipe out of the scene.
    if (dm_ && !dm_->ReadLineNodes(e.Key, rows)) throw std::runtime_error(dm_->LastError());
    TVector3f q(0, 0, 0);
    for (const auto& r : rows) {
      const double lat = r.Lat / 1e6;
      double lon = r.Lon / 1e6;
      if (lon > 180) lon -= 360;
      TVector3f pt = ScenePoint(lat, lon) - pipe->Position();
      pt.y = 0;
      for (TVector3f s : SegmentSamples(q, pt)) {
        s.y = TerrainHeightAt(pipe->Position() + s) + o;
        pipe->Nodes.push_back(s);
      }
      // Advances by the stored node, not by the samples; likewise AddNodePoint records only stored
      // nodes.
      q = pt;
      AddNodePoint(e.Key, lat, lon);
    }
    addDropLine(pipe);
    FitDropLine(pipe);
    mo->Key = e.Key, mo->Group = e.GroupKey, mo->Lat = e.Lat, mo->Lon = e.Lon, mo->Height = height;
    mo->Type = e.MLType, mo->Desc = e.Desc, mo->Date = e.Date, mo->Colour = e.Colour;
    mo->OnPlotter = e.OnPlotter, mo->Locked = e.Locked;
    list_.push_back(std::move(mo));
    SetOnPlotter(e.Key, e.OnPlotter);
  } catch (const std::exception& ex) {
    report(std::string("Error in ShowPipe. Error = ") + ex.what());
  }
}

void TMarksLines::ShowTrackline(const TMarkRecord& e) {
  try {
    TVector3f pos = ScenePoint(e.Lat, e.Lon);
    const float ground = TerrainHeightAt(pos);
    // A boat track has no depth of its own and runs over the ground by this offset: TrackWidth 3
    // gives 8 m.
    const float boatOffset = float(MetresToScene(settings_.TrackWidth + 5));
    if (e.MLType == kNetTrack) {
      pos.y = float(-MetresToScene(e.Height));
      // A net track follows its recorded depths, but never below 5 m above the ground, here for
      // the start and in the loop for each node.
      if (ground > pos.y) pos.y = ground + float(MetresToScene(5));
    } else {
      pos.y = ground + boatOffset;
    }
    auto l = std::make_unique<TGLLines>();
    l->Key = e.Key;
    l->AntiAliased = true;
    ColourToRgba(e.Colour, l->LineColor);
    l->LinePattern = 0xFFFF;
    l->LineWidth = float(settings_.TrackWidth);
    l->SetPosition(pos);
    l->Nodes = {{0, 0, 0}};
    auto* lines = static_cast<TGLLines*>(lineLayer()->AddChild(std::move(l)));
    auto mo = std::make_unique<TMarkObject>();
    mo->Object = lines;
    std::vector<TLineNodeRecord> rows;
    if (dm_ && !dm_->ReadLineNodes(e.Key, rows)) throw std::runtime_error(dm_->LastError());
    for (const auto& r : rows) {
      double lon = r.Lon / 1e6;
      if (lon > 180) lon -= 360;
      TVector3f pt = ScenePoint(r.Lat / 1e6, lon);
      const float t = TerrainHeightAt(pt);
      if (e.MLType == kNetTrack) {
        pt.y = float(-MetresToScene(r.Depth));
        if (t > pt.y) pt.y = t + float(MetresToScene(5));
      } else {
        pt.y = t + boatOffset;
      }
      // Joined straight from node to node, without the samples ShowPipe puts between.
      lines->Nodes.push_back(pt - pos);
    }
    mo->Key = e.Key, mo->Group = e.GroupKey, mo->Lat = e.Lat, mo->Lon = e.Lon, mo->Height = e.Height;
    mo->Type = e.MLType, mo->Desc = e.Desc, mo->Date = e.Date, mo->Colour = e.Colour;
    mo->OnPlotter = e.OnPlotter, mo->Locked = e.Locked;
    list_.push_back(std::move(mo));
    SetOnPlotter(e.Key, e.OnPlotter);
  } catch (const std::exception& ex) {
    report(std::string("Error in ShowTrackline. Error = ") + ex.what());
  }
}

// Brings the list_ record and the table entry up to date, each where the key is found. The scene
// object is neither moved nor recoloured; that takes a rebuild.
void TMarksLines::UpdateObject(const TMarkRecord& r) {
  if (TMarkObject* o = ObjectOfKey(r.Key)) {
    o->Desc = r.Desc, o->Type = r.MLType, o->Group = r.GroupKey, o->Height = r.Height, o->Lat = r.Lat;
    o->Lon = r.Lon, o->Date = r.Date, o->Colour = r.Colour, o->OnPlotter = r.OnPlotter, o->Locked = r.Locked;
  }
  forEachEntry([&r](TMarkRecord& e) {
    if (e.Key != r.Key) return false;
    e.Locked = r.Locked, e.Lat = r.Lat, e.Lon = r.Lon, e.MLType = r.MLType, e.GroupKey = r.GroupKey;
    e.Colour = r.Colour, e.Desc = r.Desc, e.Height = r.Height, e.Date = r.Date, e.OnPlotter = r.OnPlotter;
    return true;
  });
}

// An unknown key gives a default record, not the caller's old contents.
void TMarksLines::GetMarkRecord(int key, TMarkRecord& r) {
  r = TMarkRecord();
  const TMarkObject* o = ObjectOfKey(key);
  if (!o) return;
  r.Key = o->Key, r.Lat = o->Lat, r.Lon = o->Lon, r.Locked = o->Locked, r.Desc = o->Desc, r.Height = o->Height;
  r.MLType = o->Type, r.Date = o->Date, r.Colour = o->Colour, r.GroupKey = o->Group, r.OnPlotter = o->OnPlotter;
}

// Returns a negative value on failure; for a new record the result is its key. With existing set,
// the list_ record and the table follow the record too.
int TMarksLines::SaveMark(TMarkRecord& record, bool existing) {
  int result = -1;
  if (!dm_) return result;
  // A text the database would cut or could not hold is refused whole, with what is wrong in it.
  if (std::string why; !StorableDescription(record.Desc, why)) {
    report("SaveMark Error -" + why);
    return result;
  }
  // A failure is said once, below: the data module's own box would say it a second time.
  struct Quiet {
    TB3DDataModule* dm;
    std::function<void(const std::string&)> kept;
    ~Quiet() { dm->OnMessage = std::move(kept); }
  } quiet{dm_, std::exchange(dm_->OnMessage, [](const std::string&) {})};
  if (existing) {
    // Must come before UpdateObject: the shift is worked out from the old position in list_, which
    // UpdateObject overwrites.
    if (record.MLType == kLine && !MoveLineNodes(record)) {
      report("SaveMark Error -" + dm_->LastError());
      return -1;
    }
    mode_ = mdNone;
    UpdateObject(record);
    result = dm_->UpdateMarkLine(record);
  } else {
    result = dm_->InsertMarkLine(record);
  }
  if (result < 0) report("SaveMark Error -" + dm_->LastError());
  return result;
}

bool TMarksLines::MoveLineNodes(const TMarkRecord& record) {
  const TMarkObject* o = ObjectOfKey(record.Key);
  if (!o || !dm_) return true;
  // Old minus new, each rounded to stored units first. Moving from 10.0 to 10.5 gives -500000, and
  // subtracting that adds half a degree to each node. For longitude, a node at 359.9 moved 0.2
  // east comes to 1080100000 before the mod and 100000 after it, which is 0.1; the added 720000000
  // keeps the mod's operand from going negative.
  const int64_t dLat = std::llround(o->Lat * 1e6) - std::llround(record.Lat * 1e6);
  const int64_t dLng = std::llround(o->Lon * 1e6) - std::llround(record.Lon * 1e6);
  if (dLat == 0 && dLng == 0) return true;
  // Longitudes stay in 0..360 millionths, also for a line moved across longitude 0.
  return dm_->ExecuteSQL(
      "update linenodes set LNLAT = LNLAT - ?P0, LNLNG = mod(LNLNG - ?P1 + 720000000, 360000000) "
      "where LNFKEY = ?P2",
      {dLat, dLng, int64_t{record.Key}});
}

bool TMarksLines::DeleteMark(int key, int type, bool remove) {
  const int i = IndexOfKey(key);
  if (i < 0 || !dm_) return false;
  // The database goes first, so a refused delete leaves view and table as they were. With remove
  // false only the row goes.
  if (!dm_->DeleteMark(key, type)) {
    report(dm_->LastError());
    return false;
  }
  if (remove) {
    MarkTableSetDeleted(key);
    // Before the erase, which destroys the record holding the pointer compared here.
    if (lastCreated_ == list_[size_t(i)]->Object) lastCreated_ = nullptr;
    list_.erase(list_.begin() + i);
  }
  return true;
}

// Writes over the end marker and sets a new one behind it; in the last slot there is none, and the
// walks stop at the table size. Returns false when no end marker is left, meaning the table is
// full.
bool TMarksLines::AddToTable(const TMarkRecord& r) {
  for (int i = 1; i < uORV_Classes::kMarkTableSize; ++i) {
    if (MarkTable[i].MLType != kEndOfTable) continue;
    TMarkRecord& e = MarkTable[i];
    e = TMarkRecord();
    e.Key = r.Key, e.GroupKey = r.GroupKey, e.Locked = r.Locked, e.MLType = r.MLType, e.Colour = r.Colour;
    e.Height = r.Height, e.Lat = r.Lat, e.Lon = r.Lon, e.Desc = r.Desc, e.OnPlotter = r.OnPlotter, e.Date = r.Date;
    if (i + 1 < uORV_Classes::kMarkTableSize) MarkTable[i + 1].MLType = kEndOfTable;
    return true;
  }
  return false;
}

void TMarksLines::FitDropLine(TGLSceneObject* o) const {
  if (!o || !terrain_) return;
  for (int i = 0; i < o->Count(); ++i) {
    TGLSceneObject* c = o->Child(i);
    if (c->Kind != TSceneObjectKind::skLines || c->Pickable) continue;
    auto* l = static_cast<TGLLines*>(c);
    const TVector3f p = o->AbsolutePosition();
    const float sy = std::max(o->Scale().y, 1e-3f);
    // Node heights are local, so the distance is divided by the mark's scale, and 2 more carry the
    // end into the ground. A mark 30 units above the bed with scale 2 gets 30 / 2 + 2 = 17. The
    // lower bound on sy prevents a division by zero.
    const float depth = (p.y - TerrainHeightAt(p)) / sy + 2;
    if (l->Nodes.size() == 2) l->Nodes[1].y = -std::clamp(depth, 1.f, 2000.f);
    return;
  }
}

// Takes the object out of view and list_ only; its table entry and row stay, so a rebuild can show
// it again.
void TMarksLines::Discard(TGLSceneObject* sceneObject) {
  for (auto it = list_.begin(); it != list_.end(); ++it)
    if ((*it)->Object == sceneObject) {
      if (lastCreated_ == sceneObject) lastCreated_ = nullptr;
      list_.erase(it);
      return;
    }
}

void TMarksLines::ClearMarks() {
  for (auto it = list_.begin(); it != list_.end();) {
    const int t = (*it)->Type;
    // Types 100 to 102 are left for ClearLines; the two ranges have to stay complements, or a
    // rebuild would leave objects behind or drop the other kind.
    if (t < 100 || t > 102) {
      if (lastCreated_ == (*it)->Object) lastCreated_ = nullptr;
      it = list_.erase(it);
    } else {
      ++it;
    }
  }
}

void TMarksLines::ClearLines() {
  for (auto it = list_.begin(); it != list_.end();) {
    const int t = (*it)->Type;
    if (t >= 100 && t <= 102) {
      if (lastCreated_ == (*it)->Object) lastCreated_ = nullptr;
      it = list_.erase(it);
    } else {
      ++it;
    }
  }
  lineNodeCount_ = 0;
}

// MarkTable is left alone, so ShowMarks and ShowLines can rebuild the view from it.
void TMarksLines::ClearAll() {
  list_.clear();
  lastCreated_ = nullptr;
}

void TMarksLines::ScaleMarks(float f) {
  const float s = f * settings_.MarkScale;
  for (auto& o : list_) {
    if (!o->Object) continue;
    if (o->Type == kFish || o->Type == kDanger) {
      o->Object->SetScale(s, s, s);
    } else if (IsMark(o->Type)) {
      // Reduced to unit length first, which keeps the proportions and stops repeated calls from
      // adding up. An even scale with s = 2 ends at about 1.155 on each axis.
      const TVector3f n = Normalized(o->Object->Scale());
      o->Object->SetScale(n * s);
    }
  }
}

void TMarksLines::SetOnPlotter(int key, bool flag) {
  if (TMarkObject* o = ObjectOfKey(key)) o->OnPlotter = flag;
  MarkTableSetPlotterFlag(key, flag);
}

// Unlike SetOnPlotter this changes the table entry only and leaves the flag in the list_ record;
// the lookup merely refuses keys that are not shown.
bool TMarksLines::StorePlotterFlag(int key, bool flag) {
  if (!ObjectOfKey(key)) return false;
  MarkTableSetPlotterFlag(key, flag);
  return true;
}

void TMarksLines::ClearPlotterFlags() {
  for (auto& o : list_) o->OnPlotter = false;
  // The comma makes the result false, so the walk goes on to the end of the table.
  forEachEntry([](TMarkRecord& e) { return e.OnPlotter = 0, false; });
}
