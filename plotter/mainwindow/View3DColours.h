#pragma once
// What the main window keeps for the colours of its terrain.
#include <QImage>

#include "plotter/terrain/BenthoraTexturing.h"

struct TTerrainColours {
  BenthoraTexturing::TLandTextureSet Land;
  bool Loaded = false;  // land set and detail map, once per run
  QImage Terrain, Seafloor;
  BenthoraTexturing::TSeafloorCoverage Coverage;
  BenthoraTexturing::TDepthColourTable DepthColours;
  bool InBuild = false;  // a texture build waits for the height source; no second one meanwhile
  bool InApply = false;
};
