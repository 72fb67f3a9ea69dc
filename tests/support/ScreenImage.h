#pragma once
// A rectangle of the X display as a picture, to keep beside a test's output and look at.
#include <QImage>

#include <cstdint>
#include <vector>

#include "support/XDisplayDriver.h"

namespace testsupport {

// Null when the display could not be read.
inline QImage ScreenImage(int x, int y, int width, int height) {
  const std::vector<uint32_t> px = xdrive::Grab(x, y, width, height);
  if (px.size() != size_t(width) * size_t(height)) return {};
  QImage img(width, height, QImage::Format_RGB32);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) img.setPixel(i, j, 0xFF000000u | px[size_t(j) * size_t(width) + size_t(i)]);
  return img;
}

}  // namespace testsupport
