#pragma once
// The main window's trawl-net state: the settings taken from the net dialog, the scene objects
// of the net display and the per-frame bookkeeping.
#include <QPointer>
#include <string>

#include "plotter/vessel/NetCore.h"
#include "plotter/vessel/TerrainMatching.h"

class QAction;
class QTimer;
class TGLHUDText;
class TGLLines;
class TGLPlane;
class TGLPolygon;
class TGLSphere;
class TNetFrm;
class TfrmNetInfo;

struct TNetDisplay {
  bool On = false;
  bool Shown = false;
  int NetType = 0;
  int SystemIndex = 0;
  double Opening = 0, Spread = 0;  // metres
  double ModelOpening = -1;        // the opening the model was last sized for
  bool DisplayNetDepth = true;
  bool SensorPort = false, SensorStarboard = false, SensorHeadline = false, SensorCodend = false;
  bool ReloadPending = true;
  bool JustApplied = false;
  double LastDistance = 25;  // cells
  double NetDepth = 0;       // metres, the last placed depth
  double UserHeight = 0;     // computed nets: metres above the bottom (Page Up / Down)
  double NetHeight = 0;      // metres above the bottom, last reading
  bool LastInvalid = false;
  bool NoNetDepth = false;
  double GoodDepth = 0;       // metres, the last net depth the spike filter passed
  bool HavePosition = false;  // FixLat and FixLon place the net now
  int LastCode = 0;
  float LastScore = 0, LastCoverage = 0;
  double FixLat = 0, FixLon = 0, FixDepth = 0;
  double ReportedLat = 0, ReportedLon = 0;
  int Colour = 0;
  bool DriftPending = false;
  bool ApplyingWire = false;  // the spinner's apply switches the display on, which re-applies the wire
  std::string ShownFrameError;  // a per-frame error is shown once
  net::TTerrainMatching Matching;
  net::TNetColourState Colours;

  TGLPlane* PortDoor = nullptr;
  TGLPlane* StarboardDoor = nullptr;
  TGLLines* PortCable = nullptr;
  TGLLines* PortCableLower = nullptr;
  TGLLines* StarboardCable = nullptr;
  TGLLines* StarboardCableLower = nullptr;
  TGLHUDText* hudNetDepth = nullptr;
  TGLPolygon* GLSearchArea = nullptr;
  TGLSphere* GLITINet = nullptr;
  TGLLines* DriftLine = nullptr;
  QTimer* tmrSaveWireLenght = nullptr;
  QPointer<TNetFrm> Dialog;
  QPointer<TfrmNetInfo> Info;
  net::TNetModelSize Model;
};
