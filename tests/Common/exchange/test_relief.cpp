/*
 * Checks the relief picture from its parts upwards: the colour table, the Mercator frame and the
 * rendering of a window. Relief writes a full-size but sparse file in which chosen boxes hold 150
 * and all else is 0. TwoBands paints those values green and red, so one pixel tells whether the
 * right cell was read. The expected rows come from a TMerc built over the same window as the
 * picture.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "Common/exchange/DepthPalette32.h"
#include "Common/exchange/Etopo1.h"
#include "Common/exchange/QMMercator.h"
#include "support/TempDir.h"

namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

TDepthPalette32 TwoBands() {
  TDepthPalette32 p;
  p.AddBand({0, 100, kRed, kRed});
  p.AddBand({100, 200, kGreen, kGreen});
  // Contour marks would put black entries in the table, so they are turned off to keep each band
  // one plain colour.
  p.SetContourMarks(false);
  return p;
}

// A full-size relief of zeros (sparse) with value 150 in the given boxes of whole arc-minutes.
struct Relief {
  // The folder must be declared before the path, since members are initialised in this order and
  // the path is built from it.
  testsupport::TempDir dir;
  std::string path = dir.file("Etopo1.bi2");
  Relief() {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    // 180 degrees of 60 rows make 10800 rows, with two bytes a value. Extending the file leaves a
    // hole that reads as zeros.
    EXPECT_EQ(::ftruncate(fd, 10800LL * TEtopo1::kColumns * 2), 0);
    ::close(fd);
  }
  void Fill(double west, double east, double south, double north) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    // Columns count east from -180 and rows south from 90. The box 20 to 21 east, 4 to 6 north
    // covers columns 12000 to 12059 and rows 5040 to 5159.
    const int c0 = static_cast<int>((west + 180) * 60), c1 = static_cast<int>((east + 180) * 60);
    std::string row;
    // The length must be given: the first byte is zero, and a plain literal would end there and
    // give an empty string.
    for (int c = c0; c < c1; ++c) row += std::string("\x00\x96", 2);  // big-endian 150
    for (int r = static_cast<int>((90 - north) * 60); r < (90 - south) * 60; ++r)
      EXPECT_EQ(::pwrite(fd, row.data(), row.size(), (static_cast<off_t>(r) * TEtopo1::kColumns + c0) * 2),
                static_cast<ssize_t>(row.size()));
    ::close(fd);
  }
};

// Finds the first row at or south of the latitude. If there is none it returns Height, which is
// one past the last row.
int RowOf(const qmmercator::TMerc& m, double lat) {
  int row = 0;
  while (row < m.Height() && m.YToLat(row) > lat) ++row;
  return row;
}

}  // namespace

TEST(DepthPalette32, BuildTable) {
  TDepthPalette32 p;
  p.AddBand({0, 100, kRed, kBlue});
  const auto& t = p.Table();
  EXPECT_EQ(t.size(), 4096u);
  EXPECT_EQ(p.Maximum(), 102);
  EXPECT_EQ(std::count(t.begin(), t.end(), 0xFF000000u), 1);
  EXPECT_EQ(t[3999], 0xFF000000u);
  EXPECT_EQ(t[0], kRed);
  EXPECT_EQ(t[4095], kBlue);
  // Depths outside the bands take the colour at the nearer end.
  EXPECT_EQ(p.ColourOfDepth(-5), kRed);
  EXPECT_EQ(p.ColourOfDepth(500), kBlue);

  p.SetSmooth(true);
  p.SetContourMarks(false);
  // Red keeps the remaining weight, 255 - 127 = 128, which is the 80 in the red byte.
  EXPECT_EQ(p.Table()[2000], 0xFF80007Fu);  // halfway: weight 127 of blue

  // A coarse palette: so many bands over a wide span that no band gets an entry.
  TDepthPalette32 coarse;
  for (int i = 0; i < 200; ++i) coarse.AddBand({i * 100, i * 100 + 100, kGreen, kGreen});
  EXPECT_GE(coarse.Maximum(), coarse.Minimum() + 1);
  EXPECT_EQ(coarse.ColourOfDepth(150), kGreen);

  // No span: one colour, no division by zero.
  TDepthPalette32 flat;
  flat.AddBand({50, 50, kGreen, kRed});
  EXPECT_EQ(flat.ColourOfDepth(50), kGreen);
  EXPECT_EQ(flat.ColourOfDepth(-50), kGreen);
}

TEST(DepthPalette32, LoadsCptText) {
  testsupport::TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // palette reads it.
  std::ofstream(dir.file("pal0.cpt")) << "# comment\r\n-100 0 0 255 0 0 255 0\r\nB 0 0 0\n0 255 0 0 100 256 0 -1\n";
  TDepthPalette32 p(dir.file("pal0.cpt"));
  ASSERT_EQ(p.Bands().size(), 2u);
  // The parts 256, 0 and -1 wrap to 0, 0 and 255, which is blue.
  EXPECT_EQ(p.Bands()[1].c1, 0xFF0000FFu);  // parts modulo 256
  EXPECT_THROW(TDepthPalette32(dir.file("none.cpt")), std::runtime_error);
}

TEST(QMMercator, FrameRules) {
  qmmercator::TMerc m(0, 360, -77, 77, 0, 0);
  // A size of zero is raised to 1 in both directions.
  EXPECT_EQ(m.Width(), 1);
  EXPECT_EQ(m.Height(), 1);
  m.SetSize(338, 338);
  EXPECT_DOUBLE_EQ(m.XToLong(169), 180);
  EXPECT_NEAR(m.YToLat(0), 77, 1e-9);
  EXPECT_NEAR(m.YToLat(169), 0, 1e-9);
  double x, y, lat, lon;
  // The argument orders differ: this call takes longitude first, while the way back takes y before
  // x and gives latitude first.
  qmmercator::LatLongToMercator(-170, 45, x, y);
  qmmercator::MercatorToLatLong(y, x, lat, lon);
  EXPECT_NEAR(lat, 45, 1e-9);
  EXPECT_NEAR(lon, -170, 1e-9);
}

TEST(Etopo1, RendersWindowsOfASparseRelief) {
  Relief relief;
  relief.Fill(20, 21, 4, 6);
  relief.Fill(175, 176, 0, 2);
  relief.Fill(-175, -174, 0, 2);
  TEtopo1 etopo(relief.path);
  TDepthPalette32 palette = TwoBands();
  // Starts as true so that the check below proves that the call clears it.
  bool reduced = true;
  // RenderArea takes north, south, east, west, whereas TMerc takes west, east, south, north.
  auto img = etopo.RenderArea(palette, 20, -10, 40, 10, reduced);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 900);
  EXPECT_FALSE(reduced);
  qmmercator::TMerc frame(10, 40, -10, 20, img->width, img->height);
  const int row = RowOf(frame, 5);
  // 30 degrees over 900 pixels is 30 a degree, so column 315 is 20.5 east, inside the box, and
  // column 290 is about 19.67, just west of it.
  EXPECT_EQ(img->At(315, row), kGreen);  // byte order: 150, not 0x9600
  EXPECT_EQ(img->At(290, row), kRed);
  EXPECT_EQ(img->At(315, RowOf(frame, 0)), kRed);

  img = etopo.RenderArea(palette, 20, -20, 40, 0, reduced);
  ASSERT_TRUE(img);
  // At 30 pixels a degree, 40 degrees would need 1200; the width is held at 1024 and the flag
  // reports it.
  EXPECT_EQ(img->width, 1024);
  EXPECT_TRUE(reduced);

  // Across 180°: two passes, 170 .. 179.97 and then -180 .. -170.
  img = etopo.RenderArea(palette, 5, -5, 190, 170, reduced);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 600);
  qmmercator::TMerc across(170, 190, -5, 5, img->width, img->height);
  const int r1 = RowOf(across, 1);
  EXPECT_EQ(img->At(165, r1), kGreen);  // 175.5
  EXPECT_EQ(img->At(465, r1), kGreen);  // 185.5 = -174.5
  EXPECT_EQ(img->At(315, r1), kRed);

  // Up to 180° itself (column 21600 wraps), a window under one column, no file.
  EXPECT_TRUE(etopo.RenderArea(palette, 5, -5, 180, 170, reduced));
  EXPECT_FALSE(etopo.RenderArea(palette, 5, -5, 170.01, 170, reduced));
  EXPECT_FALSE(TEtopo1(relief.dir.file("none")).RenderArea(palette, 5, -5, 180, 170, reduced));
}
