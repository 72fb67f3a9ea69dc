// The vessel's model files, scale, rings and tide line, and the radar-target table and placement.
#include <gtest/gtest.h>

#include <fstream>

#include "Common/geo/uLLFunctions.h"
#include "Common/livedata/ShipDataX.h"
#include "plotter/vessel/BoatModel.h"
#include "plotter/vessel/Targets.h"
#include "support/TempDir.h"

using namespace vessel;

// The defaults hang on the whole file name, with folder and letter case ignored. That is why
// trawler2.obj is listed beside TRAWLER.OBJ: it must miss the trawler's entry and get {0, -0.5,
// 2}, the UnderBoat a plain TBoatConfig holds.
TEST(BoatModelFiles, DefaultsGoByTheLowerCaseFileName) {
  struct Row {
    const char* file;
    TVec3 position, scale, under, fromBoat;
  };
  for (const Row& r : {Row{"/x/TRAWLER.OBJ", {0, 0, 0}, {0.3f, 0.3f, 0.3f}, {0, -0.4f, 3.8f}, {0, 1, -5}},
                       Row{"/x/Benthora.3ds", {0, 0, 0}, {0.3f, 0.3f, 0.3f}, {0, -0.6f, 3.3f}, {0, 1, -5}},
                       Row{"/x/sternkoder.obj", {0, 0, 0}, {0.3f, 0.3f, 0.3f}, {0, -0.4f, 3.9f}, {0, 1, -5}},
                       Row{"/x/Lobster.obj", {0, 0.5f, 0}, {0.4f, 0.4f, 0.35f}, {0, -0.5f, 3.2f}, {0, 0.5f, -4}},
                       Row{"/x/prawn.obj", {0, 0.5f, 0}, {0.4f, 0.4f, 0.35f}, {0, -0.5f, 3.2f}, {0, 0.5f, -3.8f}},
                       Row{"/x/trawler2.obj", {0, 0, 0}, {0.3f, 0.3f, 0.3f}, {0, -0.5f, 2}, {0, 1, -5}}}) {
    SCOPED_TRACE(r.file);
    const TBoatConfig c = DefaultBoatConfig(r.file);
    EXPECT_EQ(c.Position, r.position);
    EXPECT_EQ(c.Scale, r.scale);
    EXPECT_EQ(c.UnderBoat, r.under);
    EXPECT_EQ(c.FromBoat, r.fromBoat);
    EXPECT_EQ(c.Up, (TVec3{0, 1, 0}));
    EXPECT_EQ(c.Direction, (TVec3{0, 0, 1}));
  }
}

TEST(BoatModelFiles, AConfigurationFileAppliesTheLinesItHasUpToTheFirstBadOne) {
  testsupport::TempDir dir;
  const std::string f = dir.file("m.bcfg");
  // The 9s and 8s are values no row's file contains, so a field the file did not reach shows up as
  // untouched and cannot be mistaken for one reset to its default.
  TBoatConfig was;
  was.Position = {9, 9, 9};
  was.FromBoat = {8, 8, 8};
  struct Row {
    const char* what;
    const char* text;
    TVec3 up, direction, position, scale, fromBoat, under;
  };
  const Row rows[] = {
      {"all six lines", "not read\n0,1,0\n0,0,-1\n0,0.2,0\n0.5,0.5,0.6\n0,2,-6\n0,-1,3\n", {0, 1, 0}, {0, 0, -1},
       {0, 0.2f, 0}, {0.5f, 0.5f, 0.6f}, {0, 2, -7}, {0, -1, 3}},
      {"lines 0 to 2 only", "x\r\n1,0,0\r\n0,1,0\r\n", {1, 0, 0}, {0, 1, 0}, {9, 9, 9}, {0.3f, 0.3f, 0.3f}, {8, 8, 8},
       {0, -0.5f, 2}},
      {"a damaged third line", "x\n1,0,0\n0,1,0\n0,zero,0\n2,2,2\n", {1, 0, 0}, {0, 1, 0}, {9, 9, 9},
       {0.3f, 0.3f, 0.3f}, {8, 8, 8}, {0, -0.5f, 2}},
      {"two values on a line", "x\n1,0\n", {0, 1, 0}, {0, 0, 1}, {9, 9, 9}, {0.3f, 0.3f, 0.3f}, {8, 8, 8},
       {0, -0.5f, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back. Binary mode keeps the \r\n of the second row as it stands.
    std::ofstream(f, std::ios::binary | std::ios::trunc) << r.text;
    TBoatConfig c = was;
    // A file that breaks off at a bad line still counts as applied; the false return is checked
    // below for a file that does not exist.
    ASSERT_TRUE(ApplyBoatConfigFile(f, c));
    EXPECT_EQ(c.Up, r.up);
    EXPECT_EQ(c.Direction, r.direction);
    EXPECT_EQ(c.Position, r.position);
    EXPECT_EQ(c.Scale, r.scale);
    EXPECT_EQ(c.FromBoat, r.fromBoat);
    EXPECT_EQ(c.UnderBoat, r.under);
  }
  TBoatConfig c = was;
  EXPECT_FALSE(ApplyBoatConfigFile(dir.file("none.bcfg"), c));
}

TEST(BoatModelFiles, ColourFileNamesAndNumbersAndTheDarkenedEmission) {
  testsupport::TempDir dir;
  // One colour per line, as a name, $ hex, decimal or 0x hex. Red sits in the low byte, so clRed
  // is 255 and $00FF0000 is blue.
  std::ofstream(dir.file("b.col")) << "clRed\n$00FF0000\n12632256\nno colour\n0x808080\n";
  std::array<std::optional<int32_t>, 5> c;
  ASSERT_TRUE(ReadBoatColourFile(dir.file("b.col"), c));
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 0xFF0000);
  EXPECT_EQ(c[2], 0xC0C0C0);
  // Unlike a bad configuration line, an unreadable colour only leaves its own slot empty; the line
  // after it is still read.
  EXPECT_FALSE(c[3].has_value());
  EXPECT_EQ(c[4], 0x808080);
  EXPECT_FALSE(ReadBoatColourFile(dir.file("none.col"), c));
  // Darkening by 75 leaves a quarter of each channel, fraction dropped: 0xC8 is 200 and becomes 50
  // (0x32), 255 becomes 63 (0x3F).
  EXPECT_EQ(DarkenColour(0xC8C8C8, 75), 0x323232);
  EXPECT_EQ(DarkenColour(255, 75), 0x3F);
  // The colour file of a model in a long folder keeps its whole path.
  const std::string deep = "/a/very/long/folder/name/that/goes/on/and/on/boats/TRAWLER.OBJ";
  EXPECT_EQ(SiblingFile(deep, ".col"), "/a/very/long/folder/name/that/goes/on/and/on/boats/TRAWLER.col");
}

TEST(BoatModelFiles, AMissingModelFallsBackToTheModesDefault) {
  testsupport::TempDir dir;
  const std::string prog = dir.path().string();
  EXPECT_EQ(ResolveBoatModelPath("/nowhere/boat.obj", prog, false), "/nowhere/boat.obj");  // no default installed
  std::filesystem::create_directories(prog + "/boats/fishingboats");
  std::ofstream(prog + kFishingDefault) << "v 0 0 0\n";
  EXPECT_EQ(ResolveBoatModelPath("/nowhere/boat.obj", prog, false), prog + kFishingDefault);
  // An empty path gives the classic default's path, although this test has written only
  // kFishingDefault.
  EXPECT_EQ(ResolveBoatModelPath("", prog, true), prog + kClassicDefault);
  // A model file that exists is kept even if it is the other mode's default.
  EXPECT_EQ(ResolveBoatModelPath(prog + kFishingDefault, prog, true), prog + kFishingDefault);
}

TEST(BoatScale, UpUpDownIsOneAndAHalfTimesAndResetRestores) {
  TBoatScale s;
  s.Configured = s.Current = {0.4f, 0.4f, 0.35f};
  // 0 steps up, 1 steps down and 2 resets. Two up and one down leave 1.5 times the configured
  // size: 0.4 becomes 0.6 and 0.35 becomes 0.525.
  s.Apply(0), s.Apply(0), s.Apply(1);
  EXPECT_FLOAT_EQ(s.Current.x, 0.6f);
  EXPECT_FLOAT_EQ(s.Current.z, 0.525f);
  s.Apply(2);
  EXPECT_EQ(s.Current, s.Configured);
}

TEST(VesselReadouts, RingLiftAndTideLine) {
  // The lift jumps at 10, which already belongs to the upper step.
  EXPECT_DOUBLE_EQ(RingLift(9.9), 0.1);
  EXPECT_DOUBLE_EQ(RingLift(10), 2.0);
  EXPECT_EQ(TideLine(1.25, "m", 0, 0), "1.2m");
  // A zero speed or direction drops its part of the line, so a direction of exactly 0 is not shown
  // even with a current running. The exact half in 1.25 goes to the even digit, 1.2.
  EXPECT_EQ(TideLine(-0.44, "ft", 1.25, 0), "-0.4ft 1.2kt");
  EXPECT_EQ(TideLine(2, "m", 0.5, 270.4), "2.0m 0.5kt 270\u00BA");
  EXPECT_EQ(TideLine(2, "m", 0, 45), "2.0m 45\u00BA");
}

TEST(RadarTargets, TheTableHolds21AndKeepsTheFirstReport) {
  targets::TTargetTable t;
  TTargetReading r;
  for (int n = 1; n <= 22; ++n) {
    r.Number = n;
    r.Range = n;
    // Targets fill the slots in order, number n in slot n - 1; the 22nd finds no room and gets -1,
    // without pushing an earlier one out.
    EXPECT_EQ(t.Add(r), n <= 21 ? n - 1 : -1);
  }
  EXPECT_EQ(t.InUseCount(), 21);
  EXPECT_EQ(t.Find(7), 6);
  EXPECT_EQ(t.Find(22), -1);
  EXPECT_FLOAT_EQ(t.Entry(6).Range, 7);
  EXPECT_EQ(t.Entry(6).Kind, 'T');
  t.Clear();
  EXPECT_EQ(t.Find(7), -1);
  EXPECT_EQ(t.InUseCount(), 0);
}

TEST(RadarTargets, HudTextPlacementAndCourse) {
  TTargetReading r;
  r.Speed = 12.34, r.Range = 1.5, r.Bearing = 89.6, r.Heading = 271, r.Cpa = 0.25, r.TimeToCpa = 7.5;
  EXPECT_EQ(targets::TargetHudText(r), "Spd:12.3kt Rng:1.5nm Brg:90 Hdg:271\n\r CPA:0.2nm CPAT:7.5m");
  double lat = 0, lon = 0;
  ASSERT_TRUE(targets::TargetPosition(55.0, 5.0, 89.6, 1.5, lat, lon));  // bearing rounded to 90
  // 1.5 nautical miles of 1852 m are 2778 m.
  EXPECT_NEAR(uLLFunctions::Distance(55.0, 5.0, lat, lon), 2778, 2);
  EXPECT_GT(lon, 5.0);
  EXPECT_NEAR(lat, 55.0, 1e-3);
  float x = 0, z = 0;
  // North is -z and east is +x, so z grows towards the south; the two headings pin both signs.
  targets::TargetDirection(0, x, z);  // heading north
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(z, -1, 1e-6);
  targets::TargetDirection(90, x, z);
  EXPECT_NEAR(x, 1, 1e-6);
  EXPECT_NEAR(z, 0, 1e-6);
}
