#pragma once
// The user's marks, drawn lines and stored tracks of the loaded area as objects of the 3D scene,
// kept in step with the loaded mark table, the line-node table and the database.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/settings/uORV_Classes.h"
#include "platform/scene/SceneMath.h"

class TB3DDataModule;
class TBQXBitmapHDS;
class TGLBitmapFont;
class TGLDirectOpenGL;
class TGLLines;
class TGLMaterialLibrary;
class TGLPipe;
class TGLScene;
class TGLSceneObject;
class TGLSceneViewer;
class TGLTerrainRenderer;
struct TRenderContextInfo;

namespace marks {

// Mark and line types as MLTYPE holds them.
enum : int32_t {
  kFish = 1, kDanger = 2, kSphere = 3, kCone = 6, kCube = 7,
  kLine = 100, kBoatTrack = 101, kNetTrack = 102, kDeleted = 1000, kEndOfTable = -1,
};
// Modes of the 3D view's mouse.
enum TMode : int32_t {
  mdNone = 0, mdDropMark = 1, mdMove = 2, mdStartLine = 3, mdAddNodes = 4,
  mdBearing = 5, mdMeasureStart = 6, mdMeasureEnd = 7,
};
// States of the mark table's header (entry 0's key).
enum : int32_t { kTableIdle = 0, kTableNew = 2, kTableBuilding = 3 };
constexpr int kLineNodeCapacity = 20000;
constexpr int kPlotNone = -1, kPlotAll = -2;

struct TLineNodePoint {
  int32_t Key = 0;
  double Lat = 0, Lon = 0;
};
// The drawn lines' nodes of the loaded area (the chart-plotter exchange reads it).
extern std::array<TLineNodePoint, kLineNodeCapacity> LineNodeTable;

bool IsMark(int type);   // types below 100 that have a scene object
bool IsTrack(int type);  // 101, 102
int TableState();
void SetTableState(int state);
// The first table entry (1..2000) with the key: type 1000 / the on-plotter flag.
void MarkTableSetDeleted(int key);
void MarkTableSetPlotterFlag(int key, bool flag);

// Samples of a segment from q to p in the horizontal plane: a node at least every 8 units,
// ending at p (y of each sample is 0).
std::vector<TVector3f> SegmentSamples(const TVector3f& q, const TVector3f& p);

struct TMarkSettings {
  int MarkHeight = 50;   // metres above the bed
  int LineHeight = 50;
  float MarkScale = 1;   // size factor of marks
  int LineScale = 1;     // pipe radius in tenths of a unit
  int TrackWidth = 1;
  bool ShowAllML = false;
  bool Inshore = true;
  int DepthScale = 10;   // 10 inshore, 1 deep sea
};

}  // namespace marks

// One scene object of a mark, line or track. It owns its scene object: destroying it takes the
// object out of the scene.
class TMarkObject {
public:
  TMarkObject() = default;
  ~TMarkObject();
  TMarkObject(const TMarkObject&) = delete;
  TMarkObject& operator=(const TMarkObject&) = delete;

  int32_t Key = 0;
  double Lat = 0, Lon = 0;
  int32_t Locked = 0;
  std::string Desc;
  int32_t Height = 0;  // metres below sea level
  int32_t Type = 0;
  double Date = 0;
  TGLSceneObject* Object = nullptr;
  int32_t Colour = 0;
  int32_t Group = 0;
  bool OnPlotter = false;
};

class TMarksLines {
public:
  TMarksLines(TGLSceneViewer* viewer, TGLBitmapFont* font, TGLMaterialLibrary* materials, TGLScene* scene,
              TB3DDataModule* dataModule);
  ~TMarksLines();

  // Where pipes and tracks go (drawn after the terrain and before the overlays); the root when
  // none is given.
  void SetLineLayer(TGLSceneObject* layer) { lineLayer_ = layer; }
  void SetTerrainRenderer(TGLTerrainRenderer* t) { terrain_ = t; }
  void SetHeightData(TBQXBitmapHDS* h) { hds_ = h; }
  void SetVerticalScale(float s) { verticalScale_ = s; }
  void SetCellSize(int metres) { cellSize_ = metres; }
  void SetSettings(const marks::TMarkSettings& s) { settings_ = s; }
  const marks::TMarkSettings& Settings() const { return settings_; }
  void SetMarkType(int type) { markType_ = type; }
  int MarkType() const { return markType_; }
  void SetMarkColour(int32_t colour) { colour_ = colour; }
  int32_t MarkColour() const { return colour_; }
  void SetMode(int mode) { mode_ = mode; }
  int Mode() const { return mode_; }
  void SetPlot(int filter);
  int PlotFilter() const { return plotFilter_; }
  int CurrentPlot() const { return currentPlot_; }
  int CellSize() const { return cellSize_; }
  // Messages to the user (errors); none shown when unset.
  std::function<void(const std::string&)> OnMessage;
  // The time stamp of new objects (days since 30 Dec 1899); now when unset.
  std::function<double()> Now;

  double SceneToMetres(double y) const;
  double MetresToScene(double m) const;
  static void DimColour(int32_t colour, float out[4]);
  static void ColourToRgba(int32_t colour, float out[4]);

  int IndexOfKey(int key);
  TMarkObject* ObjectOfKey(int key);
  TMarkObject* ObjectOf(const TGLSceneObject* sceneObject);
  const std::vector<std::unique_ptr<TMarkObject>>& Objects() const { return list_; }
  TGLSceneObject* LastCreated() const { return lastCreated_; }

  bool PickTerrain(int x, int y, TVector3f& point);
  float TerrainHeightAt(const TVector3f& p) const;
  // Scene point of a latitude/longitude (y 0), and back.
  TVector3f ScenePoint(double lat, double lon) const;
  void LatLongOf(const TVector3f& p, double& lat, double& lon) const;

  // New mark of the current type at the pixel (or at the point); false when nothing was made.
  bool CreateMark(int x, int y, TMarkRecord& record, const TVector3f& point, bool usePoint);
  bool CreateLine(int x, int y, TMarkRecord& record, TGLPipe*& pipe);
  // The same from a terrain point already found.
  bool CreateLineAt(const TVector3f& base, TMarkRecord& record, TGLPipe*& pipe);
  bool AddLineNode(int lineKey, int extra, int nodeType, int depth, double lat, double lon);
  bool AddNodePoint(int lineKey, double lat, double lon);
  int LineNodeCount() const { return lineNodeCount_; }
  bool LineHasNodes() const { return lineHasNodes_; }

  void ShowMarks();
  void ShowLines();
  void ShowMark(const TMarkRecord& entry);
  void ShowPipe(const TMarkRecord& entry);
  void ShowTrackline(const TMarkRecord& entry);

  void UpdateObject(const TMarkRecord& record);
  void GetMarkRecord(int key, TMarkRecord& record);
  int SaveMark(TMarkRecord& record, bool existing);
  bool MoveLineNodes(const TMarkRecord& record);
  bool DeleteMark(int key, int type, bool remove);
  static bool AddToTable(const TMarkRecord& record);
  void ClearMarks();
  void ClearLines();
  void ClearAll();
  void ScaleMarks(float factor);
  void SetOnPlotter(int key, bool flag);
  bool StorePlotterFlag(int key, bool flag);
  void ClearPlotterFlags();
  // Ends the object's drop line just under the bed below it: what lies deeper is hidden by the
  // bed anyway, and a software renderer pays for every pixel of it.
  void FitDropLine(TGLSceneObject* sceneObject) const;
  // Draws the drop lines of every shown object in one go (their own lines are not drawn).
  TGLSceneObject* DropLines() const;
  // Takes an object whose save failed out of the scene and the list.
  void Discard(TGLSceneObject* sceneObject);

private:
  bool plotShown(const TMarkRecord& e) const;
  TGLSceneObject* newMarkObject(int type, int32_t colour, bool created);
  void addDropLine(TGLSceneObject* parent);
  void drawDropLines(TRenderContextInfo& rci) const;
  void report(const std::string& text);
  void beginBuild();
  void endBuild();
  double now() const;
  TGLSceneObject* root() const;
  TGLSceneObject* lineLayer() const;

  TGLSceneViewer* viewer_;
  TGLTerrainRenderer* terrain_ = nullptr;
  int currentIndex_ = -1;
  TGLMaterialLibrary* materials_;
  TGLScene* scene_;
  std::vector<std::unique_ptr<TMarkObject>> list_;
  int mode_ = 0;
  TGLBitmapFont* font_;
  int markType_ = marks::kFish;
  float verticalScale_ = 1;
  bool lineHasNodes_ = false;
  TBQXBitmapHDS* hds_ = nullptr;
  TGLSceneObject* lastCreated_ = nullptr;
  int lineNodeCount_ = 0;
  int cellSize_ = 1;
  int plotFilter_ = 1;
  int currentPlot_ = 1;
  int32_t colour_ = 0xFFFFFF;
  marks::TMarkSettings settings_;
  TB3DDataModule* dm_;
  TGLSceneObject* lineLayer_ = nullptr;
  TGLDirectOpenGL* dropLines_ = nullptr;
  // While a rebuild runs, its errors are gathered and shown once at its end.
  bool building_ = false;
  std::vector<std::string> buildErrors_;
};
