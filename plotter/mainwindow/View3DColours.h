#pragma once
// What the main window keeps for the colours of its terrain.
#include <QImage>
#include <cstdint>

#include "plotter/terrain/BenthoraTexturing.h"

struct TTerrainColours {
  BenthoraTexturing::TLandTextureSet Land;
  bool Loaded = false;  // land set and detail map, once per run
  QImage Terrain, Seafloor;
  BenthoraTexturing::TSeafloorCoverage Coverage;
  BenthoraTexturing::TDepthColourTable DepthColours;
  bool InBuild = false;  // a texture build waits for the height source; no second one meanwhile
  bool InApply = false;
  // The grid generation the land colours of Terrain were made for; what "landtex" holds (-1
  // nothing of Terrain yet, 0 its land colours, 1 land and depth colours) and of which generation.
  uint64_t LandGeneration = 0;
  int LandtexKind = -1;
  uint64_t LandtexGeneration = 0;
};
