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
  bool MarksExcessReported = false, LinesExcessReported = false;
};
