#pragma once
// The main window's links to the suite and to an outside chart plotter: the status lights, the
// logging switch, the system tick's state, the program-start commands, and what the scene shows
// of the outside plotter (View3DLinks.cpp, View3DPlotter.cpp).
#include <cstdint>
#include <memory>
#include <string>

#include "plotter/links/PlotterExchange.h"
#include "plotter/links/SuiteLinks.h"

class QAction;
class QMenu;
class QToolButton;
class QWidget;
class TORVLED;
class TGLDummyCube;
class TGLSceneObject;

// Where the scene stood when objects were placed by latitude and longitude: the grid's origin
// and cell size and the terrain's scale (in any other frame they stand at the wrong place), and
// the centre of the area loaded then.
struct TSceneFrame {
  int OriginX = 0, OriginY = 0, Cell = 0;
  float ScaleX = 0, ScaleY = 0;
  double CentreLat = 0, CentreLon = 0;
  bool SamePlacement(const TSceneFrame& o) const {
    return OriginX == o.OriginX && OriginY == o.OriginY && Cell == o.Cell && ScaleX == o.ScaleX && ScaleY == o.ScaleY;
  }
  bool operator==(const TSceneFrame&) const = default;
};

struct TView3DLinks {
  // Status lights.
  QWidget* panStatus = nullptr;
  TORVLED* ledKeelby = nullptr;
  TORVLED* ledBrineDBLog = nullptr;
  TORVLED* ledFirebird = nullptr;
  TORVLED* ledGPS = nullptr;
  TORVLED* ledDepth = nullptr;
  TORVLED* ledRH = nullptr;
  // Commands.
  QMenu* mnuDataMaintenance = nullptr;
  QAction* mnuBackup = nullptr;
  QAction* mnuRestore = nullptr;
  QAction* ValidateDatabase1 = nullptr;
  QAction* mnuGridWright = nullptr;
  QAction* actBoatPainter = nullptr;
  QToolButton* btnNavigator = nullptr;

  links::TSystemTick SystemTick;
  bool LoggerModeQuestionPending = true;

  // The outside plotter.
  bool PlotterExchangeOK = true;
  bool MouseOutsideView = true;
  bool CursorOnPlotter = false;
  plotx::TPlotterSync Sync;
  plotx::TCursorThrottle CursorThrottle;
  TGLDummyCube* PlotContainer = nullptr;  // the outside plotter's plots (key = slot)
  TGLDummyCube* LineContainer = nullptr;  // its lines (key = slot)
  TGLSceneObject* GhostCursor = nullptr;
  double GhostLat = 0, GhostLon = 0;
  // The frames the plots and lines, and the ghost, were placed in (none yet at the start).
  TSceneFrame PlotFrame, GhostFrame;
  bool MarksExcessReported = false, LinesExcessReported = false;
};
