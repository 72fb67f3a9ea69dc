/*
 * Follows country outlines from packed 16-bit numbers to rings that fit a map from -180 to 180
 * degrees: decoding, cutting or closing at the date line, simplifying, and reading a netCDF file.
 * Rings are lists of longitude and latitude pairs in degrees. The last test writes its own small
 * file and country list and takes them through the reader, where decoding and the date line cut
 * meet; the others hand their numbers straight to one function.
 */
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "navigator/navdata/Outlines.h"

using navdata::TRing;

namespace {

// The start value is above any longitude, so an empty ring gives 1e9 and not a place on the map.
double MinLon(const TRing& r) {
  double m = 1e9;
  for (const auto& p : r) m = std::min(m, p.first);
  return m;
}
double MaxLon(const TRing& r) {
  double m = -1e9;
  for (const auto& p : r) m = std::max(m, p.first);
  return m;
}

}  // namespace

TEST(Outlines, DecodeSplitsAtTheBreakAndDropsRunsTooShortForARing) {
  // The value that ends a run in both arrays; it is no coordinate.
  const unsigned short B = 65535;
  // Scale 10: a step of 10 is one degree.
  const std::vector<unsigned short> lon{0, 10, 10, B, 0, 10, B, 20, 30, 30, 20};
  const std::vector<unsigned short> lat{0, 0, 10, B, 0, 0, B, 0, 0, 10, 10};
  const auto rings = navdata::DecodeRings(lon, lat, 170.0, 10.0, -40.0, 10.0);
  // Of the three runs the middle one has two points and is dropped. The last has no break after it
  // and still counts.
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0], (TRing{{170, -40}, {171, -40}, {171, -39}}));
  EXPECT_EQ(rings[1].size(), 4u);
  // A coordinate is the minimum plus the raw number over the scale: 170 + 30 / 10 = 173.
  EXPECT_DOUBLE_EQ(rings[1][2].first, 173.0);
  // One scale of 0 is enough to give nothing, though the latitude's is 10 here.
  EXPECT_TRUE(navdata::DecodeRings(lon, lat, 0, 0, 0, 10).empty());  // no scale: nothing, no division by 0
}

TEST(Outlines, RingsAreFittedIntoTheMapAtTheDateLine) {
  struct Case {
    const char* what;
    TRing ring;
    size_t parts;
    double west, east;  // of all parts together
  } cases[] = {
      {"inside", {{10, 0}, {20, 0}, {20, 10}}, 1, 10, 20},
      {"east of 180 moves a turn west", {{200, 0}, {210, 0}, {210, 10}}, 1, -160, -150},
      {"across 180 is cut into two", {{170, 0}, {190, 0}, {190, 10}, {170, 10}}, 2, -180, 180},
  };
  for (const Case& c : cases) {
    const auto parts = navdata::FitToDateLine(c.ring);
    ASSERT_EQ(parts.size(), c.parts) << c.what;
    double w = 1e9, e = -1e9;
    for (const TRing& p : parts) {
      // The span is taken over the parts together: the ring cut at 180 gives one part ending at
      // 180 and one starting at -180, hence -180 to 180.
      w = std::min(w, MinLon(p));
      e = std::max(e, MaxLon(p));
      EXPECT_GE(MinLon(p), -180.0) << c.what;
      EXPECT_LE(MaxLon(p), 180.0) << c.what;
    }
    EXPECT_DOUBLE_EQ(w, c.west) << c.what;
    EXPECT_DOUBLE_EQ(e, c.east) << c.what;
  }
  // The cut parts keep the latitudes of the crossing.
  const auto cut = navdata::FitToDateLine({{170, 0}, {190, 0}, {190, 10}, {170, 10}});
  // The edges that cross 180 run along latitudes 0 and 10, so a point put in at the cut can have
  // no other latitude.
  for (const TRing& p : cut)
    for (const auto& [lon, lat] : p) EXPECT_TRUE(lat == 0 || lat == 10);
}

TEST(Outlines, ARingRoundTheWorldIsClosedOverItsPole) {
  // Starts mid-way and jumps across the date line, as a southern continent's coast does.
  TRing ring;
  for (int lon = 0; lon <= 180; lon += 30) ring.emplace_back(lon, -70);
  for (int lon = -180; lon < 0; lon += 30) ring.emplace_back(lon, -72);
  const auto parts = navdata::FitToDateLine(ring);
  ASSERT_EQ(parts.size(), 1u);
  const TRing& r = parts[0];
  // The 13 coast points stay and two corners at the pole are added, which close the ring along the
  // map's lower edge.
  ASSERT_EQ(r.size(), ring.size() + 2);
  EXPECT_EQ(r.front(), (std::pair<double, double>{-180, -72}));  // starts at the jump
  EXPECT_EQ(r[r.size() - 3], (std::pair<double, double>{180, -70}));
  // Ends short of the map's edges are drawn out to them.
  const TRing shorter{{0, -70}, {90, -70}, {179.5, -70}, {-179.8, -71}, {-90, -72}};
  const TRing s = navdata::FitToDateLine(shorter).at(0);
  // The points at -179.8 and 179.5 leave gaps beside the edges; the ring reaches -180 and 180 at
  // their own latitudes, -71 and -70.
  EXPECT_EQ(s.front(), (std::pair<double, double>{-180, -71}));
  EXPECT_EQ(s[s.size() - 3], (std::pair<double, double>{180, -70}));
  EXPECT_EQ(s[s.size() - 2], (std::pair<double, double>{180, -90}));
  EXPECT_EQ(s.back(), (std::pair<double, double>{-180, -90}));
  EXPECT_EQ(r[r.size() - 2], (std::pair<double, double>{180, -90}));
  EXPECT_EQ(r.back(), (std::pair<double, double>{-180, -90}));
}

TEST(Outlines, SimplifyKeepsTheShapeWithinTheTolerance) {
  TRing wavy;
  // A zigzag of 0.001, a tenth of the tolerance, with one spike of 2 degrees at point 50.
  for (int i = 0; i <= 100; ++i) wavy.emplace_back(i * 0.1, (i % 2) * 0.001 + (i == 50 ? 2.0 : 0.0));
  const TRing s = navdata::Simplify(wavy, 0.01);
  EXPECT_EQ(s.front(), wavy.front());
  EXPECT_EQ(s.back(), wavy.back());
  EXPECT_LT(s.size(), 10u);
  EXPECT_NE(std::find(s.begin(), s.end(), wavy[50]), s.end());  // the spike is shape
  // A closed ring (first point = last) is not reduced to its two ends.
  const TRing square{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  // First and last point coincide, so the line between them has no length to measure the corners
  // against; all five points must come back.
  EXPECT_EQ(navdata::Simplify(square, 0.1), square);
}

TEST(Outlines, ReadsCountriesFromANetCdfFileAndSaysWhyNot) {
  const auto dir = std::filesystem::temp_directory_path() / ("navdata-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string nc = (dir / "dcw.nc").string(), list = (dir / "countries.txt").string();
  {
    int id = 0, dim = 0, vlon = 0, vlat = 0;
    ASSERT_EQ(nc_create(nc.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR);
    // Four corners and the closing break. The variables are found by the country code before the
    // underscore.
    nc_def_dim(id, "NZ_length", 5, &dim);
    nc_def_var(id, "NZ_lon", NC_USHORT, 1, &dim, &vlon);
    nc_def_var(id, "NZ_lat", NC_USHORT, 1, &dim, &vlat);
    const double lonMin = 178, latMin = -40, scale = 10;
    nc_put_att_double(id, vlon, "min", NC_DOUBLE, 1, &lonMin);
    nc_put_att_double(id, vlon, "scale", NC_DOUBLE, 1, &scale);
    nc_put_att_double(id, vlat, "min", NC_DOUBLE, 1, &latMin);
    nc_put_att_double(id, vlat, "scale", NC_DOUBLE, 1, &scale);
    nc_enddef(id);
    // Longitudes run from 178 to 178 + 40 / 10 = 182, latitudes from -40 to -39.
    const unsigned short lon[5] = {0, 40, 40, 0, 65535}, lat[5] = {0, 0, 10, 10, 65535};
    nc_put_var_ushort(id, vlon, lon);
    nc_put_var_ushort(id, vlat, lat);
    ASSERT_EQ(nc_close(id), NC_NOERR);
    // The temporary stream closes at the end of this statement, so the list is whole on disk
    // before it is read.
    std::ofstream(list) << "# list\nOC NZ New Zealand\nOC XX Nowhere\nbad\n";
  }
  std::string why;
  const auto countries = navdata::ReadCountryList(list, &why);
  // The comment line and the line without a code and name are passed over. A name may hold spaces,
  // as the next check shows.
  ASSERT_EQ(countries.size(), 2u);
  EXPECT_EQ(countries[0].second, "New Zealand");
  std::vector<navdata::TCountry> out;
  ASSERT_TRUE(navdata::ReadCountries(nc, countries, out, &why)) << why;
  // A listed country that the file lacks is left out without making the read fail.
  ASSERT_EQ(out.size(), 1u);  // the file has no "XX"
  EXPECT_EQ(out[0].Code, "NZ");
  EXPECT_EQ(out[0].Rings.size(), 2u);  // 178..182 is cut at the date line

  out.clear();
  EXPECT_FALSE(navdata::ReadCountries((dir / "none.nc").string(), countries, out, &why));
  // The reason must name the file, so that a user can tell which one could not be read.
  EXPECT_NE(why.find("none.nc"), std::string::npos);
  std::ofstream(dir / "junk.nc") << "not a netCDF file";
  EXPECT_FALSE(navdata::ReadCountries((dir / "junk.nc").string(), countries, out, &why));
  EXPECT_TRUE(navdata::ReadCountryList((dir / "missing.txt").string(), &why).empty());
  EXPECT_NE(why.find("missing.txt"), std::string::npos);
  std::filesystem::remove_all(dir);
}
