// Grids a million scattered soundings and traces contours over the result, and times the closest
// public tools (gdal_grid, gdal_contour) on the same data. See README.md.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Common/terrain/BQXFunctions.h"
#include "Common/terrain/Contour.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kSide = 1024;
constexpr double kCell = 40.0;
// One side of the square area in metres: 1024 cells of 40 m give 40,960 m.
constexpr double kSpan = kSide * kCell;
// Height units per metre: heights are whole decimetres, so a 25 m contour step is 250 units.
constexpr double kDepthScale = 10;
constexpr double kIntervalMetres = 25;

// Sea bed in decimetres: a sloping shelf with a trench, a pit and a field of banks and pits.
double Seabed(double x, double y) {
  // u and v run from 0 to 1 across the area. depth is in metres, positive downwards, until the
  // return turns it into a negative height in decimetres. At x = y = 0 practically only the 40 m
  // base counts, which gives -400.
  const double u = x / kSpan, v = y / kSpan;
  double depth = 40 + 500 * u + 60 * std::sin(7 * v + 3 * u) * std::cos(5 * u);
  depth += 120 * std::exp(-(std::pow(u - 0.3, 2) + std::pow(v - 0.6, 2)) / 0.004);
  depth -= 80 * std::exp(-(std::pow(u - 0.7, 2) + std::pow(v - 0.25, 2)) / 0.01);
  depth += 35 * std::sin(2 * M_PI * 6 * u) * std::sin(2 * M_PI * 5 * v);  // banks, pits, saddles
  // The floor of 5 m keeps the whole bed under water, so no result lies above -50.
  return -kDepthScale * std::max(depth, 5.0);
}

// Wall time of a shell command in seconds, process start included, or -1 when it fails. The number
// in the message is the raw wait status, so an exit code of 1 shows as 256.
double RunTimed(const std::string& command) {
  const auto t = Clock::now();
  const int rc = std::system(command.c_str());
  if (rc != 0) {
    std::cerr << "failed (" << rc << "): " << command << "\n";
    return -1;
  }
  return Since(t);
}

struct TLevelStats {
  int Count = 0;
  double Length = 0;
};

// Sums the straight segments, so an empty list or a single point gives 0. A closed line counts its
// last side only if its first point is repeated at the end.
double Length(const std::vector<TContourPoint>& pts) {
  double l = 0;
  for (std::size_t i = 1; i < pts.size(); ++i)
    l += std::hypot(pts[i].X - pts[i - 1].X, pts[i].Y - pts[i - 1].Y);
  return l;
}

// Lines of gdal_contour's CSV output (WKT geometry first, then ID and the level).
std::map<int, TLevelStats> ReadGdalLines(const std::string& path) {
  std::map<int, TLevelStats> stats;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto open = line.find('(');
    const auto close = line.find(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::vector<TContourPoint> pts;
    std::istringstream coords(line.substr(open + 1, close - open - 1));
    std::string pair;
    while (std::getline(coords, pair, ',')) {
      std::istringstream xy(pair);
      TContourPoint p;
      xy >> p.X >> p.Y;
      pts.push_back(p);
    }
    // The geometry has commas of its own, so the level is read after the last one: a row ending in
    // 0,-250 gives -250. Rounding turns it into the int key that is later looked up by TContour's
    // Level.
    const auto lastComma = line.rfind(',');
    const int level = static_cast<int>(std::lround(std::stod(line.substr(lastComma + 1))));
    stats[level].Count += 1;
    stats[level].Length += Length(pts);
  }
  return stats;
}

}  // namespace

int main(int argc, char** argv) {
  int points = 1000000, gdalPoints = 5000, threads = 1;
  std::string dir = "/tmp/bench_terrain";
  bool gdal = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i, so the loop does not take the value for an option; at the end of the list it
    // gives an empty string.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--points") points = std::stoi(next());
    else if (a == "--gdal-points") gdalPoints = std::stoi(next());
    else if (a == "--threads") threads = std::stoi(next());
    else if (a == "--dir") dir = next();
    else if (a == "--no-gdal") gdal = false;
    else {
      std::cerr << "usage: bench_terrain [--points N] [--gdal-points M] [--threads T] [--dir DIR] [--no-gdal]\n";
      return 2;
    }
  }
  // The subset is read from the front of the soundings, so it must not be larger than their
  // number.
  gdalPoints = std::min(gdalPoints, points);
  std::filesystem::create_directories(dir);

  // The fixed seed gives the same soundings on every run of one build, so times can be compared
  // between runs.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> u(0, kSpan);
  std::normal_distribution<double> noise(0, 2);
  std::vector<TDepthPoint> pts(static_cast<std::size_t>(points));
  for (auto& p : pts) {
    const double x = u(rng), y = u(rng);
    p = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(Seabed(x, y) + noise(rng))};
  }
  // The gdal input is written from this copy, so it holds the soundings as generated, whatever
  // GridDepth does with pts.
  const std::vector<TDepthPoint> original = pts;

  // Gridding, as the loader does it for a window of 1024 cells.
  const BQXFunctions::TGridArea area{0, kSpan, 0, kSpan};
  BQXFunctions::TDepthGridding state;
  state.DepthCount = points;
  state.CellSize = static_cast<int>(kCell);
  int count = points;
  auto t = Clock::now();
  TGrid lattice = BQXFunctions::GridDepth(pts, count, 64, kSide, 2000, 1.0, area, state);
  const double ourGrid = Since(t);

  std::vector<int16_t> heights(static_cast<std::size_t>(kSide) * kSide);
  int16_t lo = 32767;
  for (int x = 0; x < kSide; ++x)
    for (int y = 0; y < kSide; ++y) {
      // A cell's height is the mean of the four lattice nodes at its corners; cell (0, 0) uses
      // nodes 1 and 2 each way, cell 1023 nodes 1024 and 1025. The array is stored column by
      // column, y running fastest, and every later index must follow that.
      const double m = (lattice.Node(x + 1, y + 1) + lattice.Node(x + 2, y + 1) +
                        lattice.Node(x + 1, y + 2) + lattice.Node(x + 2, y + 2)) / 4;
      const auto h = static_cast<int16_t>(std::nearbyint(m));
      heights[static_cast<std::size_t>(x) * kSide + y] = h;
      lo = std::min(lo, h);
    }
  // Samples every seventh cell each way, 147 x 147 in all, against the bed without noise. The
  // height stands for the cell's centre, hence the half: cell (0, 0) is compared at 20 m, 20 m.
  double worst = 0;
  for (int x = 0; x < kSide; x += 7)
    for (int y = 0; y < kSide; y += 7)
      worst = std::max(worst, std::fabs(heights[static_cast<std::size_t>(x) * kSide + y] -
                                        Seabed((x + 0.5) * kCell, (y + 0.5) * kCell)));

  TContourLines contours;
  contours.Interval = kIntervalMetres;
  t = Clock::now();
  contours.Trace(heights.data(), kSide, true, kDepthScale, kCell, 0, lo);
  const double ourContour = Since(t);
  std::map<int, TLevelStats> ours;
  for (const TContour& c : contours.Lines) {
    ours[c.Level].Count += 1;
    ours[c.Level].Length += Length(c.Points);
  }

  std::printf("points %d, lattice %d x %d, height grid %d x %d, %zu contour lines on %zu levels\n",
              points, lattice.Columns, lattice.Rows, kSide, kSide, contours.Lines.size(), ours.size());
  std::printf("largest difference from the true sea bed (sampled): %.1f dm\n", worst);
  std::printf("ours: gridding %.3f s, contours %.3f s\n", ourGrid, ourContour);
  if (!gdal) return 0;

  // gdal_grid on the first gdalPoints soundings, same lattice, scaled to all of them.
  {
    // The enclosing block closes both streams, which flushes them to disk before gdal_grid opens
    // the files.
    std::ofstream csv(dir + "/points.csv");
    csv << "x,y,z\n";
    // Nine significant digits carry a float through text without loss.
    csv.precision(9);
    for (int i = 0; i < gdalPoints; ++i) csv << original[i].x << ',' << original[i].y << ',' << original[i].z << '\n';
    std::ofstream vrt(dir + "/points.vrt");
    vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"points\"><SrcDataSource>" << dir
        << "/points.csv</SrcDataSource><GeometryType>wkbPoint</GeometryType>"
           "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"z\"/>"
           "</OGRVRTLayer></OGRVRTDataSource>\n";
  }
  // Half a cell is 20 m. The extent from -20 to 40,980 m over 1025 pixels makes each pixel 40 m
  // wide, with centres at 0, 40 and so on to 40,960 m.
  const double cellHalf = kSpan / kSide / 2;  // gdal puts nodes at pixel centres
  std::ostringstream grid;
  grid << "gdal_grid -q --config GDAL_NUM_THREADS " << threads
       << " -a invdist:power=2:smoothing=44.72 -txe " << -cellHalf << ' ' << kSpan + cellHalf << " -tye "
       << -cellHalf << ' ' << kSpan + cellHalf << " -outsize 1025 1025 -ot Float32 -of GTiff -l points "
       << dir << "/points.vrt " << dir << "/grid.tif";
  const double gdalGridSubset = RunTimed(grid.str());

  // gdal_contour on our height grid, as a raw 16-bit raster whose pixel centres sit on the
  // tracer's lattice positions (grid index + 1).
  {
    std::ofstream raw(dir + "/heights.bil", std::ios::binary);
    for (int row = 0; row < kSide; ++row)
      for (int col = 0; col < kSide; ++col) {
        // Raster rows run from the top down while y runs upwards, so row 0 takes y = 1023 and the
        // last row y = 0.
        const int16_t h = heights[static_cast<std::size_t>(col) * kSide + (kSide - 1 - row)];
        raw.write(reinterpret_cast<const char*>(&h), 2);
      }
    std::ofstream hdr(dir + "/heights.hdr");
    hdr << "nrows " << kSide << "\nncols " << kSide << "\nnbands 1\nnbits 16\npixeltype signedint\n"
        << "byteorder I\nlayout bil\nulxmap 1\nulymap " << kSide << "\nxdim 1\nydim 1\n";
  }
  std::ostringstream levels;
  // gdal_contour gets exactly the levels our tracer found. They go over unscaled, because the
  // raster holds the same decimetre heights.
  for (const auto& [level, s] : ours) levels << ' ' << level;
  // A file left by an earlier run would otherwise be read as this run's result if gdal_contour
  // wrote nothing.
  std::filesystem::remove(dir + "/contours.csv");
  const std::string contour = "gdal_contour -q -a elev -fl" + levels.str() + ' ' + dir +
                              "/heights.bil " + dir + "/contours.csv -f CSV -lco GEOMETRY=AS_WKT";
  const double gdalContour = RunTimed(contour);

  // Without a search radius gdal_grid visits every point for every node, so its time grows in line
  // with the points: 0.5 s for 5,000 becomes 100 s for 1,000,000.
  std::printf("gdal_grid: %.3f s for %d points, scaled to %d points: %.1f s; ratio gdal/ours %.0f\n",
              gdalGridSubset, gdalPoints, points, gdalGridSubset * points / gdalPoints,
              gdalGridSubset * points / gdalPoints / ourGrid);
  std::printf("gdal_contour: %.3f s (process and file output included); ratio gdal/ours %.1f\n",
              gdalContour, gdalContour / ourContour);

  const auto theirs = ReadGdalLines(dir + "/contours.csv");
  std::printf("%8s %8s %8s %12s %12s %8s\n", "level", "lines", "gdal", "length", "gdal", "diff%");
  double sumOurs = 0, sumTheirs = 0;
  for (const auto& [level, s] : ours) {
    // A level that gdal did not return counts as no lines and zero length, and its difference
    // prints as 0 to avoid dividing by zero.
    const auto it = theirs.find(level);
    const TLevelStats g = it == theirs.end() ? TLevelStats{} : it->second;
    sumOurs += s.Length;
    sumTheirs += g.Length;
    std::printf("%8d %8d %8d %12.1f %12.1f %8.2f\n", level, s.Count, g.Count, s.Length, g.Length,
                g.Length > 0 ? 100 * (s.Length - g.Length) / g.Length : 0.0);
  }
  std::printf("all levels: length %.1f vs %.1f (%.2f%%)\n", sumOurs, sumTheirs,
              sumTheirs > 0 ? 100 * (sumOurs - sumTheirs) / sumTheirs : 0.0);
  return 0;
}
