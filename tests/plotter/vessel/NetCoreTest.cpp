// The trawl's arithmetic: net files, apply checks, computed geometry, model sizing, doors,
// sensor positions, net colour and the trawl window's texts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plotter/vessel/NetCore.h"
#include "support/TempDir.h"

using namespace net;

namespace {
// A file that can not be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next line reads it.
void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
}  // namespace

// Each limit is tried on both sides, and a row that breaks several rules shows which is tested
// first.
TEST(NetApply, ChecksRunInOrderAtTheirLimits) {
  struct Row { double wire, spread, sweep; int type; ApplyCheck want; };
  // A wire of 3000 passes and 3001 does not. Spread and sweep of 0.5 already count as zero. The
  // sweep must reach half the spread, 50 for 100, but for a twin rig only a quarter, 100 for 400.
  for (const Row& r : {Row{3000, 100, 50, kMidwater, ApplyCheck::Ok},
                       Row{3001, 0, 0, kMidwater, ApplyCheck::WireTooLarge},  // first check wins
                       Row{100, 0.5, 0, kBottom, ApplyCheck::SpreadZero},
                       Row{100, 100, 0.5, kBottom, ApplyCheck::SweepZero},
                       Row{100, 100, 49, kMidwater, ApplyCheck::SweepHalf},
                       Row{100, 100, 49, kBottom, ApplyCheck::SweepHalf},
                       Row{100, 100, 50, kMidwater, ApplyCheck::Ok},
                       Row{100, 400, 99, kTwinrig, ApplyCheck::SweepQuarter},
                       Row{100, 400, 100, kTwinrig, ApplyCheck::Ok}}) {
    SCOPED_TRACE(r.wire + r.sweep * 1000);
    EXPECT_EQ(CheckApply(r.wire, r.spread, r.sweep, r.type), r.want);
  }
  EXPECT_EQ(ApplyMessage(ApplyCheck::SweepZero), "Sweep can not be zero length");
}

// The width is fixed: one place for the sign, blank when positive, then "1.", 14 decimals and
// "E+0002", so 1 + 2 + 14 + 6 = 23.
TEST(NetFiles, NumbersAreWrittenInTheTwentyThreeCharacterForm) {
  EXPECT_EQ(FormatSci23(100), " 1.00000000000000E+0002");
  EXPECT_EQ(FormatSci23(-0.5), "-5.00000000000000E-0001");
  EXPECT_EQ(FormatSci23(0), " 0.00000000000000E+0000");
  EXPECT_EQ(FormatSci23(123456.789).size(), 23u);
}

TEST(NetFiles, RoundTripKeepsEveryValueAndReplacesTheFileWhole) {
  testsupport::TempDir dir;
  // The values stand in the order of the file's lines: Length is the third, Starboard the seventh
  // and Width the eighth.
  const TNetFileValues v{1234.5, 60, 45.25, 7, 120, 0, -12.5, 95};
  std::string err;
  ASSERT_TRUE(WriteNetFile(dir.path().string(), kBottom, v, err)) << err;
  const std::string path = dir.path().string() + "/Bottom Trawl.txt";
  EXPECT_EQ(Slurp(path),
            " 1.23450000000000E+0003\n 6.00000000000000E+0001\n 4.52500000000000E+0001\n"
            " 7.00000000000000E+0000\n 1.20000000000000E+0002\n 0.00000000000000E+0000\n"
            "-1.25000000000000E+0001\n 9.50000000000000E+0001\n");
  TNetFileValues r;
  ASSERT_TRUE(ReadNetFile(dir.path().string(), kBottom, r, err)) << err;
  EXPECT_EQ(r.Wire, 1234.5);
  EXPECT_EQ(r.Length, 45.25);
  EXPECT_EQ(r.Starboard, -12.5);
  EXPECT_EQ(r.Width, 95);
  // The text goes through a ".tmp" file beside the target, which must be gone after a successful
  // write.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// Covers files of seven and eight lines, other ways of writing numbers, and input that must be
// refused.
TEST(NetFiles, SevenLinesTakeTheWidthFromLineSevenAndAnyNumberFormIsRead) {
  struct Row { const char* text; bool ok; double wire, width; };
  // With seven lines the last one gives the width, 80 in the first row, and a 0 there becomes 110.
  // With eight lines the width is the eighth, so 8 wins over 7. Blanks and carriage returns around
  // a number are accepted, "nan" is not.
  for (const Row& r : {Row{"100\n20\n40\n5\n100\n0\n80\n", true, 100, 80},
                       Row{"1e2\n20.0\n40\n5\n100\n0\n0\n", true, 100, 110},
                       Row{" 3.5E+0002 \r\n2\n3\n4\n5\n6\n7\r\n8\r\n", true, 350, 8},
                       Row{"100\n20\n40\n5\n100\n0\n", false, 0, 0},        // line 7 missing
                       Row{"100\n20\nforty\n5\n100\n0\n7\n", false, 0, 0},  // not a number
                       Row{"100\n20\n40\n5\n100\n0\n7\nx\n", false, 0, 0},
                       Row{"nan\n20\n40\n5\n100\n0\n7\n", false, 0, 0},
                       Row{"", false, 0, 0}}) {
    SCOPED_TRACE(r.text);
    TNetFileValues v;
    // Set to a value no row contains, so that a partly filled result would be noticed.
    v.Wire = -1;
    std::string err;
    EXPECT_EQ(ParseNetFile(r.text, v, err), r.ok) << err;
    if (r.ok) {
      EXPECT_EQ(v.Wire, r.wire);
      EXPECT_EQ(v.Width, r.width);
    } else {
      EXPECT_EQ(v.Wire, -1) << "a bad file changes nothing";
      EXPECT_FALSE(err.empty());
    }
  }
}

// Reads from the older location, then checks that a file in the proper folder takes precedence.
TEST(NetFiles, TheOldPlaceIsStillReadAndErrorsAreReported) {
  testsupport::TempDir dir;
  const std::string folder = dir.path().string() + "/data";
  std::filesystem::create_directory(folder);
  // The old name is folder and file name joined without a separator, so the file lies beside the
  // folder "data" and not in it.
  Put(dir.path().string() + "/dataTwinrig.txt", "300\n100\n50\n5\n400\n0\n0\n");
  TNetFileValues v;
  std::string err;
  ASSERT_TRUE(ReadNetFile(folder, kTwinrig, v, err)) << err;
  EXPECT_EQ(v.Wire, 300);
  Put(folder + "/Twinrig.txt", "broken");
  // The folder's own file now exists but can not be read as numbers. The read fails instead of
  // falling back to the good old file, which would hide the damage.
  EXPECT_FALSE(ReadNetFile(folder, kTwinrig, v, err));
  EXPECT_NE(err.find("Twinrig.txt"), std::string::npos);
  // Still the value from the earlier read, since a failed read leaves its target alone.
  EXPECT_EQ(v.Wire, 300);
  // Writing does not create the folder; a missing one is an error.
  EXPECT_FALSE(WriteNetFile(dir.path().string() + "/missing", kMidwater, v, err));
  EXPECT_NE(err.find("could not be written"), std::string::npos);
  // A net type outside the known ones is refused too.
  EXPECT_FALSE(ReadNetFile(folder, -1, v, err));
}

// The square root of wire squared minus depth squared has no real value once the wire is shorter
// than the depth, so these inputs lie on both sides of that point.
TEST(NetGeometry, VirtualAndNotusNetsStayFiniteAndLimitTheOffset) {
  // wire shorter than the depth: D + 10 is used
  TNetGeometry g = VirtualGeometry(50, 20, 0, 100);
  // Wire 50 is replaced by 100 + 10 = 110: the root of 110² - 100² is about 45.8, nine tenths of
  // it 41.2, and with the sweep of 20 the net is about 61.2 behind.
  EXPECT_NEAR(g.P, 20 + 0.9 * std::sqrt(110.0 * 110 - 100 * 100), 1e-9);
  // NewWire is only filled when the caller has to change its wire. Here the 110 is used for the
  // sum alone.
  EXPECT_FALSE(g.NewWire);
  // wire equal to the depth: the net hangs at depth + sweep and the wire becomes D·√2
  g = VirtualGeometry(100, 20, 0, 100);
  EXPECT_DOUBLE_EQ(g.P, 120);
  ASSERT_TRUE(g.NewWire);
  // 100 times √2 is 141.4, rounded to a whole number.
  EXPECT_EQ(*g.NewWire, 141);
  // p = 40: an offset of 50 is held at 30 on its own side
  EXPECT_DOUBLE_EQ(VirtualGeometry(0, 40, 50, 0).Q, 30);
  EXPECT_DOUBLE_EQ(VirtualGeometry(0, 40, -50, 0).Q, -30);
  EXPECT_DOUBLE_EQ(VirtualGeometry(0, 40, 20, 0).Q, 20);
  // Notus with the wire above the depth, and below it (no NaN)
  EXPECT_NEAR(NotusGeometry(200.4, 30, 0, 120).P, 0.9 * std::sqrt(200.0 * 200 - 120 * 120) + 30, 1e-9);
  // The wire is rounded first, so 200.4 counts as 200 above. With wire 90 over depth 100 the root
  // is taken as 0 and only the sweep of 30 remains.
  EXPECT_DOUBLE_EQ(NotusGeometry(90, 30, 0, 100).P, 30);
  // A second value other than 0 is used as it is; otherwise the first one is used with its sign
  // turned.
  EXPECT_EQ(SideOffset(10, 20), 20);
  EXPECT_EQ(SideOffset(10, 0), -10);
  EXPECT_EQ(SideOffset(0, 0), 0);
  double behind = 0, side = 0;
  // With no offset the whole distance lies behind the boat. A negative offset must come out on the
  // negative side.
  ComputedNetPlace({100, 0, {}}, behind, side);
  EXPECT_DOUBLE_EQ(behind, 100);
  EXPECT_DOUBLE_EQ(side, 0);
  ComputedNetPlace({100, -60, {}}, behind, side);
  EXPECT_LT(side, 0);
  EXPECT_TRUE(std::isfinite(behind));
}

// Checks the replacement of unusable lengths and widths, then which sizes follow the zoom.
TEST(NetModel, LengthAndWidthRulesAndScales) {
  // c is the cell size in metres and z the zoom.
  const double c = 40, z = 1;
  struct Row { int type; double length, width, wantLength, wantScaleZ; };
  // A midwater length of 0 becomes 90 and a bottom length of 10 becomes 20, while 55 is kept. Twin
  // rig widths of 10 and 500 both fall back to 114, but 228 is used as given. The scale divides by
  // the model's own width, 20, 12 or 114 by net type, times the cell size.
  for (const Row& r : {Row{kMidwater, 0, 0, 90, 20 * z / (20 * c)}, Row{kBottom, 10, 0, 20, 20 * z / (12 * c)},
                       Row{kBottom, 55, 0, 55, 20 * z / (12 * c)}, Row{kTwinrig, 184, 10, 184, 114 * z / (114 * c)},
                       Row{kTwinrig, 184, 500, 184, 114 * z / (114 * c)}, Row{kTwinrig, 184, 228, 184, 228 * z / (114 * c)}}) {
    SCOPED_TRACE(r.type * 1000 + r.length);
    const TNetModelSize m = NetModelSize(r.type, r.length, 20, r.width, z, c);
    EXPECT_EQ(m.Length, r.wantLength);
    EXPECT_DOUBLE_EQ(m.ScaleZ, r.wantScaleZ);
    // Only the midwater net has lower cables.
    EXPECT_EQ(m.LowerCables, r.type == kMidwater);
  }
  const TNetModelSize mid = NetModelSize(kMidwater, 90, 20, 0, 2, 1);
  EXPECT_DOUBLE_EQ(mid.ScaleX, 2);
  // Net and cables are set off by half the length, 90 / 2, in opposite directions. The zoom of 2
  // does not enter.
  EXPECT_DOUBLE_EQ(mid.NetZ, -45);
  EXPECT_DOUBLE_EQ(mid.CableX, 45);
  // The zoom widens and lengthens the net and its doors but leaves them their height.
  for (int type : {kMidwater, kBottom, kTwinrig}) {
    SCOPED_TRACE(type);
    // The two sizes differ in nothing but the zoom, so each ratio below is due to it alone.
    const TNetModelSize one = NetModelSize(type, 40, 10, 0, 1, 5), four = NetModelSize(type, 40, 10, 0, 4, 5);
    EXPECT_DOUBLE_EQ(four.ScaleX, 4 * one.ScaleX);
    EXPECT_DOUBLE_EQ(four.ScaleZ, 4 * one.ScaleZ);
    EXPECT_DOUBLE_EQ(four.CableSide, 4 * one.CableSide);
    EXPECT_DOUBLE_EQ(four.ScaleY, one.ScaleY);
    EXPECT_DOUBLE_EQ(four.CableUpperY, one.CableUpperY);
    EXPECT_DOUBLE_EQ(four.DoorHeight, one.DoorHeight);
    EXPECT_DOUBLE_EQ(four.DoorLength, 4 * one.DoorLength);
    // A midwater door stands taller than long, a bottom door lies longer than high; both a
    // fraction of the opening (10 m = 2 cells here).
    EXPECT_EQ(one.DoorHeight > one.DoorLength, type == kMidwater);
    EXPECT_GT(one.DoorHeight, 0.1 * 2);
    EXPECT_LT(one.DoorHeight, 0.5 * 2);
  }
}

// The sweep is the long side of a right triangle whose short side is half the spread, or a quarter
// for a twin rig.
TEST(NetDoors, HalfTheSpreadAsideAndTheSweepAtLeastTwiceThat) {
  TDoors d = PlaceDoors(100, 100, false);
  EXPECT_DOUBLE_EQ(d.Half, 50);
  // The distance ahead is the third side: the root of 100² - 50², about 86.6.
  EXPECT_NEAR(d.Ahead, std::sqrt(100.0 * 100 - 50 * 50), 1e-9);
  EXPECT_FALSE(d.SweepRaised);
  d = PlaceDoors(400, 90, true);  // a quarter for a twin rig; 90 <= 100 is raised to 200
  EXPECT_DOUBLE_EQ(d.Half, 100);
  // A sweep of 90 is shorter than the 100 it has to span sideways, which would leave no triangle.
  // The flag tells the caller that the sweep was changed.
  EXPECT_TRUE(d.SweepRaised);
  EXPECT_DOUBLE_EQ(d.Sweep, 200);
}

TEST(NetDialog, ScalesByHalfTheFormsReduction) {
  // Half of what is missing to 100 is taken off: 80 lacks 20 and gives 90. 75 gives 87.5, cut to
  // 87. A form scale of 0 counts as no reduction.
  for (auto [form, dialog] : {std::pair{100, 100}, {80, 90}, {60, 80}, {75, 87}, {0, 100}})
    EXPECT_EQ(DialogScalePercent(form), dialog) << form;
}

// Frames boat and net by placing the pivot between them and pulling the camera back when the net
// is too far off.
TEST(NetFishingCamera, PivotMidwayAndTheCameraOnlyMovesOut) {
  struct Case {
    TXYZ net;
    bool shown;
    // The wanted distance is measured level, so a net at 0, -20, 100 gives 100 and not 102. It
    // replaces the current one only when larger by more than 2: 100 is not past 98 + 2, but it is
    // past 97.5 + 2.
    double distance, cameraZ;
    TXYZ pivot;
    bool widened;
    double newDistance, newZ;
  } cases[] = {
      {{0, -20, 100}, true, 0, -3, {0, -10, 50}, true, 100, -100},     // keeps the camera's side
      {{0, -20, 100}, false, 0, 3, {0, 0, 50}, true, 100, 100},        // hidden net: boat's height
      {{60, 0, 80}, true, 98, -98, {30, 0, 40}, false, 98, -98},       // 100 is not past 98 + 2
      {{60, 0, 80}, true, 97.5, -3, {30, 0, 40}, true, 100, -100},
      {{0, 0, 1024}, true, 0, -3, {0, 0, 512}, false, 0, -3},          // too far to follow
      {{0, 0, -40}, true, 60, 60, {0, 0, -20}, false, 60, 60},         // never moves in
  };
  for (const Case& c : cases) {
    // The boat is at the origin, so the expected pivot is simply half the net's position.
    const TFishingFrame f = FrameFishing({0, 0, 0}, c.net, c.shown, c.distance, c.cameraZ);
    EXPECT_DOUBLE_EQ(f.Pivot.X, c.pivot.X);
    EXPECT_DOUBLE_EQ(f.Pivot.Y, c.pivot.Y);
    EXPECT_DOUBLE_EQ(f.Pivot.Z, c.pivot.Z);
    EXPECT_EQ(f.Widened, c.widened) << c.distance;
    EXPECT_DOUBLE_EQ(f.Distance, c.newDistance);
    // The sign of the old camera z picks the side and the new distance its size, so -3 becomes
    // -100.
    EXPECT_DOUBLE_EQ(f.CameraZ, c.newZ);
  }
  // Heights compared rounded; a camera under the bed rises one above it.
  EXPECT_DOUBLE_EQ(CameraLiftAboveTerrain(-10.4, -8.2), 3);
  // Both heights round to -8, so the camera is not below the bed. Above, -10 against -8 has to
  // reach -7, a lift of 3.
  EXPECT_DOUBLE_EQ(CameraLiftAboveTerrain(-8.4, -8.2), 0);
  EXPECT_DOUBLE_EQ(CameraLiftAboveTerrain(5, -8), 0);
}

// Each sensor sits on a known part of the gear, so the net is found by stepping back from that
// part along the heading.
TEST(NetSensors, ReportedPositionsBecomeTheNetsPosition) {
  const TXY at{1000, 2000};
  struct Row { int sensor; double heading, wantX, wantY; };
  // The distance from doors to net for spread 100 and sweep 100.
  const double back = std::sqrt(100.0 * 100 - 50 * 50);
  // Heading 0 is +y. The port door is half the spread to the left, so the net lies 50 to its right
  // and 86.6 behind. At heading 90 left is +y, which puts the net at y = 1950. The codend trails
  // the net by its length of 40, so the net is 40 ahead of it.
  for (const Row& r : {Row{kHeadline, 0, 1000, 2000}, Row{kPortDoor, 0, 1050, 2000 - back},
                       Row{kStarboardDoor, 0, 950, 2000 - back}, Row{kBothDoors, 0, 1000, 2000 - back},
                       Row{kPortDoor, 90, 1000 - back, 1950}, Row{kCodend, 90, 1040, 2000}}) {
    SCOPED_TRACE(r.sensor * 1000 + r.heading);
    const auto p = NetPositionFromSensor(r.sensor, at, r.heading, 100, 100, 40, false);
    // The result is optional, so it must be checked before it is read.
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->X, r.wantX, 1e-9);
    EXPECT_NEAR(p->Y, r.wantY, 1e-9);
  }
  // Without a sweep a door gives no position, and without a net length the codend gives none.
  EXPECT_FALSE(NetPositionFromSensor(kPortDoor, at, 0, 100, 0, 40, false));
  EXPECT_FALSE(NetPositionFromSensor(kCodend, at, 0, 100, 50, 0, false));
  const auto wide = NetPositionFromSensor(kStarboardDoor, at, 0, 500, 100, 40, false);  // spread > 2 sweeps
  ASSERT_TRUE(wide);
  // Half the spread, 250, is more than the sweep of 100. The distance back is taken as 0, and y
  // stays where the sensor is.
  EXPECT_DOUBLE_EQ(wide->Y, 2000);
  // A measured spread below 25 is replaced by the second value; 25 itself is kept.
  EXPECT_EQ(EffectiveSpread(24, 100), 100);
  EXPECT_EQ(EffectiveSpread(25, 100), 25);
  // A heading of 0 counts as not known, so the second value steps in, but not when it is as near
  // north as 15 or 350. Any other first value is kept.
  EXPECT_EQ(EstimateHeading(0, 90), 90);
  EXPECT_EQ(EstimateHeading(0, 15), 0);
  EXPECT_EQ(EstimateHeading(0, 350), 0);
  EXPECT_EQ(EstimateHeading(1, 90), 1);
}

// What the hub flags against what each system needs: TerraTrawl its depth, the sensor systems
// their position; a flagged height is dropped by all.
TEST(NetSensors, AReadingIsUsableWhenWhatTheSystemNeedsIsGood) {
  // System 2 needs a depth and ignores the position, 3 to 6 need a position and ignore the depth,
  // and 1 and 7 are never usable. A position counts as absent only when both parts are 0, so 0,
  // -0.5 on the equator is accepted.
  struct Row { int system; unsigned f2; bool haveDepth; double lat, lon; bool usable, height; };
  for (const Row& r : {Row{2, kF2BadNetPosition, true, 0, 0, true, true},  // never a position
                       Row{2, 0, false, 0, 0, false, true},                 // no depth passed the filter
                       Row{2, kF2NoNetDepth, true, 0, 0, false, true},
                       Row{2, kF2BadNetDepth, true, 0, 0, false, true},
                       Row{2, kF2BadNetHeight, true, 0, 0, true, false},
                       Row{3, 0, true, 55, 5, true, true},
                       Row{4, kF2BadNetPosition, true, 55, 5, false, true},
                       Row{5, kF2NoNetDepth | kF2BadNetHeight, false, 55, 5, true, false},
                       Row{6, 0, true, 0, 0, false, true},                  // the block's zeros
                       Row{6, 0, true, 0, -0.5, true, true},
                       Row{1, 0, true, 55, 5, false, true},
                       Row{7, 0, true, 55, 5, false, true}}) {
    SCOPED_TRACE(std::to_string(r.system) + " F2 " + std::to_string(r.f2));
    const TNetReadingUse u = NetReadingUse(r.system, r.f2, r.haveDepth, r.lat, r.lon);
    EXPECT_EQ(u.Usable, r.usable);
    // Checked in unusable rows as well, because the height is judged by its own flag alone.
    EXPECT_EQ(u.HeightGood, r.height);
  }
}

TEST(NetSensors, NotusWireAndSensorTexts) {
  const float s[6] = {0, 330.6f, 250, 0, 0, 0};  // channels 19, 20, 21, 22, 23, 28
  // The flag selects channel 21. Without it the wire comes from channel 20, rounded from 330.6 to
  // 331.
  EXPECT_EQ(NotusWire(s, true), 250);
  EXPECT_EQ(NotusWire(s, false), 331);
  const float t[6] = {0, 330, 0, 0, 410, 0};
  EXPECT_EQ(NotusWire(t, false), 410);  // 23 comes before 20
  const float none[6] = {};
  // With no channel filled the wire is 0.
  EXPECT_EQ(NotusWire(none, false), 0);
  // The first flag only chooses the labels, port and starboard or sensor 1 and 2.
  EXPECT_EQ(NotusSensorText(true, true, false), "Port:On Strb:Off");
  EXPECT_EQ(NotusSensorText(false, false, true), "Snr1:Off Snr2:On");
}

// The state remembers earlier codes, so the order of the calls is part of the test and they can
// not be rearranged.
TEST(NetColours, ResultCodesColourTheNetAndANewMatchBlinks) {
  TNetColourState s;
  EXPECT_EQ(s.Step(1), kRed);
  EXPECT_EQ(s.Step(4), kDefault);
  // Six codes 2 in a row leave the colour alone, so a few missed matches do not make the net
  // flicker.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.Step(2), kDefault) << i;
  EXPECT_EQ(s.Step(2), kOrange);  // the seventh in a row
  EXPECT_EQ(s.Step(3), kGreen);   // a blink starts
  std::vector<NetColour> seen;
  // The blink runs on under code 4, which by itself gives the default colour. It begins with
  // green, so the net stays green for two steps before it first goes out.
  for (int i = 0; i < 6; ++i) seen.push_back(s.Step(4));
  EXPECT_EQ(seen, (std::vector<NetColour>{kGreen, kDefault, kGreen, kDefault, kGreen, kDefault}));
  EXPECT_EQ(s.Step(3), kGreen);
  EXPECT_EQ(s.Step(2), kDefault);  // a code 2 stops the blink
}

TEST(NetInfoTexts, RangePositionAndOffsetFromTheLineAstern) {
  // Range texts here have two decimals and no space before the unit, unlike those of the mark
  // dialogs.
  EXPECT_EQ(RangeText(1852, false), "1.00nm");
  EXPECT_EQ(RangeText(199, false), "199.00m");
  EXPECT_EQ(RangeText(1000, true), "1000.00m");
  EXPECT_EQ(RangeText(1500, true), "1.50km");
  // The fraction becomes minutes, 0.5 * 60 = 30.00, and the sign becomes the letter.
  EXPECT_EQ(PositionText(-41.5, true), "41 30.00 S");
  EXPECT_EQ(PositionText(12.25, false), "12 15.00 E");
  // 0.99999 * 60 = 59.9994 would print as 60.00, so a degree is added and the minutes restart at
  // 0.
  EXPECT_EQ(PositionText(10.99999, true), "11 00.00 N");  // minutes rounding to 60 carry
  struct Row { double bearing, course, angle; int left; };
  const int home = 64;
  // The angle is bearing minus course minus 180, brought back to within a half turn: 140 - 350 -
  // 180 = -390 becomes -30, and 50 - 100 - 180 = -230 becomes 130. A positive angle moves the
  // picture left. Both 30 and 130 move it by 60, so the shift has a limit.
  for (const Row& r : {Row{180, 0, 0, home}, Row{210, 0, 30, 4}, Row{150, 0, -30, home + 60},
                       Row{140, 350, -30, home + 60}, Row{200, 200, -180, home + 60}, Row{50, 100, 130, 4}}) {
    SCOPED_TRACE(r.bearing * 1000 + r.course);
    const TNetOffset o = NetOffset(r.bearing, r.course, 100, home, 200);
    EXPECT_NEAR(o.Angle, r.angle, 1e-9);
    EXPECT_EQ(o.PictureLeft, r.left);
  }
  // The sideways distance is range times sine, 100 * sin 30° = 50.
  EXPECT_NEAR(NetOffset(210, 0, 100, home, 200).Metres, 50, 1e-9);
  // The picture would go to 64 + 60 = 124, past the given width of 100.
  EXPECT_EQ(NetOffset(150, 0, 100, home, 100).PictureLeft, 100);  // held inside the window
}
