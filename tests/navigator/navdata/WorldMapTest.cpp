// The area selector's world map drawn from the Digital Chart of the World the install step reads,
// probed where land and sea are beyond doubt; each position becomes a pixel through the selector's
// own frame, so a map drawn in another frame puts these probes on the wrong side of a coast.
#include <gtest/gtest.h>

#include <cstdio>

#include "Common/exchange/WorldMap.h"
#include "navigator/navdata/Outlines.h"

namespace {

// The pixel whose cell holds the position, found by the frame's own pixel-to-position rules.
bool PixelOf(const qmmercator::TMerc& frame, double lat, double lon, int& x, int& y) {
  if (lon < 0) lon += 360;
  for (x = 0; x < frame.Width() && frame.XToLong(x + 1) <= lon;) ++x;
  for (y = 0; y < frame.Height() && frame.YToLat(y + 1) >= lat;) ++y;
  return x < frame.Width() && y < frame.Height();
}

}  // namespace

TEST(WorldMap, LandAndSeaLieWhereTheSelectorsFrameFindsThem) {
  std::string why;
  const auto list = navdata::ReadCountryList("/usr/share/gmt-dcw/dcw-countries.txt", &why);
  std::vector<navdata::TCountry> countries;
  ASSERT_TRUE(!list.empty() && navdata::ReadCountries(navdata::kDefaultDcwFile, list, countries, &why)) << why;
  std::vector<worldmap::TRing> land;
  for (const navdata::TCountry& c : countries) land.insert(land.end(), c.Rings.begin(), c.Rings.end());

  const TArgbImage map = worldmap::Draw(land);
  ASSERT_EQ(map.width, worldmap::kWidth);
  ASSERT_EQ(map.height, worldmap::kHeight);
  const qmmercator::TMerc frame = worldmap::Frame(map.width, map.height);

  struct Probe {
    const char* where;
    double lat, lon;
    std::uint32_t colour;
  } probes[] = {
      {"mid-Atlantic", 30, -40, worldmap::kSea},
      {"Gulf of Guinea on Greenwich", 0, 0, worldmap::kSea},
      {"mid-Pacific east of the date line", 0, -150, worldmap::kSea},
      {"Southern Ocean", -60, 90, worldmap::kSea},
      {"Arctic Ocean near the north edge", 76, -160, worldmap::kSea},
      {"central Africa", 0, 22, worldmap::kLand},
      {"Australia's interior", -25, 134, worldmap::kLand},
      {"Ghana west of Greenwich (last column)", 8, -1, worldmap::kLand},
      {"Algeria east of Greenwich (first column)", 28, 0.3, worldmap::kLand},
      {"eastern Siberia west of the date line", 66, 175, worldmap::kLand},
      {"Alaska east of the date line", 65, -155, worldmap::kLand},
      {"Greenland", 72, -40, worldmap::kLand},
      {"Antarctica near the south edge (ring closed over the pole)", -76, 30, worldmap::kLand},
  };
  for (const Probe& p : probes) {
    int x, y;
    ASSERT_TRUE(PixelOf(frame, p.lat, p.lon, x, y)) << p.where;
    char got[16];
    std::snprintf(got, sizeof got, "%08X", map.At(x, y));
    EXPECT_EQ(map.At(x, y), p.colour) << p.where << " at pixel " << x << "," << y << " is " << got;
  }

  // Eastwards from Brazil's interior into the Atlantic: land, one coast of two pixels, sea.
  int x0, y, x1, unused;
  ASSERT_TRUE(PixelOf(frame, -10, -45, x0, y) && PixelOf(frame, -10, -25, x1, unused));
  std::string run;
  for (int x = x0; x <= x1; ++x) {
    const char c = map.At(x, y) == worldmap::kLand ? 'L' : map.At(x, y) == worldmap::kSea ? 'S' : 'C';
    if (run.empty() || run.back() != c || c == 'C') run += c;
  }
  EXPECT_EQ(run, "LCCS");
}
