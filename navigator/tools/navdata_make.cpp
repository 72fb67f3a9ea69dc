// Makes the navigator's data folder: the environment file, the two world textures and the
// outline layers, from the public Digital Chart of the World (Debian's gmt-dcw, LGPL).
// Usage: navdata_make <folder> [dcw-gmt.nc [dcw-countries.txt]]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "navigator/navdata/Outlines.h"
#include "platform/globe/GlobeData.h"
#include "platform/globe/TextureData.h"

using namespace globe;
using navdata::TCountry;
using navdata::TRing;

namespace {

// One layer's level of detail: rings simplified within `tolerance` degrees; islands smaller
// than `smallest` degrees across are left out.
struct TDetail {
  double tolerance;
  double smallest;
};

// Takes the longer side of the ring's bounding box, in plain degrees with no allowance for
// latitude: 0.6 wide by 0.2 high passes a limit of 0.5. The start values lie outside any
// coordinate, so the first point replaces all four, and an empty ring gives -2e9 and fails.
bool LargeEnough(const TRing& r, double smallest) {
  double w = 1e9, e = -1e9, s = 1e9, n = -1e9;
  for (const auto& [lon, lat] : r) w = std::min(w, lon), e = std::max(e, lon), s = std::min(s, lat), n = std::max(n, lat);
  return std::max(e - w, n - s) >= smallest;
}

// Turns one country into one titled object with a chain for each ring that passes both filters,
// and hands its ownership to the layer. A country with no ring left is not added at all, so a
// lookup by its title finds nothing.
void addCountry(TGlobeLayer& layer, const std::string& title, const TCountry& c, TDetail d) {
  auto o = std::make_unique<TGeoDataObject>();
  o->Title = title;
  // Must equal the ID of the polygon presenter that the navigator registers in LoadOutlineLayers.
  o->PresenterID = 50;
  for (const TRing& r : c.Rings) {
    if (!LargeEnough(r, d.smallest)) continue;
    const TRing s = navdata::Simplify(r, d.tolerance);
    // Simplifying can flatten a ring to its two end points, which enclose no area.
    if (s.size() < 3) continue;
    std::vector<TPointLL> chain;
    chain.reserve(s.size());
    for (const auto& [lon, lat] : s) chain.push_back(PointLLFromDeg(std::clamp(lon, -180.0, 180.0), std::clamp(lat, -90.0, 90.0)));
    o->Chains.push_back(std::move(chain));
  }
  if (!o->Chains.empty()) layer.Add(std::move(o));
}

// The result points into the vector and holds only while that vector is left unchanged; null when
// the code is absent.
const TCountry* find(const std::vector<TCountry>& all, const std::string& code) {
  for (const TCountry& c : all)
    if (c.Code == code) return &c;
  return nullptr;
}

// Paints sea row by row, then land over it, with longitude and latitude mapped evenly to x and y.
// Latitude is taken at the row's centre: row 0 of 1024 is 89.91 degrees. The sea runs from (20,
// 80, 150) at the poles to (20, 96, 200) at the equator.
QImage worldImage(int w, int h, const std::vector<TCountry>& countries) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const double lat = 90 - 180.0 * (y + 0.5) / h;
    const int deep = int(90 + 50 * std::cos(lat * 3.14159265 / 180));
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(20, 50 + deep / 3, deep + 60));
  }
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  // Half a pixel in degrees, about 0.088 for a width of 2048, so simplifying stays below what the
  // picture can show.
  const double tolerance = 360.0 / w / 2;
  for (const TCountry& c : countries) {
    const bool ice = c.Code == "AQ" || c.Code == "GL";
    // Derives a fixed green from the code, so both textures agree. "NZ" gives 78 * 7 + 90 * 13 =
    // 1716, hence red 70 + 36 and green 130 + 17.
    const unsigned shade = unsigned(c.Code[0]) * 7u + unsigned(c.Code[1]) * 13u;
    p.setBrush(ice ? QColor(235, 240, 245) : QColor(70 + int(shade % 40), 130 + int(shade / 40 % 25), 70));
    for (const TRing& r : c.Rings) {
      QPolygonF poly;
      for (const auto& [lon, lat] : navdata::Simplify(r, tolerance))
        poly << QPointF((lon + 180) / 360 * w, (90 - lat) / 180 * h);
      p.drawPolygon(poly, Qt::OddEvenFill);
    }
  }
  p.end();
  return img;
}
bool writeTexture(const std::string& path, const QImage& rgb) {
  const QImage q = rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
  TBitmap8 b;
  b.Resize(q.width(), q.height());
  const auto table = q.colorTable();
  for (int i = 0; i < table.size() && i < 256; ++i) b.Palette[size_t(i)] = table[i] & 0xFFFFFFu;
  // Copied row by row because QImage pads its scan lines to four bytes.
  for (int y = 0; y < q.height(); ++y) std::memcpy(b.Row(y), q.constScanLine(y), size_t(q.width()));
  return WriteFileBytes(path, WriteBitmap8(b));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: navdata_make <folder> [dcw-gmt.nc [dcw-countries.txt]]\n");
    return 2;
  }
  // Has to come before the application object, which picks the platform plugin; offscreen lets the
  // tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::string dir = argv[1];
  const std::string ncFile = argc > 2 ? argv[2] : navdata::kDefaultDcwFile;
  const std::string listFile =
      argc > 3 ? argv[3] : (std::filesystem::path(ncFile).parent_path() / "dcw-countries.txt").string();

  std::string why;
  const auto list = navdata::ReadCountryList(listFile, &why);
  std::vector<TCountry> countries;
  // Either reader leaves its reason in `why`; an empty list stops here before the netCDF file is
  // opened.
  if (list.empty() || !navdata::ReadCountries(ncFile, list, countries, &why)) {
    std::fprintf(stderr, "navdata_make: %s (the outlines come from the gmt-dcw package)\n", why.c_str());
    return 1;
  }
  const TCountry* nzData = find(countries, "NZ");
  const TCountry* auData = find(countries, "AU");
  if (!nzData || !auData) {
    std::fprintf(stderr, "navdata_make: %s has no New Zealand or Australia\n", ncFile.c_str());
    return 1;
  }

  // The coastline layer is the coarse world; the navigator finds New Zealand and Australia in it
  // by these titles.
  TGlobeLayer coast;
  coast.Title = "Coastline";
  TGlobeLayer world;
  world.Title = "Countries";
  for (const TCountry& c : countries) {
    const std::string title = c.Code == "NZ" ? "New Zealand" : c.Code == "AU" ? "Australia" : c.Name;
    addCountry(coast, title, c, {0.08, 0.5});
    addCountry(world, c.Name, c, {0.03, 0.15});
  }
  TGlobeLayer nz;
  nz.Title = "New Zealand";
  addCountry(nz, "New Zealand", *nzData, {0.002, 0.01});
  TGlobeLayer au;
  au.Title = "Australia";
  addCountry(au, "Australia", *auData, {0.004, 0.02});

  std::filesystem::create_directories(dir);
  // The chain stops at the first failed write, and `ok` carries that on so that later files are
  // not attempted.
  bool ok = WriteLayerFile(dir + "/coast.lyr", coast) && WriteLayerFile(dir + "/countries.lyr", world) &&
            WriteLayerFile(dir + "/NZ.lyr", nz) && WriteLayerFile(dir + "/Australia.lyr", au);
  TGlobeEnvironment env;
  env.DataDirectory.clear();  // the environment file's own folder
  env.SurfaceColour = 0xFF0000;
  env.SurfaceTexture = "world.bmp";
  // Only the coastline is named here, which makes it the environment's first layer, the one the
  // navigator's CoastlineLayer returns. The navigator loads the other three layers itself.
  env.Layers = {"coast.lyr"};
  ok = ok && WriteEnvironmentFile(dir + "/tglobe.env", env);
  ok = ok && writeTexture(dir + "/world.bmp", worldImage(2048, 1024, countries)) &&
       writeTexture(dir + "/worldorg.bmp", worldImage(512, 256, countries));
  if (!ok) {
    std::fprintf(stderr, "navdata_make: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
