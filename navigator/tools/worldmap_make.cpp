// Makes the area selector's world map (Quaymaster, Gridwright) from the land outlines of the
// public Digital Chart of the World (Debian's gmt-dcw, LGPL), the data the navigator's maps come
// from. The picture replaces the file in one step, so a selector never reads half of it.
// Usage: worldmap_make <world.jpg> [dcw-gmt.nc [dcw-countries.txt]]
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/exchange/WorldMap.h"
#include "navigator/navdata/Outlines.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: worldmap_make <world.jpg> [dcw-gmt.nc [dcw-countries.txt]]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // finds the JPEG writer among Qt's plugins
  const std::filesystem::path target = argv[1];
  const std::string ncFile = argc > 2 ? argv[2] : navdata::kDefaultDcwFile;
  const std::string listFile =
      argc > 3 ? argv[3] : (std::filesystem::path(ncFile).parent_path() / "dcw-countries.txt").string();

  std::string why;
  const auto list = navdata::ReadCountryList(listFile, &why);
  std::vector<navdata::TCountry> countries;
  if (list.empty() || !navdata::ReadCountries(ncFile, list, countries, &why)) {
    std::fprintf(stderr, "worldmap_make: %s (the outlines come from the gmt-dcw package)\n", why.c_str());
    return 1;
  }
  std::vector<worldmap::TRing> land;
  for (navdata::TCountry& c : countries)
    for (navdata::TRing& r : c.Rings) land.push_back(std::move(r));
  if (land.empty()) {
    std::fprintf(stderr, "worldmap_make: %s holds no outline\n", ncFile.c_str());
    return 1;
  }

  const TArgbImage map = worldmap::Draw(land);
  QImage img(map.width, map.height, QImage::Format_RGB32);
  for (int y = 0; y < map.height; ++y)
    std::copy_n(map.pixels.data() + static_cast<std::size_t>(y) * map.width, map.width,
                reinterpret_cast<std::uint32_t*>(img.scanLine(y)));

  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::filesystem::path temporary = target.string() + ".tmp" + std::to_string(::getpid());
  if (!img.save(QString::fromStdString(temporary.string()), "JPG", 92)) {
    std::filesystem::remove(temporary, ec);
    std::fprintf(stderr, "worldmap_make: cannot write %s\n", temporary.c_str());
    return 1;
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    std::fprintf(stderr, "worldmap_make: cannot write %s\n", target.c_str());
    return 1;
  }
  return 0;
}
