/*
 * Checks the palette window's rules apart from any window: legend steps, automatic and applied
 * depth ranges, limits on saved settings, shading levels, and the listing and deletion of palette
 * files. The number tests call plain functions and compare worked values. The file tests build
 * small palette folders under a temporary data folder and pass its path in. The depth unit is held
 * by UnitConversion and outlasts a test, so tests that change it set it back to 0 at their end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Common/geo/UnitConversion.h"
#include "plotter/palette/PaletteLogic.h"
#include "support/TempDir.h"

using namespace palette;
namespace fs = std::filesystem;

// For 573 to 124 the span is 449, its power of ten 100 and the step 10. The order of the ends does
// not matter, and a span below one, as 3 to 3.5, gives 1.
TEST(PaletteLogic, LegendStepIsTheTenthOfTheSpansPowerOfTen) {
  struct Case {
    float a, b, step;
  } cases[] = {{573, 124, 10}, {0, 5, 0.1f}, {0, 2000000, 100000}, {3, 3.5f, 1}, {100, 0, 10}, {-10, 0, 1}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(LegendStep(c.a, c.b), c.step) << c.a << ".." << c.b;
}

// Heights are negative below the water and the boxes are positive depths, so the ends swap: -124
// tenths of a metre is 12.4 m, rounded down to 12, and -573 is 57.3 m, rounded up to 58. The lake
// altitude of 1000 tenths adds 100 to both.
TEST(PaletteLogic, AutomaticRangesRoundOutToWholeSteps) {
  UnitConversion::SetDepthUnit(0);
  // Inshore heights -57.3 m .. -12.4 m: boxes 12 and 58.
  TBoxRange r = AutoRange(-573, -124, 0, true, 10, 0);
  EXPECT_EQ(r.Min, 12);
  EXPECT_EQ(r.Max, 58);
  // A window wholly above the water: -100 .. 0, boxes 0 and 11.
  r = AutoRange(200, 900, 0, true, 10, 0);
  EXPECT_EQ(r.Min, 0);
  EXPECT_EQ(r.Max, 11);
  // Deep sea, a flat bed: one unit of span.
  r = AutoRange(-250, -250, 0, false, 1, 0);
  EXPECT_EQ(r.Min, 250);
  EXPECT_EQ(r.Max, 251);
  // Lake mode: the lake altitude shifts the boxes.
  r = AutoRange(-573, -124, 0, true, 10, 1000);
  EXPECT_EQ(r.Min, 112);
  EXPECT_EQ(r.Max, 158);
  // Fathoms: the boxes are in the display unit.
  UnitConversion::SetDepthUnit(1);
  // 57.3 m is about 31.3 fathoms, so the deep box must come out well under the 58 of metres.
  r = AutoRange(-573, -124, 0, true, 10, 0);
  EXPECT_LT(r.Max, 58);
  UnitConversion::SetDepthUnit(0);
}

// Goes back from boxes to heights' units but keeps depths positive: 12 m at 10 units a metre is
// 120. In feet, 10 ft is 3.048 m and gives 3, and 100 ft is 30.48 m and gives 30.
TEST(PaletteLogic, AppliedRangeRoundsHalvesToEven) {
  UnitConversion::SetDepthUnit(0);
  auto r = AppliedRange(12, 58, 10);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Shallow, 120);
  EXPECT_EQ(r->Deep, 580);
  UnitConversion::SetDepthUnit(2);  // feet
  r = AppliedRange(10, 100, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Shallow, 3);
  EXPECT_EQ(r->Deep, 30);
  UnitConversion::SetDepthUnit(0);
}

// A value out of limits goes to a default, not to the nearest limit: a VScale of 150 becomes 1 and
// a Shading of 9 becomes 4. A Low at or above High asks for an automatic range, with High set to
// 100 when the flag is true and 1000 when it is false.
TEST(PaletteLogic, SavedSettingsAreHeldToTheirLimits) {
  TPaletteSettings s;
  s.Low = 50, s.High = 20, s.VScale = 0, s.Shading = 9, s.ContourInterval = 0, s.DName = "", s.RHName = "";
  ClampPaletteSettings(s, true);
  EXPECT_TRUE(s.AutoRangeRequest);
  EXPECT_EQ(s.Low, 0);
  EXPECT_EQ(s.High, 100);
  EXPECT_EQ(s.VScale, 1);
  EXPECT_EQ(s.Shading, 4);
  EXPECT_EQ(s.ContourInterval, 10);
  EXPECT_EQ(s.DName, "Benthora #1");
  EXPECT_EQ(s.RHName, "Benthora.rhd");
  TPaletteSettings d;
  d.Low = 10, d.High = 10, d.VScale = 150;
  ClampPaletteSettings(d, false);
  EXPECT_EQ(d.High, 1000);
  EXPECT_EQ(d.VScale, 1);
  TPaletteSettings ok;
  ok.Low = 5, ok.High = 60, ok.VScale = 3, ok.Shading = 6, ok.ContourInterval = 0.25;
  ClampPaletteSettings(ok, true);
  EXPECT_FALSE(ok.AutoRangeRequest);
  EXPECT_EQ(ok.High, 60);
  EXPECT_EQ(ok.VScale, 3);
  EXPECT_EQ(ok.Shading, 6);
  EXPECT_EQ(ok.ContourInterval, 0.25);
}

// Items 1 to 4 and 7 double with the base, while items 5 and 6 stay at 128 and 192 for both.
TEST(PaletteLogic, ShadingItemsGiveTheirLevels) {
  const int base32[] = {0, 3, 6, 16, 32, 128, 192, 32};
  const int base64[] = {0, 6, 12, 32, 64, 128, 192, 64};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ShadingLevelFor(i, 32), base32[i]) << i;
    EXPECT_EQ(ShadingLevelFor(i, 64), base64[i]) << i;
  }
}

class PaletteFiles : public ::testing::Test {
protected:
  void touch(const std::string& rel) {
    fs::create_directories(fs::path(data + "/" + rel).parent_path());
    std::ofstream(data + "/" + rel) << "x";
  }
  // Must stay declared before data, whose initialiser reads its path.
  testsupport::TempDir tmp;
  std::string data = tmp.path().string();
};

// Depth palettes are listed without their extension and seafloor ones with it. Files of another
// type and folders named like a palette are left out, and a selected name that is not found falls
// back to the first entry.
TEST_F(PaletteFiles, ListsHoldTheBuiltInAndTheUsersPalettes) {
  auto names = DepthPaletteNames(data, 0);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names.front(), "Benthora #1");
  EXPECT_EQ(names.back(), "Benthora #8");
  touch("UserPalettes/Herring.cpt");
  touch("UserPalettes/notes.txt");
  names = DepthPaletteNames(data, 2);
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(names[7], "C-Plot Pro");
  EXPECT_EQ(names[8], "Herring");

  // The seafloor list: empty folder and no name; a name not there; a name there.
  TSeafloorList l = SeafloorPaletteList(data, "");
  EXPECT_EQ(l.Names, std::vector<std::string>{"Benthora.rhd"});
  touch("RHPalettes/Mine.rh");
  fs::create_directories(data + "/RHPalettes/folder.rh");
  l = SeafloorPaletteList(data, "Gone.rh");
  ASSERT_EQ(l.Names.size(), 2u);
  EXPECT_EQ(l.Names[0], "Benthora.rhd");
  EXPECT_EQ(l.Selected, 0);
  l = SeafloorPaletteList(data, "Mine.rh");
  EXPECT_EQ(l.Names[size_t(l.Selected)], "Mine.rh");
  l = SeafloorPaletteList(data, "../Mine.rh");
  EXPECT_EQ(l.Names[0], "Benthora.rhd");
}

// Both lists read in name order whatever order the files were made in: letters without regard to
// case, numbers by their value.
TEST_F(PaletteFiles, ListsReadInNameOrder) {
  for (const char* f : {"bad2.rh", "bad10.rh", "Benthora.rhd", "bad1.rh", "BAD3.rh", "bad5.rh", "abyss.rh", "bad02b.rh"})
    touch(std::string("RHPalettes/") + f);
  for (const char* f : {"Zulu.cpt", "herring 10.cpt", "Herring 9.cpt", "cod.cpt", "Cod 2.cpt"})
    touch(std::string("UserPalettes/") + f);
  // bad02b counts as 2 and so sits between bad2 and BAD3, which puts bad5 at index 5.
  const TSeafloorList l = SeafloorPaletteList(data, "bad5.rh");
  EXPECT_EQ(l.Names, (std::vector<std::string>{"abyss.rh", "bad1.rh", "bad2.rh", "bad02b.rh", "BAD3.rh", "bad5.rh",
                                               "bad10.rh", "Benthora.rhd"}));
  EXPECT_EQ(l.Selected, 5);
  const std::vector<std::string> names = DepthPaletteNames(data, 0);
  ASSERT_EQ(names.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 8, names.end()),
            (std::vector<std::string>{"cod", "Cod 2", "Herring 9", "herring 10", "Zulu"}));
}

TEST_F(PaletteFiles, DeletionRefusesShippedPalettesAndNamesOutsideTheFolder) {
  touch("UserPalettes/Herring.cpt");
  touch("RHPalettes/Mine.rh");
  // The file exists, so the empty result for "../secret" comes from the name leading out of the
  // folder and not from a missing file.
  touch("secret.cpt");
  EXPECT_EQ(DepthPaletteDeletion(data, "Benthora #2").Refusal, "Can not delete a Benthora palette.");
  EXPECT_EQ(DepthPaletteDeletion(data, "RoughHard x").Refusal, "Can not delete a Benthora palette.");
  EXPECT_EQ(SeafloorPaletteDeletion(data, "Benthora.rhd").Refusal, "Can not delete a default RH palette.");
  EXPECT_EQ(DepthPaletteDeletion(data, "../secret").File, "");
  EXPECT_EQ(DepthPaletteDeletion(data, "Absent").File, "");
  EXPECT_EQ(fs::path(DepthPaletteDeletion(data, "Herring").File).filename(), "Herring.cpt");
  EXPECT_EQ(fs::path(SeafloorPaletteDeletion(data, "Mine.rh").File).filename(), "Mine.rh");
  EXPECT_EQ(SeafloorPaletteDeletion(data, "../UserPalettes/Herring.cpt").File, "");
}
