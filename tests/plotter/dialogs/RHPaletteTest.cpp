// The classifier and the depth palette creator without windows: pixels, classes, rows, the
// palette files and the creator's ".cpt" files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Common/terrain/DepthPalette.h"
#include "plotter/dialogs/PaletteCreatorModel.h"
#include "plotter/dialogs/RHGridModel.h"

using namespace rhgrid;
namespace fs = std::filesystem;

namespace {

// A folder for one test, removed with everything in it when the object goes out of scope. The
// process id and the test's name are part of the path, so tests running at the same time do not
// meet.
struct TempFolder {
  std::string path;
  TempFolder() {
    path = ::testing::TempDir() + "/rhpal" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that was killed leaves its folder behind, and a later process can get the same id, so
    // the folder is emptied before use.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void put(const std::string& name, const std::string& text) const {
    // Binary mode keeps CR LF as given. The stream is a temporary, so the file is closed before
    // put returns. Parent folders are not created and a failed write goes unnoticed; the caller
    // makes subfolders first.
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // A missing file reads as an empty string, not as an error.
  std::string get(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Fills the editable fields of row n, counted from 1 as in the model's calls, while the arrays
// count from 0. The boxes hold roughness from and to, then hardness from and to. Nothing is
// painted until DrawPalette.
void SetRow(TRHGridModel& m, int n, const char* r0, const char* r1, const char* h0, const char* h1, std::int32_t colour,
            const char* text) {
  m.Boxes[std::size_t(n - 1)] = {r0, r1, h0, h1};
  m.Colours[std::size_t(n - 1)] = colour;
  m.Descriptions[std::size_t(n - 1)] = text;
}

// Red sits in the lowest byte and blue in the third, so these values must pass through RgbOf
// before they are compared with raster pixels.
constexpr std::int32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

}  // namespace

// The plot is 380 pixels square, hardness running right and roughness running up. With a limit of
// 10000, hardness 2500 gives 2500 / 10000 x 380 = 95, and roughness 5000 gives 380 - 190 = 190.
// Roughness 0 would give row 380 and is held at 379.
TEST(RHGridModel, ReadingsToPixelsOnBothScales) {
  TRHGridModel m;
  struct Case {
    int scale;
    double max;
    int rough, hard, x, y;
  } cases[] = {
      {0, 10000, 0, 0, 0, 379},          // the bottom-left corner
      {0, 10000, 10000, 10000, 379, 0},  // the top-right corner, clamped
      {0, 10000, 5000, 2500, 95, 190},
      {0, 10000, 20000, -50, 0, 0},      // beyond the limits: the edge pixel
      {0, 5000, 2500, 4999, 379, 190},
      {1, 2.07, 10000, 10000, 371, 8},   // 2.0236 / 2.07 x 380 = 371.47
      {1, 2.07, 0, 0, 0, 379},
      {1, 2.07, -400, -1, 0, 379},       // no square root of a negative reading
  };
  for (const Case& c : cases) {
    m.Scale = c.scale;
    m.SetLimits(0, c.max, 0, c.max);
    EXPECT_EQ(m.ReadingPixel(c.rough, c.hard), std::make_pair(c.x, c.y)) << c.rough << "," << c.hard << " scale " << c.scale;
  }
  // The colour is the raster's pixel there; the scale -1 counts as the default scale.
  m.Scale = -1;
  // The loop above ended with limits of 2.07, so they are set back before a box is given in raw
  // readings.
  m.SetLimits(0, 10000, 0, 10000);
  SetRow(m, 1, "0", "5000", "0", "5000", kRed, "Sand");
  ASSERT_TRUE(m.DrawPalette());
  EXPECT_EQ(m.LookupColour(2000, 2000), RgbOf(kRed));
  // Hardness 2000 would fit the box but roughness 9000 does not. No row covers the reading, so it
  // gets the default no-value colour, 0.
  EXPECT_EQ(m.LookupColour(9000, 2000), RgbOf(0));
  EXPECT_EQ(m.Pixel(0, 379), RgbOf(kRed));
  EXPECT_EQ(m.Pixel(190, 190), RgbOf(0));  // right and top edges are exclusive
  // 5000 of 10000 lands on 190, so the box fills columns 0 to 189. Column 190 is the first one
  // outside, column 189 the last one inside.
  EXPECT_EQ(m.Pixel(189, 190), RgbOf(kRed));
  // The lookup's tables agree with the pixel arithmetic, within 16 bits and beyond.
  m.Preload(TRHGridModel::RoughAndHard);
  for (int scale : {0, 1}) {
    m.SetScale(scale);
    // The readings stand on both sides of the signed 16-bit range: -32768 and 32767 fit, -40000,
    // 32768 and 70000 do not.
    for (int r : {-40000, -32768, -1, 0, 1, 333, 4095, 9999, 10000, 32767, 32768, 1 << 24})
      for (int h : {-32769, 0, 7, 5000, 20000, 32767, 70000}) {
        const auto [x, y] = m.ReadingPixel(r, h);
        // The expected colour comes from ReadingPixel and Pixel, so this checks that the quick
        // lookup and the plain arithmetic agree, whatever the colour is.
        EXPECT_EQ(m.LookupColour(r, h), m.Pixel(x, y)) << r << "," << h << " scale " << scale;
      }
  }
  // A negative reading on the Roxann scale has no class.
  m.Scale = 1;
  // ReadingPixel still clamps such a reading to an edge pixel on this scale, so having a pixel
  // does not mean having a class.
  EXPECT_EQ(m.GetClassDescription(-1, 100), "");
}

// The two boxes share the square from 2500 to 5000 on both axes. A reading of 3000, 3000 lies in
// both and shows which row wins for the colour, the description and the click.
TEST(RHGridModel, OverlapsColourAndDescribeByTheLowerRowAndClickTheHigher) {
  TRHGridModel m;
  SetRow(m, 1, "0", "5000", "0", "5000", kRed, "Mud");
  SetRow(m, 2, "2500", "7500", "2500", "7500", kBlue, "Gravel");
  ASSERT_TRUE(m.DrawPalette());
  EXPECT_EQ(m.LookupColour(3000, 3000), RgbOf(kRed));
  EXPECT_EQ(m.GetClassDescription(3000, 3000), "Mud");
  EXPECT_EQ(m.SelectRowAt(3000, 3000), 2);
  EXPECT_EQ(m.LookupColour(7000, 7000), RgbOf(kBlue));
  // On a bound: inside for the description, outside for a click.
  EXPECT_EQ(m.GetClassDescription(5000, 1000), "Mud");
  // Hardness 5000 is row 1's upper bound, and roughness 1000 lies below row 2's start at 2500, so
  // no row is hit. The answer 0 means no row.
  EXPECT_EQ(m.SelectRowAt(1000, 5000), 0);
  EXPECT_EQ(m.GetClassDescription(9000, 9000), "");
  // Beyond the limits: the description of the clamped reading.
  EXPECT_EQ(m.GetClassDescription(-100, -100), "Mud");
  // Box edits count from the next repaint on.
  m.Descriptions[0] = "Silt";
  // The description comes from the rows as they stood at the last DrawPalette, not from the edited
  // text.
  EXPECT_EQ(m.GetClassDescription(1000, 1000), "Mud");
  ASSERT_TRUE(m.DrawPalette());
  EXPECT_EQ(m.GetClassDescription(1000, 1000), "Silt");
  // A box that is not a number stops the painting and the click.
  m.Boxes[1][3] = "7x";
  EXPECT_FALSE(m.DrawPalette());
  // -1 tells an unreadable box apart from 0, a click that hits no row.
  EXPECT_EQ(m.SelectRowAt(3000, 3000), -1);
}

TEST(RHGridModel, NoRowInUseGivesNoColourNoClassNoLegend) {
  TRHGridModel m;
  // The colour must be set before DrawPalette, which fills the raster with it wherever no row
  // paints.
  m.NoValueColour = kGreen;
  ASSERT_TRUE(m.DrawPalette());
  // ASSERT stops at the first wrong pixel; EXPECT could report every one of the 144400.
  for (std::uint32_t p : m.Raster()) ASSERT_EQ(p, RgbOf(kGreen));
  EXPECT_EQ(m.GetClassDescription(100, 100), "");
  EXPECT_TRUE(m.FillLegend().empty());
  SetRow(m, 4, "0", "1", "0", "1", kRed, "Rock");
  // There is no DrawPalette between SetRow and this call: unlike the descriptions looked up by
  // reading, the legend shows edits at once. It lists only rows in use, under their own numbers.
  const auto legend = m.FillLegend();
  ASSERT_EQ(legend.size(), 1u);
  EXPECT_EQ(legend[0], std::make_pair(std::string("4"), std::string("Rock")));
}

TEST(RHGridModel, PreloadsAndRescale) {
  TRHGridModel m;
  m.Preload(TRHGridModel::RoughOnly);
  // RoughOnly cuts the roughness axis into 30 equal strips over the full hardness: 10000 / 30 =
  // 333.333. HardOnly does the same along hardness, so row 30 starts at 29 x 333.333 = 9666.667.
  EXPECT_EQ(m.Boxes[0], (std::array<std::string, 4>{"0.000", "333.333", "0.000", "10000.000"}));
  m.Preload(TRHGridModel::HardOnly);
  EXPECT_EQ(m.Boxes[29], (std::array<std::string, 4>{"0.000", "10000.000", "9666.667", "10000.000"}));
  m.StartNewPalette(1);
  EXPECT_EQ(m.Limit(E1Max), 2.07);
  m.Preload(TRHGridModel::RoughAndHard);
  // RoughAndHard makes a grid of 6 roughness steps by 5 hardness steps: 2.07 / 6 = 0.345 and 2.07
  // / 5 = 0.414. Row 30 is the last cell, from 5 x 0.345 = 1.725 and 4 x 0.414 = 1.656.
  EXPECT_EQ(m.Boxes[29], (std::array<std::string, 4>{"1.725", "2.070", "1.656", "2.070"}));
  EXPECT_EQ(m.Boxes[0], (std::array<std::string, 4>{"0.000", "0.345", "0.000", "0.414"}));

  // A limit change rescales the stored rows while "Auto scale" is on, and only then.
  m.StartNewPalette(0);
  SetRow(m, 1, "0", "5000", "1000", "2000", kRed, "");
  ASSERT_TRUE(m.DrawPalette());
  m.SetLimit(E1Max, 5000);
  // The roughness limit went from 10000 to 5000, so 5000 becomes 2500. The hardness bounds stay,
  // as their axis did not change.
  EXPECT_EQ(m.Boxes[0], (std::array<std::string, 4>{"0.000", "2500.000", "1000.000", "2000.000"}));
  m.AutoScale = false;
  m.SetLimit(E1Max, 10000);
  // With scaling on, the doubled limit would have turned 2500 back into 5000.
  EXPECT_EQ(m.Boxes[0][1], "2500.000");
  double v = 0;
  EXPECT_EQ(m.CheckLimitText(E1Max, "abc", v), "Invalid value. Please try again");
  m.SetLimit(E1Min, 100);
  // A maximum equal to the minimum is refused too, so an axis always keeps some span. An empty
  // answer means the text is accepted.
  EXPECT_EQ(m.CheckLimitText(E1Max, "100", v), "Value must be greater than min value");
  EXPECT_EQ(m.CheckLimitText(E1Min, "20000", v), "Value must be less than max value");
  EXPECT_EQ(m.CheckLimitText(E2Max, "20000", v), "");
}

TEST(RHGridModel, UpDownTopAndClear) {
  TRHGridModel m;
  SetRow(m, 1, "0", "1", "0", "1", kRed, "A");
  SetRow(m, 2, "1", "2", "1", "2", kBlue, "B");
  SetRow(m, 3, "2", "3", "2", "3", kGreen, "C");
  SetRow(m, 30, "3", "4", "3", "4", kGreen, "Z");
  ASSERT_TRUE(m.DrawPalette());
  const auto before = m.ClassRows;
  // A move that cannot be made returns 0 and changes nothing: the first row cannot rise, the last
  // cannot sink, and row 31 does not exist.
  EXPECT_EQ(m.Up(1), 0);
  EXPECT_EQ(m.Top(1), 0);
  EXPECT_EQ(m.Down(30), 0);
  EXPECT_EQ(m.Up(31), 0);
  for (int i = 0; i < kRows; ++i) EXPECT_EQ(m.ClassRows[std::size_t(i)].Description, before[std::size_t(i)].Description);
  // A move returns the row's new number, so the caller can keep it selected. The order goes from A
  // B C to A C B here, to C A B after Down(1) and to B C A after Top(3).
  EXPECT_EQ(m.Up(3), 2);
  EXPECT_EQ(m.Descriptions[1], "C");
  // The colour travels with its row.
  EXPECT_EQ(m.Colours[1], kGreen);
  EXPECT_EQ(m.Down(1), 2);
  EXPECT_EQ(m.Descriptions[0], "C");
  EXPECT_EQ(m.Descriptions[1], "A");
  EXPECT_EQ(m.Top(3), 1);
  EXPECT_EQ((std::array<std::string, 3>{m.Descriptions[0], m.Descriptions[1], m.Descriptions[2]}),
            (std::array<std::string, 3>{"B", "C", "A"}));
  m.ClearLine(1);
  EXPECT_FALSE(m.RowInUse(1));
  EXPECT_EQ(m.Descriptions[0], "");
  EXPECT_EQ(m.Colours[0], kBlue);  // the colour stays
}

// ---------------------------------------------------------------- files

TEST(RHPaletteFile, TheDeliveredExampleByteForByte) {
  // One palette is built, saved and compared line by line, so any change of order, padding or
  // number format in the file shows up here.
  TempFolder dir;
  TRHGridModel m;
  m.SetPaletteFolder(dir.path);
  m.StartNewPalette(1);
  m.SetDefaultDescriptions();
  m.SetDefaultColours();
  m.Preload(TRHGridModel::RoughAndHard);
  // Only the first and the last row keep their boxes, so the file shows both used and empty rows.
  // This has to follow Preload, which fills all 30.
  for (int n = 2; n <= 29; ++n) m.Boxes[std::size_t(n - 1)] = {};
  std::string why;
  ASSERT_TRUE(m.SaveRHPalette("Example", "13/12/2026", why)) << why;
  const std::string text = dir.get("Example.rh");
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Splits at CR LF only. A last line without its ending makes find fail, so the final line break
  // is checked as well.
  while (pos < text.size()) {
    const auto e = text.find("\r\n", pos);
    ASSERT_NE(e, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(pos, e - pos));
    pos = e + 2;
  }
  // 9 header lines, 30 rows, the *DESC* line and 30 descriptions make 70.
  ASSERT_EQ(lines.size(), 70u);
  // The header gives the version, the row count, the scale, both maxima, both minima, the update
  // line and the no-value colour. The rows then run from 30 down to 1, the descriptions from 1 up
  // to 30.
  const std::vector<std::string> head = {"2",
                                         "30",
                                         "1",
                                         " 2.07000000000000E+0000",
                                         " 2.07000000000000E+0000",
                                         " 0.00000000000000E+0000",
                                         " 0.00000000000000E+0000",
                                         "Last Update ddmmyyyy:13/12/2026",
                                         "clBlack",
                                         "30,1.725,2.070,1.656,2.070,$0000A0FF",
                                         "29,,,,,$00008DF2"};
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i + 1;
  EXPECT_EQ(lines[38], "1,0.000,0.345,0.000,0.414,$00005F00");
  EXPECT_EQ(lines[39], "*DESC*,*DESC*,*DESC*");
  EXPECT_EQ(lines[40], "D1,1,\"Rough / some Seagrass\"");
  EXPECT_EQ(lines[41], "D2,2,\"\"");
  EXPECT_EQ(lines[69], "D30,30,\"Silt\"");
  // A positive number starts with a space where a negative one has its minus, and the exponent has
  // four digits.
  EXPECT_EQ(rhpalette::FormatLimit(10000), " 1.00000000000000E+0004");
  EXPECT_EQ(rhpalette::FormatLimit(-0.5), "-5.00000000000000E-0001");
}

TEST(RHPaletteFile, RoundTripKeepsEveryRowDescriptionAndLimit) {
  TempFolder dir;
  TRHGridModel a;
  a.SetPaletteFolder(dir.path);
  a.SetLimits(100, 9000, 50, 8000);
  a.NoValueColour = 0x123456;
  // The comma here and the quotes in row 7 would break a plain split at commas, so they prove the
  // quoting in both directions.
  SetRow(a, 1, "100", "500.5", "50", "700", kRed, "Sand, fine");
  SetRow(a, 7, "200", "300", "400", "500", 0x00A0B0C0, "The \"hard\" one");
  a.Descriptions[9] = "Gravière";
  a.Boxes[6] = {"200", "300", "400", "500"};
  std::string why;
  ASSERT_TRUE(a.SaveRHPalette("Mine", "01/01/2027", why)) << why;
  // Quotes inside a description are doubled in the file.
  EXPECT_NE(dir.get("Mine.rh").find("\"The \"\"hard\"\" one\""), std::string::npos);
  EXPECT_NE(dir.get("Mine.rh").find("Gravi\xE8re"), std::string::npos);  // Windows-1252 in the file
  EXPECT_EQ(a.CurrentFile, "Mine.rh");

  TRHGridModel b;
  b.SetPaletteFolder(dir.path);
  ASSERT_TRUE(b.OpenPalette("Mine.rh", why)) << why;
  EXPECT_EQ(b.PaletteName, "Mine");
  EXPECT_EQ(b.Boxes, a.Boxes);
  EXPECT_EQ(b.Colours, a.Colours);
  EXPECT_EQ(b.Descriptions, a.Descriptions);
  EXPECT_EQ(b.NoValueColour, 0x123456);
  for (TLimit l : {E1Min, E1Max, E2Min, E2Max}) EXPECT_EQ(b.Limit(l), a.Limit(l));
  EXPECT_FALSE(b.RowInUse(2));  // a row not in use reads back as not in use
  // The comma operator repaints a before its raster is read. b needs no such call, as OpenPalette
  // has already painted it.
  EXPECT_EQ(b.Raster(), (a.DrawPalette(), a.Raster()));

  // Characters the file cannot hold are refused by name; nothing is written.
  a.Descriptions[3] = "Sand \xE2\x98\x83";
  // The snowman has no place in Windows-1252, and the message must contain the character itself so
  // the user can find it.
  EXPECT_FALSE(a.SaveRHPalette("Snow", "01/01/2027", why));
  EXPECT_NE(why.find("\xE2\x98\x83"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(dir.file("Snow.rh")));
}

// Each case is a whole file as text, whether it should open, and what the model must hold
// afterwards.
TEST(RHPaletteFile, ReadingRules) {
  TempFolder dir;
  const std::string head2 = "2\r\n30\r\n0\r\n 2.0E+0004\r\n 8000\r\n 0\r\n 0\r\nLast Update\r\nclBlue\r\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::function<void(const TRHGridModel&, const std::string&)> check;
  } cases[] = {
      {"version 1", "1\r\n30\r\n1\r\n2.07\r\n2.07\r\nLast Update\r\nclRed\r\n5,0,1,0,1,clLime\r\n", true,
       [](const TRHGridModel& m, const std::string&) {
         // A version 1 header has no lines for the minima, seven lines instead of nine, so both
         // minima are 0.
         EXPECT_EQ(m.Limit(E1Min), 0);
         EXPECT_EQ(m.Limit(E2Max), 2.07);
         EXPECT_EQ(m.Scale, 1);
         EXPECT_EQ(m.NoValueColour, kRed);
         EXPECT_EQ(m.Boxes[4][1], "1");
       }},
      {"partial, limits above 10000",
       head2 + "3,1,2,1,2,clRed\r\n*DESC*,*DESC*,*DESC*\r\nD3,3,\"Kelp\"\r\n", true,
       [](const TRHGridModel& m, const std::string&) {
         // The file says 2.0E+0004, which is 20000, and is cut to 10000.
         EXPECT_EQ(m.Limit(E1Max), 10000);
         EXPECT_EQ(m.Boxes[0][0], "0");  // rows the file does not list keep what they held
         EXPECT_EQ(m.Descriptions[0], "Old");
         EXPECT_EQ(m.Descriptions[2], "Kelp");
         EXPECT_EQ(m.NoValueColour, kBlue);
       }},
      {"axis without span", "2\r\n30\r\n0\r\n5\r\n5\r\n5\r\n0\r\nx\r\nclBlack\r\n", true,
       [](const TRHGridModel& m, const std::string& why) {
         // The third limit is the roughness minimum, so this axis would run from 5 to 5. It falls
         // back to 0 to 10000, hardness keeps its 0 to 5, and the file still opens, with a notice
         // in why.
         EXPECT_EQ(m.Limit(E1Min), 0);
         EXPECT_EQ(m.Limit(E1Max), 10000);
         EXPECT_EQ(m.Limit(E2Max), 5);
         EXPECT_NE(why.find("roughness limits"), std::string::npos) << why;
       }},
      {"bad colour", head2 + "3,1,2,1,2,clRed\r\n4,1,2,1,2,clNoSuch\r\n", false,
       [](const TRHGridModel& m, const std::string& why) {
         // rfind with start 0 can only match at the beginning, so this is a test for the prefix.
         EXPECT_EQ(why.rfind("Invalid palette file. Error=", 0), 0u) << why;
         // Row 3 was valid and stood before the bad row 4, yet it was not taken over: a file is
         // applied whole or not at all.
         EXPECT_EQ(m.Boxes[2][0], "");  // nothing of the file reached the editor
         EXPECT_EQ(m.Limit(E1Max), 10000);
         EXPECT_EQ(m.NoValueColour, 0);
       }},
      {"too few fields", head2 + "3,1,2\r\n", false, nullptr},
  };
  for (const Case& c : cases) {
    dir.put("p.rh", c.text);
    TRHGridModel m;
    m.SetPaletteFolder(dir.path);
    // Row 1 is filled beforehand so that a check can tell a row left alone from one that was
    // emptied.
    SetRow(m, 1, "0", "1", "0", "1", kRed, "Old");
    std::string why;
    EXPECT_EQ(m.OpenPalette("p.rh", why), c.ok) << c.name << ": " << why;
    if (c.check) c.check(m, why);
  }
  TRHGridModel m;
  m.SetPaletteFolder(dir.path);
  std::string why;
  dir.put("shown.rh", "1\r\n30\r\n0\r\n10000\r\n10000\r\nx\r\nclBlack\r\n");
  ASSERT_TRUE(m.OpenPalette("shown.rh", why)) << why;
  EXPECT_FALSE(m.OpenPalette("none.rh", why));
  EXPECT_EQ(why, "Missing RH palette none.rh");
  EXPECT_EQ(m.CurrentFile, "shown.rh");  // "Undo" reloads the palette shown, not the refused one
  EXPECT_EQ(m.PaletteName, "shown");
  EXPECT_FALSE(m.OpenPalette("../p.rh", why));
}

TEST(RHPaletteFile, SavesRefuseOtherFoldersAndKeepTheOldFileOnFailure) {
  TempFolder dir;
  TRHGridModel m;
  m.SetPaletteFolder(dir.file("RHPalettes"));
  std::string why;
  for (const char* bad : {"a/b", "..", "../up", ".hidden", ""}) {
    EXPECT_FALSE(m.SaveRHPalette(bad, "d", why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  // This is where "../up" would have landed, one level above the palette folder.
  EXPECT_FALSE(fs::exists(dir.file("up.rh")));
  // The target cannot be replaced: the old one stays and no temporary is left.
  fs::create_directories(dir.file("RHPalettes/Busy.rh/keep"));
  // Busy.rh is a folder with something in it, so no file can be moved over it.
  EXPECT_FALSE(m.SaveRHPalette("Busy", "d", why));
  EXPECT_NE(why.find("could not be saved"), std::string::npos) << why;
  EXPECT_TRUE(fs::exists(dir.file("RHPalettes/Busy.rh/keep")));
  // Busy.rh itself is the one entry expected; a leftover temporary would make two.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.file("RHPalettes"))) ++entries;
  EXPECT_EQ(entries, 1);
  // Saving the delivered palette writes ".rh" beside it.
  const std::string delivered = "2\r\n30\r\n0\r\n10000\r\n10000\r\n0\r\n0\r\nx\r\nclBlack\r\n";
  dir.put("RHPalettes/Benthora.rhd", delivered);
  ASSERT_TRUE(m.OpenPalette("Benthora.rhd", why)) << why;
  ASSERT_TRUE(m.SaveRHPalette(m.PaletteName, "d", why)) << why;
  EXPECT_TRUE(fs::exists(dir.file("RHPalettes/Benthora.rh")));
  EXPECT_EQ(dir.get("RHPalettes/Benthora.rhd"), delivered);
}

// ---------------------------------------------------------------- depth palette creator

TEST(PaletteCreator, FilesLoadDeepestColourFirst) {
  using namespace palettecreator;
  TempFolder dir;
  fs::create_directories(dir.file("BenthoraPalettes"));
  dir.put("BenthoraPalettes/pal0.cpt", "-100 0 0 255 0 255 255 255\n");
  const TRgb red{255, 0, 0}, blue{0, 0, 255};
  // One colour gives only the solid top band, two give the first blended band, and 30 is the most
  // the model takes.
  for (int count : {1, 2, 30}) {
    TPaletteCreatorModel c;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(c.AddColour(i % 2 ? blue : red));
    ASSERT_EQ(c.Save(dir.path, "Reef"), "");
    TDepthPalette p(dir.path);
    // The saved file is read back by the depth palette's own loader, so writer and reader are
    // tested against each other.
    p.LoadPaletteFile(PaletteFileForName(dir.path, "Reef"));
    ASSERT_EQ(p.BandCount(), count);
    const TPaletteBand& deepest = p.GetBand(0);
    // Each colour takes 1000 of depth, so 30 colours reach from 30000 up to 0. The colour added
    // last is the deepest.
    EXPECT_EQ(deepest.From, count * 1000);
    EXPECT_EQ(deepest.To, (count - 1) * 1000);
    const TRgb last = (count - 1) % 2 ? blue : red;
    EXPECT_EQ(deepest.StartR, last.R);
    EXPECT_EQ(deepest.StartB, last.B);
    const TPaletteBand& top = p.GetBand(count - 1);  // the top band is solid
    EXPECT_EQ(top.From, 1000);
    EXPECT_EQ(top.To, 0);
    EXPECT_EQ(top.EndR, 255);
    EXPECT_EQ(top.StartR, 255);
  }
  TPaletteCreatorModel two;
  two.AddColour(red);
  two.AddColour(blue);
  // The lower band runs from blue at 2000 to red at 1000, where the solid red top band takes over.
  EXPECT_EQ(two.FileText(), "2000   0   0 255 1000 255   0   0\r\n1000 255   0   0 0 255   0   0\r\n");
  // The 31st colour is refused.
  TPaletteCreatorModel full;
  for (int i = 0; i < 30; ++i) full.AddColour(red);
  EXPECT_FALSE(full.AddColour(blue));
  EXPECT_EQ(full.Count(), 30);
}

TEST(PaletteCreator, PreviewBandsAndNames) {
  using namespace palettecreator;
  TPaletteCreatorModel c;
  EXPECT_TRUE(c.Bands(459, true).empty());
  c.AddColour({255, 0, 0});
  c.AddColour({0, 0, 255});
  auto bands = c.Bands(459, true);
  ASSERT_EQ(bands.size(), 2u);
  // 459 / 2 gives 229 rows a band. Like the file, the list starts with the deepest band, so
  // bands[0] is the lower one, 229 to 458, and bands[1] starts at the top.
  EXPECT_EQ(bands[0].Top, 229);
  EXPECT_EQ(bands[0].Bottom, 458);  // the space below a x count stays unpainted
  EXPECT_EQ(bands[0].TopColour, (TRgb{255, 0, 0}));
  EXPECT_EQ(bands[0].BottomColour, (TRgb{0, 0, 255}));
  EXPECT_EQ(bands[1].TopColour, bands[1].BottomColour);
  // Without blending a band shows its own colour from its upper edge on.
  EXPECT_EQ(c.Bands(459, false)[0].TopColour, (TRgb{0, 0, 255}));

  struct Name {
    const char* typed;
    const char* name;  // empty: refused
  } names[] = {{"  Reef  ", "Reef"}, {"", ""},          {"   ", ""},        {"Benthora #3", ""}, {"Benthora mine", ""},
               {"C-Plot Pro", ""},   {"RoughHard", ""}, {"a/b", ""},        {"..", ""},          {".x", ""},
               {"a\\b", ""},         {"Deep 2", "Deep 2"}};
  for (const Name& n : names) {
    std::string refusal;
    EXPECT_EQ(TPaletteCreatorModel::CheckName(n.typed, refusal), n.name) << n.typed;
    // The name and the refusal exclude each other: an accepted name leaves no message, a refused
    // one must give a reason.
    EXPECT_EQ(refusal.empty(), *n.name != 0) << n.typed;
  }
  std::string refusal;
  TPaletteCreatorModel::CheckName("", refusal);
  EXPECT_EQ(refusal, kNoName);
}

// ---------------------------------------------------------------- untrusted files

#include <chrono>
#include <random>

#include "PaletteReadersFuzz.h"

// The delivered palette and small hand-made files are damaged at random and handed to the readers.
// No result is compared; the test holds if nothing crashes.
TEST(PaletteReaders, SurviveMutatedFiles) {
  std::ifstream in(std::string(BENTHORA_SOURCE_DIR) + "/plotter/dialogs/share/Benthora.rhd", std::ios::binary);
  std::stringstream delivered;
  delivered << in.rdbuf();
  // A missing file would read as empty and leave the test with almost nothing to damage.
  ASSERT_GT(delivered.str().size(), 1000u);
  const std::vector<std::string> seeds = {
      std::string(1, '\0') + delivered.str(),
      std::string(1, '\0') + "1\r\n30\r\n1\r\n2.07\r\n2.07\r\nLast\r\nclRed\r\n5,0,1,0,1,clLime\r\n*DESC*,*DESC*,*DESC*\r\n"
                             "D5,5,\"a, \"\"b\"\"\"\r\n",
      std::string(1, '\1') + "2000   0   0 255 1000 255   0   0\r\n1000 255   0   0 0 255   0   0\r\n"};
  // The fixed seed gives the same sequence of edits in each run, so a failing round can be found
  // again.
  std::mt19937 rng(20261213);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int rounds = 0;
  while (rounds < 3000 && std::chrono::steady_clock::now() < end) {
    std::string s = seeds[rng() % seeds.size()];
    const int edits = 1 + int(rng() % 8);
    // Erasing can leave a single byte. The size check then ends the edits, as the next line would
    // otherwise divide by zero.
    for (int e = 0; e < edits && s.size() > 1; ++e) {
      // Position 0 is never chosen: that byte marks the kind of file, 0 for the classifier's
      // palettes and 1 for the depth palette.
      const std::size_t at = 1 + rng() % (s.size() - 1);
      switch (rng() % 5) {
        case 0: s[at] = char(rng()); break;
        // The literal has ten characters, so index 10 picks its closing zero byte and puts a NUL
        // into the text.
        case 1: s.insert(at, 1, ",\" \r\n-.E9$"[rng() % 11]); break;
        case 2: s.erase(at, 1 + rng() % 20); break;
        case 3: s.insert(at, s.substr(at, std::min<std::size_t>(s.size() - at, rng() % 64))); break;
        // Twenty nines are too many for a 64-bit integer.
        case 4: s.insert(at, "99999999999999999999"); break;
      }
    }
    palettefuzz::One(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    ++rounds;
  }
  // The loop may end by time instead of by count, so this makes sure a slow machine still did a
  // useful number of rounds.
  EXPECT_GT(rounds, 100);
}
