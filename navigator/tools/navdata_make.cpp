// Makes the navigator's data folder: the environment file, the two world textures and the
// three outline layers. The shapes are our own stylised land masses (no outside coastline set),
// placed roughly where the continents are, with New Zealand and Australia drawn in detail.
// Usage: navdata_make <folder> [points-per-country]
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

#include "platform/globe/GlobeData.h"
#include "platform/globe/TextureData.h"

using namespace globe;

namespace {

struct Blob {
  const char* title;
  double lon, lat, rx, ry;
  unsigned seed;
};

// Land masses, roughly placed: centre, half extents in degrees.
const Blob kLand[] = {
    {"Africa", 20, 3, 24, 34, 1},          {"Europe", 15, 52, 22, 11, 2},       {"Asia", 95, 50, 55, 22, 3},
    {"India", 79, 20, 10, 12, 4},          {"Arabia", 46, 23, 10, 9, 5},        {"South East Asia", 103, 12, 8, 10, 6},
    {"North America", -100, 47, 32, 20, 7}, {"Central America", -90, 17, 9, 6, 8}, {"South America", -60, -15, 18, 33, 9},
    {"Greenland", -42, 73, 14, 9, 10},     {"Antarctica", 0, -83, 179, 6, 11},   {"Australia", 134, -25.5, 18, 13, 12},
    {"New Zealand", 172.5, -41.5, 4.5, 6.5, 13}, {"Japan", 138, 37, 3, 7, 14},   {"Borneo", 114, 1, 5, 4, 15},
    {"Madagascar", 47, -19, 3, 7, 16},     {"United Kingdom", -2, 54, 3, 5, 17}, {"Iceland", -19, 65, 4, 2, 18},
    {"Papua New Guinea", 143, -6, 8, 4, 19}, {"Sumatra", 101, 0, 3, 6, 20},     {"Sri Lanka", 81, 7.5, 1.2, 2, 21}};

double wobble(unsigned seed, double a) {
  double r = 1.0;
  for (int k = 2; k < 9; ++k) {
    const double ph = std::fmod(seed * 2.399963 * k, 6.2831853);
    r += 0.12 / k * 3 * std::sin(k * a + ph) + 0.03 * std::sin(k * 5.0 * a + ph * 3);
  }
  return std::max(r, 0.35);
}

std::vector<TPointLL> ring(const Blob& b, int points) {
  std::vector<TPointLL> out;
  out.reserve(size_t(points));
  for (int i = 0; i < points; ++i) {
    const double a = 2 * 3.14159265358979 * i / points;
    const double r = wobble(b.seed, a);
    const double lon = std::clamp(b.lon + b.rx * r * std::cos(a), -179.9, 179.9);
    const double lat = std::clamp(b.lat + b.ry * r * std::sin(a), -89.9, 89.9);
    out.push_back(PointLLFromDeg(lon, lat));
  }
  return out;
}

void addObject(TGlobeLayer& layer, const std::string& title, std::vector<TPointLL> chain) {
  auto o = std::make_unique<TGeoDataObject>();
  o->Title = title;
  o->PresenterID = 50;
  o->Chains.push_back(std::move(chain));
  layer.Add(std::move(o));
}

// Countries: each land mass cut into a grid of cells, each cell clipped to a smaller blob of
// its own so the layer is of a real outline set's size.
void countries(TGlobeLayer& layer, int pointsPerCountry) {
  unsigned seed = 100;
  for (const Blob& b : kLand) {
    if (std::string(b.title) == "Antarctica") continue;
    const int nx = std::max(1, int(b.rx / 7)), ny = std::max(1, int(b.ry / 7));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        Blob c{b.title, b.lon - b.rx * 0.6 + (i + 0.5) * b.rx * 1.2 / nx, b.lat - b.ry * 0.6 + (j + 0.5) * b.ry * 1.2 / ny,
               b.rx * 0.55 / nx, b.ry * 0.55 / ny, ++seed};
        addObject(layer, std::string(b.title) + " " + std::to_string(i * ny + j + 1), ring(c, pointsPerCountry));
      }
  }
}

QImage worldImage(int w, int h, int points) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const double lat = 90 - 180.0 * (y + 0.5) / h;
    const int deep = int(90 + 50 * std::cos(lat * 3.14159265 / 180));
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(20, 50 + deep / 3, deep + 60));
  }
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const Blob& b : kLand) {
    QPolygonF poly;
    for (const TPointLL& pt : ring(b, points))
      poly << QPointF((UnitsToDeg(pt.x) + 180) / 360 * w, (90 - UnitsToDeg(pt.y)) / 180 * h);
    const bool ice = b.lat < -60 || b.lat > 66;
    p.setPen(Qt::NoPen);
    p.setBrush(ice ? QColor(235, 240, 245) : QColor(70 + int(b.seed * 7 % 40), 140, 70));
    p.drawPolygon(poly);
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
  for (int y = 0; y < q.height(); ++y) std::memcpy(b.Row(y), q.constScanLine(y), size_t(q.width()));
  return WriteFileBytes(path, WriteBitmap8(b));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: navdata_make <folder> [points-per-country]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::string dir = argv[1];
  const int perCountry = argc > 2 ? std::clamp(std::atoi(argv[2]), 8, 5000) : 400;
  std::filesystem::create_directories(dir);

  TGlobeLayer coast;
  coast.Title = "Coastline";
  for (const Blob& b : kLand) addObject(coast, b.title, ring(b, 180));
  TGlobeLayer world;
  world.Title = "Countries";
  countries(world, perCountry);
  TGlobeLayer nz;
  nz.Title = "New Zealand";
  addObject(nz, "North Island", ring({"North Island", 175.5, -38.8, 2.6, 3.2, 31}, 3000));
  addObject(nz, "South Island", ring({"South Island", 170.5, -43.8, 3.4, 3.2, 32}, 3000));
  addObject(nz, "Stewart Island", ring({"Stewart Island", 167.9, -47.0, 0.4, 0.3, 33}, 400));
  TGlobeLayer au;
  au.Title = "Australia";
  addObject(au, "Mainland", ring(kLand[11], 8000));
  addObject(au, "Tasmania", ring({"Tasmania", 146.6, -42.0, 1.6, 1.2, 34}, 800));

  bool ok = WriteLayerFile(dir + "/coast.lyr", coast) && WriteLayerFile(dir + "/countries.lyr", world) &&
            WriteLayerFile(dir + "/NZ.lyr", nz) && WriteLayerFile(dir + "/Australia.lyr", au);
  TGlobeEnvironment env;
  env.DataDirectory.clear();  // the environment file's own folder
  env.SurfaceColour = 0xFF0000;
  env.SurfaceTexture = "world.bmp";
  env.Layers = {"coast.lyr"};
  ok = ok && WriteEnvironmentFile(dir + "/tglobe.env", env);
  ok = ok && writeTexture(dir + "/world.bmp", worldImage(2048, 1024, 720)) &&
       writeTexture(dir + "/worldorg.bmp", worldImage(512, 256, 180));
  if (!ok) {
    std::fprintf(stderr, "navdata_make: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
