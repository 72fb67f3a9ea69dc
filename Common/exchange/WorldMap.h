#pragma once
// The area selector's world map: a Mercator picture of longitudes 0° to 360° east and latitudes
// 77° S to 77° N, land drawn from outline rings over the sea, with the coasts marked. Made once at
// install time; the selector's frame turns its pixels back into positions.
#include <cstdint>
#include <utility>
#include <vector>

#include "Common/exchange/Etopo1.h"
#include "Common/exchange/QMMercator.h"

namespace worldmap {

inline constexpr double kWest = 0, kEast = 360, kSouth = -77, kNorth = 77;
// Twice the selector's view across, so that a nearest-pixel fit keeps every coast; the height
// keeps Mercator's shape for this window.
inline constexpr int kWidth = 676, kHeight = 467;

inline constexpr std::uint32_t kSea = 0xFF2A6EBE, kLand = 0xFFA4C47C, kCoast = 0xFF30402A;

using TRing = std::vector<std::pair<double, double>>;  // longitude, latitude in degrees

// The frame of the whole map at a picture size.
qmmercator::TMerc Frame(int width, int height);

// The map of `width` x `height` pixels: a pixel is land when its centre lies inside any ring
// (even-odd within a ring, rings joined). Rings may use -180..180 or 0..360 longitudes; ring
// points towards a pole are fine. A pixel beside one of the other kind (east and west wrap
// round) is coast, so coasts are two pixels wide.
TArgbImage Draw(const std::vector<TRing>& land, int width = kWidth, int height = kHeight);

}  // namespace worldmap
