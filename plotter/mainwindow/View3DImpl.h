/*
 * Lets a source file of the main window use and delete the window's members through one include,
 * and defines the holder that owns the memory viewer.
 */
#pragma once
// What the main window's source files share: the complete types of its members.
#include "Common/components/FRMPLACEMNT.h"
#include "Common/components/Scale.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/terrain/DepthPalette.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/Viewer.h"
#include "platform/winmsg/MessageWindow.h"
#include "plotter/mainwindow/View3D.h"
#include "plotter/mainwindow/View3DColours.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/Targets.h"
#include "plotter/vessel/TrackLines.h"

struct TGLMemoryViewerHolder {
  // May be empty: FormDestroy tests it before it has the viewer release its GL handles.
  std::unique_ptr<TGLMemoryViewer> viewer;
};
