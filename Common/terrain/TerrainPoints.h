#pragma once
// Point records of the height source's lists: fixed size so that millions fit in one load.
#include <cstdint>

// A height point: Mercator metres and a height in depth-scale units (positive upwards).
struct TDepthPoint {
  float x = 0;
  float y = 0;
  float z = 0;
};

// A roughness/hardness point: Mercator metres and the two classification values.
struct TRHPoint {
  float x = 0;
  float y = 0;
  int32_t Rough = 0;
  int32_t Hard = 0;
};

static_assert(sizeof(TDepthPoint) == 12);
static_assert(sizeof(TRHPoint) == 16);
