/*
 * Draws a window of a relief grid file as a coloured Mercator picture. The window's width in
 * degrees sets the number of columns, and the height follows from the Mercator proportions. For
 * each picture row, the latitude selects one file row, the needed stretch is read in a single
 * call, and the palette colours each height. A window that crosses the 180° meridian is drawn in
 * two passes that join at the column where the first one stopped.
 */
#include "Common/exchange/Etopo1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Common/exchange/DepthPalette32.h"
#include "Common/exchange/QMMercator.h"

namespace {

// Closes the descriptor on each of the early returns as well as at the end.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TEtopo1::TEtopo1(std::string path) : path_(std::move(path)) {}

bool TEtopo1::Exists() const {
  struct stat st{};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<TArgbImage> TEtopo1::RenderArea(TDepthPalette32& palette, double north, double south, double east,
                                              double west, bool& reduced) const {
  reduced = false;
  Fd file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) return std::nullopt;
  // A row takes 43200 bytes; an incomplete row at the end of the file is not counted.
  const long long rows = st.st_size / (2LL * kColumns);
  // One NaN or infinite edge makes the whole sum non-finite, so a single test covers all four.
  if (rows <= 0 || !std::isfinite(north + south + east + west)) return std::nullopt;
  // Mercator runs to infinity at the poles, so the edges stop just short of them.
  north = std::clamp(north, -89.99, 89.99);
  south = std::clamp(south, -89.99, 89.99);

  // 10 degrees are 600 minutes and give 300 columns. The cap takes effect beyond about 34 degrees.
  long long w = std::llround((east - west) * 60.0) / 2;
  if (w > kMaxWidth) {
    w = kMaxWidth;
    reduced = true;
  }
  if (w < 1) return std::nullopt;
  double xw, ys, xe, yn;
  qmmercator::LatLongToMercator(west, south, xw, ys);
  qmmercator::LatLongToMercator(east, north, xe, yn);
  const double perColumn = (xe - xw) / static_cast<double>(w);
  // Dividing by the column step gives rows and columns the same Mercator scale. The limit below
  // bounds the memory of tall, narrow windows.
  const long long h = std::llround((yn - ys) / perColumn);
  if (h < 1 || h > 16 * kMaxWidth) return std::nullopt;
  const double perRow = (yn - ys) / static_cast<double>(h);
  const float degPerColumn = static_cast<float>((east - west) / static_cast<double>(w));

  TArgbImage img;
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  // Pixels that are never filled stay 0, which is fully transparent.
  img.pixels.assign(static_cast<std::size_t>(w * h), 0u);

  double westP = west > 180 ? west - 360 : west;
  double eastP = east > 180 ? east - 360 : east;
  // 170 to 190 becomes 170 to -170 and so crosses. The second test catches 0 to 360, where both
  // ends come out as 0.
  const bool crosses = eastP < westP || (eastP == 0 && west < 180);
  if (crosses) eastP = 179.97;

  std::vector<std::uint8_t> span;
  // One pass over the rows; returns the bitmap column where the last row stopped.
  auto pass = [&](double westDeg, double eastDeg, int startColumn) {
    // File columns count minutes from 180° W, so longitude 0 is column 10800.
    const long long c0 = std::llround((westDeg + 180.0) * 60.0);
    long long r = std::llround((90.0 - north) * 60.0);
    double y = yn;
    int stop = startColumn;
    for (long long row = 0; row < h; ++row) {
      // The file columns this row needs, read as one span (the last column wraps to the first).
      std::vector<std::pair<int, long long>> want;
      long long c = c0;
      double lon = static_cast<double>(c) / 60.0 - 180.0;
      int i = startColumn;
      for (; lon < eastDeg && i < w; ++i) {
        want.emplace_back(i, ((c % kColumns) + kColumns) % kColumns);
        lon += degPerColumn;
        c = std::llround((lon + 180.0) * 60.0);
      }
      stop = i;
      // Rows beyond the file's extent repeat its first or last row.
      const long long fileRow = std::clamp<long long>(r, 0, rows - 1);
      if (!want.empty()) {
        long long lo = kColumns, hi = -1;
        for (const auto& [px, col] : want) {
          lo = std::min(lo, col);
          hi = std::max(hi, col);
        }
        span.resize(static_cast<std::size_t>(hi - lo + 1) * 2);
        const off_t at = static_cast<off_t>((fileRow * kColumns + lo) * 2);
        const ssize_t got = ::pread(file.fd, span.data(), span.size(), at);
        for (const auto& [px, col] : want) {
          const std::size_t k = static_cast<std::size_t>(col - lo) * 2;
          // After a failed or short read, the pixels whose bytes did not arrive are left
          // transparent.
          if (got < 0 || k + 2 > static_cast<std::size_t>(got)) continue;
          // The high byte comes first: FF 9C is read as -100.
          const auto v = static_cast<std::int16_t>((span[k] << 8) | span[k + 1]);
          img.pixels[static_cast<std::size_t>(row * w + px)] = palette.ColourOfDepth(v);
        }
      }
      // The steps are even in Mercator y, not in degrees, so the latitude and its file row are
      // worked out anew for each picture row.
      y -= perRow;
      double lat, lonDummy;
      qmmercator::MercatorToLatLong(y, 0, lat, lonDummy);
      r = std::llround((90.0 - lat) * 60.0);
    }
    return stop;
  };
  const int stopped = pass(westP, eastP, 0);
  if (crosses) pass(-180.0, east > 180 ? east - 360 : east, stopped);
  return img;
}
