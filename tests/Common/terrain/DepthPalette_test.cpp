/*
 * Checks how colour bands become a strip of 512 pixels, how palette text is parsed, and how
 * palette names turn into file paths. The fixture gives each test a private data folder holding
 * pal0.cpt, which the palette's constructor loads. The strip tests then replace that band through
 * Bands, optionally change the range or a switch, and call BuildStrip before they read pixels,
 * because the strip shows changes only after a rebuild. Giving band i the red value i lets a
 * single pixel tell which band it came from.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Common/terrain/DepthPalette.h"

namespace {
class DepthPaletteTest : public ::testing::Test {
protected:
  std::string Data;
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders, which TearDown deletes whole.
    Data = ::testing::TempDir() + "/palette" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(Data + "/BenthoraPalettes");
    // Must exist before a TDepthPalette is constructed on this folder, since the constructor
    // throws without it.
    File("BenthoraPalettes/pal0.cpt", "-100 0 0 255 0 255 255 255\n");
  }
  void TearDown() override { std::filesystem::remove_all(Data); }
  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is returned. The subfolder must already exist.
  std::string File(const std::string& rel, const std::string& text) {
    std::ofstream(Data + "/" + rel, std::ios::binary) << text;
    return Data + "/" + rel;
  }
  // n bands, band i from 10 i to 10 (i + 1), start colour (i, 0, 0), end (i, 100, 200).
  static void Bands(TDepthPalette& p, int n) {
    // Drops the band loaded from pal0.cpt, which would otherwise be counted with the n new ones.
    p.Clear();
    for (int i = 0; i < n; ++i)
      p.AddBand(10 * i, 10 * (i + 1), static_cast<uint8_t>(i), 0, 0, static_cast<uint8_t>(i), 100, 200);
  }
  static TStripPixel Px(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
};
}  // namespace

TEST_F(DepthPaletteTest, EightBandsFillTheStrip) {
  TDepthPalette p(Data);
  Bands(p, 8);
  p.BuildStrip();
  // Each band gets 512 / 8 = 64 pixels in its flat start colour; pixel 130 belongs to band 130 /
  // 64 = 2.
  for (int k = 0; k < 512; ++k) EXPECT_EQ(p.Strip()[k], Px(static_cast<uint8_t>(k / 64), 0, 0)) << k;
  EXPECT_EQ(p.StripLow, 0);
  EXPECT_EQ(p.StripHigh, 80);
}

TEST_F(DepthPaletteTest, FiveBandsLeaveTwoPixelsOfTheLastEndColour) {
  TDepthPalette p(Data);
  Bands(p, 5);
  p.BuildStrip();
  // 512 / 5 gives 102 whole pixels a band, so the bands end at pixel 509 and two are left over.
  EXPECT_EQ(p.Strip()[509], Px(4, 0, 0));
  EXPECT_EQ(p.Strip()[510], Px(4, 100, 200));
  EXPECT_EQ(p.Strip()[511], Px(4, 100, 200));
  // The 50 units cover 510 pixels; stretched to all 512 they make 50.196, rounded to 50.
  EXPECT_EQ(p.StripHigh, 0 + static_cast<int>(std::nearbyint(512.0 * 50 / 510)));
}

TEST_F(DepthPaletteTest, SmoothBandsBlendFromStartToEnd) {
  TDepthPalette p(Data);
  Bands(p, 8);
  p.Smooth = true;
  p.BuildStrip();
  EXPECT_EQ(p.Strip()[0], Px(0, 0, 0));
  // The blend stops one step short of the end colour: 98.4375 gives 98 and 196.875 gives 197.
  // Pixel 64 already starts the next band.
  EXPECT_EQ(p.Strip()[63], Px(0, static_cast<uint8_t>(std::nearbyint(100 * 63 / 64.0)),
                              static_cast<uint8_t>(std::nearbyint(200 * 63 / 64.0))));
  EXPECT_EQ(p.Strip()[64], Px(1, 0, 0));
  EXPECT_EQ(TDepthPalette::Blend(0, 255, 1, 2), 128);  // 127.5: halves to even
  EXPECT_EQ(TDepthPalette::Blend(0, 255, 5, 2), 255);  // clamped
}

TEST_F(DepthPaletteTest, SetRangeSpreadsBandsEvenly) {
  TDepthPalette p(Data);
  Bands(p, 4);
  p.SetRange(-50, -1000, 0);
  // Each band spans 950 / 4 = 237.5, so the inner borders are -762.5, -525 and -287.5; both halves
  // are expected at the lower integer.
  const int expect[4][2] = {{-1000, -763}, {-763, -525}, {-525, -288}, {-288, -50}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.GetBand(i).From, expect[i][0]);
    EXPECT_EQ(p.GetBand(i).To, expect[i][1]);
  }
  EXPECT_EQ(p.LandTop, 0);
}

TEST_F(DepthPaletteTest, LandTopSqueezesTheWaterColours) {
  TDepthPalette p(Data);
  Bands(p, 8);
  p.SetRange(0, -1000, 250);  // shallow limit 0 m: strip high 0, v = 1.25
  p.BuildStrip();
  EXPECT_EQ(p.StripHigh, 0);
  EXPECT_EQ(p.Strip()[0], Px(0, 0, 0));
  EXPECT_EQ(p.Strip()[409], Px(7, 0, 0));  // water up to nearest(511 / 1.25)
  EXPECT_EQ(p.Strip()[410], Px(255, 255, 255));
  p.SetFewTextureUnits(true);
  p.BuildStrip();
  // With few texture units the land pixels are grey instead of white.
  EXPECT_EQ(p.Strip()[410], Px(128, 128, 128));
  // v > 10: the pixel after the water turns white even on grey.
  p.SetRange(0, -1000, 10000);
  p.BuildStrip();
  // Here v = 11000 / 1000 = 11 and 511 / 11 = 46.45, so the change falls at pixel 46.
  EXPECT_EQ(p.Strip()[45], Px(7, 0, 0));
  EXPECT_EQ(p.Strip()[46], Px(255, 255, 255));
  EXPECT_EQ(p.Strip()[47], Px(128, 128, 128));
  // Strip high below 0: the last water colour reaches up to the pixel of height 0.
  p.SetFewTextureUnits(false);
  p.SetRange(-100, -1000, 50);
  p.BuildStrip();
  // Height 0 lies 1000 / 1050 of the way up, at 511 * 0.952 = 486.67, so 486 is the last water
  // pixel.
  EXPECT_EQ(p.Strip()[486], Px(7, 0, 0));
  EXPECT_EQ(p.Strip()[487], Px(255, 255, 255));
  // No land: no squeezing.
  p.SetRange(-100, -1000, 0);
  p.BuildStrip();
  EXPECT_EQ(p.Strip()[511], Px(7, 0, 0));
}

TEST_F(DepthPaletteTest, PaletteTextLines) {
  const auto bands = ParsePaletteText(
      "0 255 0 0 -100 0 0 255\r\n"
      "# a comment line\n"
      "2.5 263 -1 0 3.5 1 2 3 anything after\n"
      "1 2 3\n"
      "1.5x 2 3 4 5 6 7 8\n"
      "-0.5 0 0 0 -2.5 0 0 0\n");
  // Lines with too few numbers or a malformed one are dropped without an error, as is the comment
  // line. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].From, 0);
  EXPECT_EQ(bands[0].To, -100);
  EXPECT_EQ(bands[0].StartR, 255);
  EXPECT_EQ(bands[0].StartB, 0);
  EXPECT_EQ(bands[0].EndB, 255);
  EXPECT_EQ(bands[1].From, 2);  // halves to even
  EXPECT_EQ(bands[1].To, 4);
  EXPECT_EQ(bands[1].StartR, 7);    // low byte
  EXPECT_EQ(bands[1].StartG, 255);
  EXPECT_EQ(bands[2].From, 0);
  EXPECT_EQ(bands[2].To, -2);
}

TEST_F(DepthPaletteTest, FilesWithoutBandsOrTooManyAreRefused) {
  TDepthPalette p(Data);
  ASSERT_EQ(p.BandCount(), 1);
  EXPECT_EQ(p.GetBand(0).From, -100);
  EXPECT_THROW(p.LoadPaletteFile(File("empty.cpt", "no numbers here\n")), std::runtime_error);
  std::string many;
  // 513 bands are one more than the strip has pixels.
  for (int i = 0; i < 513; ++i) many += std::to_string(-i - 1) + " 1 2 3 " + std::to_string(-i) + " 4 5 6\n";
  EXPECT_THROW(p.LoadPaletteFile(File("many.cpt", many)), std::runtime_error);
  EXPECT_THROW(p.LoadPalette(3), std::runtime_error);  // missing file
  EXPECT_EQ(p.BandCount(), 1);                          // bands kept through every failure
  p.LoadPaletteFile(File("full.cpt", many.substr(0, many.rfind('\n', many.size() - 2) + 1)));
  EXPECT_EQ(p.BandCount(), 512);
  p.BuildStrip();  // one pixel a band
  EXPECT_EQ(p.Strip()[511], Px(1, 2, 3));
  p.Clear();
  EXPECT_THROW(p.BuildStrip(), std::runtime_error);
  std::filesystem::remove(Data + "/BenthoraPalettes/pal0.cpt");
  // Braces are needed: with parentheses the statement would declare a variable named Data.
  EXPECT_THROW(TDepthPalette{Data}, std::runtime_error);
}

TEST_F(DepthPaletteTest, PaletteNamesToFiles) {
  // Numbers in names start at 1, those in files at 0.
  EXPECT_EQ(PaletteFileForName("/d", "Benthora #3"), "/d/BenthoraPalettes/pal2.cpt");
  EXPECT_EQ(PaletteFileForName("/d", "Benthora #1"), "/d/BenthoraPalettes/pal0.cpt");
  EXPECT_EQ(PaletteFileForName("/d", "Benthora #8"), "/d/BenthoraPalettes/pal7.cpt");
  EXPECT_EQ(PaletteFileForName("/d", "C-Plot Pro"), "/d/BenthoraPalettes/pal7.cpt");
  EXPECT_EQ(PaletteFileForName("/d/", "Reef"), "/d/UserPalettes/Reef.cpt");
  // A name becomes part of a path, so separators and leading dots are refused, as are numbered
  // names without a usable number.
  for (const char* bad : {"", "../etc/passwd", "a/b", ".hidden", "..", "x\\y", "Benthora #0", "My Benthora #x"})
    EXPECT_THROW(PaletteFileForName("/d", bad), std::invalid_argument) << bad;
}
