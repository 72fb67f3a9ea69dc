#pragma once
// What the 2D chart's status should read: a position as it writes it, the position of a pixel of
// a chart over the loaded window, and the stored depth under it.
#include <QString>
#include <QStringList>
#include <QPoint>
#include <cmath>

#include "Common/heightsource/BQXHeightData.h"

namespace chartreadings {

// A position as the chart's status writes it, "57 5.9594 N  :  0 28.9726 W", in degrees.
inline bool ParsePosition(const QString& text, double& lat, double& lon) {
  const QStringList halves = text.split(':');
  auto one = [](const QString& part, const char* plus, const char* minus, double& v) {
    const QStringList f = part.simplified().split(' ');
    bool degOk = false, minOk = false;
    if (f.size() != 3) return false;
    const double d = f[0].toDouble(&degOk), m = f[1].toDouble(&minOk);
    if (!degOk || !minOk || m < 0 || m >= 60 || (f[2] != plus && f[2] != minus)) return false;
    v = (d + m / 60) * (f[2] == minus ? -1 : 1);
    return true;
  };
  return halves.size() == 2 && one(halves[0], "N", "S", lat) && one(halves[1], "E", "W", lon);
}

// The position of pixel (x, y) of a chart of w x h pixels over the loaded window, on the
// Mercator projection a chart is drawn in.
inline void ChartPosition(const TBQXBitmapHDS::TExtent& e, int w, int h, int x, int y, double& lat, double& lon) {
  const auto mercY = [](double deg) { return std::log(std::tan(M_PI / 4 + deg * M_PI / 360)); };
  lon = e.West + (e.East - e.West) * x / w;
  const double my = mercY(e.North) - (mercY(e.North) - mercY(e.South)) * y / h;
  lat = (2 * std::atan(std::exp(my)) - M_PI / 2) * 180 / M_PI;
}

// The stored bed height (depth-scale units) of the cell under pixel (x, y) of a chart of w x h
// pixels showing the whole loaded window, its rows from the north.
inline int StoredHeight(TBQXBitmapHDS& hds, int w, int h, int x, int y) {
  const int g = hds.GridSize();
  TBQXBitmapHDS::TReadLock lock(hds);
  return hds.HeightAt(x * g / w, g - 1 - y * g / h);
}

// A pixel near `at` that lies well inside one cell of the window, away from a cell's edge.
inline QPoint InsideACell(QPoint at, int w, int h, int grid) {
  const auto mid = [grid](int v, int size) {
    for (int d : {0, 1, -1, 2, -2, 3, -3, 4, -4}) {
      const double f = double(v + d) * grid / size;
      if (v + d >= 0 && v + d < size && f - std::floor(f) > 0.25 && f - std::floor(f) < 0.75) return v + d;
    }
    return v;
  };
  return {mid(at.x(), w), mid(at.y(), h)};
}

}  // namespace chartreadings
