#pragma once
// The area selector's Mercator frame: a window of longitudes and latitudes mapped onto a picture's
// pixels. Kept apart from the plotter's frame of the same name (no longitude normalisation here;
// a zero size becomes 1).
namespace qmmercator {

inline constexpr double kRadius = 6366197.724;

void LatLongToMercator(double lon, double lat, double& x, double& y);
void MercatorToLatLong(double y, double x, double& lat, double& lon);

class TMerc {
 public:
  TMerc(double west, double east, double south, double north, int width, int height);
  void SetWindow(double west, double east, double south, double north);
  void SetSize(int width, int height);
  static double MercY(double lat);
  double YToLat(double row) const;
  double XToLong(double column) const;

  double West() const { return west_; }
  double East() const { return east_; }
  double South() const { return south_; }
  double North() const { return north_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  double west_, east_, south_, north_;
  int width_ = 1, height_ = 1;
  double span_ = 0, yNorth_ = 0, ySouth_ = 0, yRange_ = 0;
};

}  // namespace qmmercator
