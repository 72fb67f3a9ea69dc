/*
 * Checks how the hub's settings load from and save to an INI file, and how the panel password is
 * stored and compared. Each test works on files in its own temporary folder, writes or damages
 * them by hand, and then looks both at the values in memory and at the text left on disk. Loading
 * replaces values that cannot be used with defaults, and an older tide key or a password in the
 * clear is converted in the file itself.
 */
#include <gtest/gtest.h>

#include "instrumenthub/core/HubSettings.h"
#include "instrumenthub/core/PanelPassword.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

using namespace hub;
using testsupport::TempDir;
using testsupport::readText;
using testsupport::writeText;

namespace {

TEST(HubSettings, NoFileGivesTheDefaultsAndWritesNothing) {
  TempDir dir;
  THubSettings s(dir.file("ORVKeelby.ini"));
  s.Load();
  struct Case { const char* section; const char* key; int value; };
  const Case ints[] = {
      {"NMEA", "PosSource", 2},     {"NMEA", "VDSndTalker2", 0}, {"NMEA", "VDDepth2", 0},
      {"NMEA", "VDHeading", 1},     {"NMEA", "VDCOG", 1},        {"NMEA", "NDNetPos", 1},
      {"Filtering", "DepthAcceptUnder", 30000}, {"Filtering", "DepthLast", 5},
      {"COMM", "UDPPort", 2000},    {"COMM", "Baud", 0},         {"Tide", "TideCompute", 2},
      {"Tide", "TideEngine", 0},    {"NET", "NetType", 0},
  };
  for (const auto& c : ints) EXPECT_EQ(s.Int(c.section, c.key), c.value) << c.key;
  EXPECT_TRUE(s.Bool("Filtering", "ChecksumData"));
  EXPECT_TRUE(s.Bool("COMM", "CommsEnabled"));
  EXPECT_FALSE(s.Bool("COMM", "UDPEnabled"));
  EXPECT_TRUE(s.Bool("NMEA", "CheckRMC"));
  EXPECT_DOUBLE_EQ(s.Float("Filtering", "RoughMin"), 0.001);
  EXPECT_EQ(s.String("NMEA", "TargetNMEA"), "$RATTM");
  EXPECT_EQ(s.String("NMEA", "SwitchDepth"), "3200");
  EXPECT_EQ(s.String("Simulation", "SIMDelay"), "300");
  EXPECT_EQ(s.String("Tide", "TideDatum"), "0.0");
  EXPECT_EQ(s.DevicePath(1), "/dev/ttyS0");
  // A port without a device name gives an empty path.
  EXPECT_EQ(s.DevicePath(17), "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("ORVKeelby.ini")));
}

TEST(HubSettings, RoundTripThroughTheFile) {
  TempDir dir;
  const std::string path = dir.file("ORVKeelby.ini");
  THubSettings a(path);
  a.Load();
  a.SetInt("NMEA", "PosSource", 1);
  a.SetString("NMEA", "TargetNMEA", "$ARTTM");
  a.SetFloat("NMEA", "GPSOffset", -2.25);
  a.SetInt("Filtering", "HeighWithIn", 17);
  a.SetFloat("Filtering", "HardMax", 12.5);
  a.SetBool("COMM", "UDPEnabled", true);
  // Zero has to come back as zero and not as the default 2000.
  a.SetInt("COMM", "UDPPort", 0);
  a.SetBool("COMM", "COMMINPUT3", true);  // has its own writer
  a.SaveSettings();
  a.Write("COMM", "COMMINPUT3");
  a.SetInt("COMM", "ShowPort", 4);
  a.Write("COMM", "ShowPort");
  // Written as it is, the line break would end the value and the rest would read back as a key of
  // its own; it is saved as a blank.
  a.SetString("Tide", "StationToUse", "Hull\nInjected=1");
  a.Write("Tide", "StationToUse");

  // A second object knows only what is in the file, so these values prove the writing as well as
  // the reading.
  THubSettings b(path);
  b.Load();
  EXPECT_EQ(b.Int("NMEA", "PosSource"), 1);
  EXPECT_EQ(b.String("NMEA", "TargetNMEA"), "$ARTTM");
  EXPECT_DOUBLE_EQ(b.Float("NMEA", "GPSOffset"), -2.25);
  EXPECT_EQ(b.Int("Filtering", "HeighWithIn"), 17);
  EXPECT_DOUBLE_EQ(b.Float("Filtering", "HardMax"), 12.5);
  EXPECT_TRUE(b.Bool("COMM", "UDPEnabled"));
  EXPECT_EQ(b.Int("COMM", "UDPPort"), 0);
  EXPECT_TRUE(b.Bool("COMM", "COMMINPUT3"));
  EXPECT_EQ(b.Int("COMM", "ShowPort"), 4);
  EXPECT_EQ(b.String("Tide", "StationToUse"), "Hull Injected=1");
  const std::string text = readText(path);
  EXPECT_NE(text.find("[Filtering]"), std::string::npos);
  EXPECT_NE(text.find("HeighWithIn=17"), std::string::npos);
  EXPECT_NE(text.find("UDPEnabled=1"), std::string::npos);
  EXPECT_EQ(text.find("\nInjected"), std::string::npos) << "a line break cannot add a key";
}

TEST(HubSettings, LoadingRules) {
  TempDir dir;
  const std::string path = dir.file("ORVKeelby.ini");
  struct Case { const char* depthLast; int want; };
  // Accepted values run from 1 to 30, both included; 0, 31, -3 and text that is no number give the
  // default 5.
  for (const Case& c : {Case{"0", 5}, Case{"31", 5}, Case{"30", 30}, Case{"abc", 5}, Case{"-3", 5},
                        Case{"1", 1}}) {
    // The section and key are in lower case here on purpose: names are found whatever their case.
    writeText(path, std::string("[filtering]\ndepthlast=") + c.depthLast + "\n[Tide]\nTideEngine=2\n");
    THubSettings s(path);
    s.Load();
    EXPECT_EQ(s.Int("Filtering", "DepthLast"), c.want) << c.depthLast;
  }
  // A decimal comma does not make a number, so "1,5" gives the default 0 and not 1 or 1.5.
  writeText(path, "[NMEA]\nGPSOffset=1,5\nPosSource=x\n[NET]\nNetType=9\n[Tide]\nTideOffset=ten\nTideEngine=1\n");
  THubSettings s(path);
  s.Load();
  EXPECT_DOUBLE_EQ(s.Float("NMEA", "GPSOffset"), 0) << "not a number: the default";
  EXPECT_EQ(s.Int("NMEA", "PosSource"), 2);
  EXPECT_EQ(s.Int("NET", "NetType"), 0) << "9 selects NMEA TLL";
  EXPECT_EQ(s.String("Tide", "TideOffset"), "0");
  // The same object loads again, so the values of the second file must replace those of the first.
  writeText(path, "[NET]\nNetType=8\n[Tide]\nTideEngine=1\n");
  s.Load();
  EXPECT_EQ(s.Int("NET", "NetType"), 8);
}

// A number the panel's edit refuses, put into the file by hand or by damage, never reaches the
// filters: it loads as the key's default and the load says so; a number at a limit stays.
TEST(HubSettings, ANumberOutsideItsEditsLimitsLoadsAsTheDefault) {
  TempDir dir;
  const std::string path = dir.file("ORVKeelby.ini");
  struct Case { const char* section; const char* key; const char* text; double want; };
  // Most keys appear in pairs, one number just past or beyond a limit and one exactly on it, as
  // -32701 and -32700.
  const Case cases[] = {
      {"Filtering", "DepthWithIn", "9999", 50},     {"Filtering", "DepthWithIn", "2000", 2000},
      {"Filtering", "DepthAcceptOver", "-32701", 0}, {"Filtering", "DepthAcceptOver", "-32700", -32700},
      {"Filtering", "AvgDepth", "1", 3},            {"Filtering", "AvgDepth", "10", 10},
      {"Filtering", "NetRecover", "101", 5},        {"COMM", "UDPPort", "70000", 2000},
      {"Filtering", "RoughMax", "1e9", 10},         {"NMEA", "GPSOffset", "-2.5", -2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    writeText(path, std::string("[") + c.section + "]\n" + c.key + "=" + c.text + "\n[Tide]\nTideEngine=0\n");
    THubSettings s(path);
    s.Load();
    // Float also reads the whole-number keys, so one table serves both kinds.
    EXPECT_DOUBLE_EQ(s.Float(c.section, c.key), c.want);
    // A row counts as refused when the loaded value differs from the number in the file: 9999
    // against 50 is refused, 2000 against 2000 is not. A refused number must therefore never equal
    // its key's default.
    const bool refused = std::stod(c.text) != c.want;
    ASSERT_EQ(s.LoadNotes().size(), refused ? 1u : 0u);
    if (refused) EXPECT_NE(s.LoadNotes()[0].find(std::string(c.key) + " = " + c.text + " is outside"), std::string::npos)
        << s.LoadNotes()[0];
    EXPECT_NE(readText(path).find(std::string(c.key) + "=" + c.text), std::string::npos) << "loading writes nothing back";
  }
}

TEST(HubSettings, OlderTotalTideKeyBecomesTheEngineChoice) {
  TempDir dir;
  const std::string path = dir.file("ORVKeelby.ini");
  // TideEngine is absent here, so the choice can only come from TotalTide.
  writeText(path, "[Tide]\nTotalTide=1\nTideCompute=3\n");
  THubSettings s(path);
  s.Load();
  EXPECT_EQ(s.Int("Tide", "TideEngine"), 1);
  // The file is read directly: Load has written the new key and removed the old one, and left
  // TideCompute alone.
  platform::IniFile f(path);
  EXPECT_EQ(f.readInteger("Tide", "TideEngine", -1), 1);
  EXPECT_FALSE(f.valueExists("Tide", "TotalTide"));
  EXPECT_EQ(f.readInteger("Tide", "TideCompute", 0), 3);
}

TEST(HubSettings, RestoreFactoryDefaultsDeletesTheFile) {
  TempDir dir;
  const std::string path = dir.file("ORVKeelby.ini");
  writeText(path, "[NMEA]\nPosSource=0\n[Tide]\nTideEngine=0\n");
  THubSettings s(path);
  s.Load();
  EXPECT_EQ(s.Int("NMEA", "PosSource"), 0);
  EXPECT_TRUE(s.RestoreFactoryDefaults());
  // The defaults are back in this same object, without another call to Load.
  EXPECT_EQ(s.Int("NMEA", "PosSource"), 2);
  ::unlink(path.c_str());
  // A value changed in memory shows whether the failed restore touches anything; it must stay 1.
  s.SetInt("NMEA", "PosSource", 1);
  EXPECT_FALSE(s.RestoreFactoryDefaults()) << "no file: nothing deleted, nothing reloaded";
  EXPECT_EQ(s.Int("NMEA", "PosSource"), 1);
}

// The hashing cost is a setting of the store; the tests take the smallest to stay quick.
struct QuickHashes : ::testing::Test {
  void SetUp() override { TPanelPassword::SetHashCost(TPanelPassword::HashCost::Minimal); }
  // The cost is static and shared by the whole program, so it is put back for tests that run
  // later.
  void TearDown() override { TPanelPassword::SetHashCost(TPanelPassword::HashCost::Interactive); }
};

TEST_F(QuickHashes, StoredAsASaltedHashAndCheckedLowerCased) {
  TempDir dir;
  TPanelPassword pw(dir.file("keelby.sys"));
  EXPECT_FALSE(pw.Exists());
  EXPECT_TRUE(pw.Check("anything")) << "no file: no password";
  // An empty password is refused and makes no file; Delete is what removes the protection.
  EXPECT_FALSE(pw.Set(""));
  EXPECT_FALSE(pw.Exists());
  ASSERT_TRUE(pw.Set("Skipper"));
  // The search is for the lower-case form, since that is what gets hashed.
  const std::string stored = readText(dir.file("keelby.sys"));
  EXPECT_EQ(stored.find("skipper"), std::string::npos) << "never in the clear";
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(stored.rfind("$argon2", 0), 0u);
  EXPECT_TRUE(pw.Check("skipper"));
  EXPECT_TRUE(pw.Check("SKIPPER"));
  EXPECT_FALSE(pw.Check("skip"));
  EXPECT_FALSE(pw.Check(""));
  EXPECT_TRUE(pw.Delete());
  // The file is already gone, and Delete reports that there was nothing to remove.
  EXPECT_FALSE(pw.Delete());
}

TEST_F(QuickHashes, OlderFilesInTheClearAndEmptyFiles) {
  TempDir dir;
  const std::string path = dir.file("keelby.sys");
  TPanelPassword pw(path);
  // An empty file is not the same as none: without a file every entry passes, with an empty one
  // only the empty entry does.
  writeText(path, "");
  EXPECT_TRUE(pw.Check(""));
  EXPECT_FALSE(pw.Check("x"));
  writeText(path, "Upper\r\n");
  EXPECT_FALSE(pw.Check("Upper")) << "the entry is lower-cased: upper case never matches";
  // Only the first line counts, without its line end.
  writeText(path, "secret\r\nsecond line\r\n");
  EXPECT_FALSE(pw.Check("wrong"));
  // The first matching entry replaces the clear text with a hash; the last check below then runs
  // against that hash.
  EXPECT_TRUE(pw.Check("Secret"));
  EXPECT_EQ(readText(path).find("secret"), std::string::npos) << "moved to a hash";
  EXPECT_TRUE(pw.Check("secret"));
}

}  // namespace
