// The main window's settings on a temporary profile: defaults per mode, bounds, the fallback
// when the profile cannot be read, start-only keys, write-back, saving, and the profile box's
// create and delete rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/settings/SettingsFixture.h"
#include "platform/ini/IniFile.h"
#include "plotter/viewsettings/ViewSettings.h"

using namespace viewsettings;
using platform::IniFile;

namespace {

// The helpers go to the INI files directly, so a test compares what loading and saving leave on
// disk with what the settings object holds.
class ViewSettingsTest : public SettingsTest {
protected:
  // CurrentProfile is shared by the whole process and some tests point it elsewhere, so it is set
  // again before each test, after the base class has done its own set-up.
  void SetUp() override {
    SettingsTest::SetUp();
    uORV_Classes::BenthoraRecord.CurrentProfile = "Trawl";
  }
  void profile(const std::string& key, const std::string& value, const std::string& name = "Trawl") {
    IniFile(profileFile(name)).writeString("DATA", key, value);
  }
  std::string stored(const std::string& key, const std::string& name = "Trawl") {
    return IniFile(profileFile(name)).readString("DATA", key, "<none>");
  }
  // The order of the flags differs from LoadSettings: here inshore comes before change, there
  // change comes first. Both are bool, so a swap would compile without a word.
  TLoadReport load(TViewSettings& v, bool inshore = true, bool change = false, bool classic = false) {
    return LoadSettings(v, change, inshore, classic);
  }
};

TEST_F(ViewSettingsTest, DefaultsFollowTheMode) {
  struct Case {
    bool inshore;
    int scale, height;
  } cases[] = {{true, 1, 50}, {false, 3, 200}};
  for (const Case& c : cases) {
    TViewSettings v;
    const TLoadReport r = load(v, c.inshore);
    // The test stores no key beforehand, yet the load reports the file as opened: missing keys
    // give the defaults below, not the fallback set.
    EXPECT_TRUE(r.FileOpened);
    EXPECT_EQ(v.LineScale, c.scale);
    EXPECT_EQ(v.MarkScale, c.scale);
    for (int h : {v.LineHeight, v.MarkHeight, v.PlotterLineHeight, v.PlotterMarkHeight}) EXPECT_EQ(h, c.height);
    // This is not the position that replaces an impossible one (-41.2156667, 174.3221667); the
    // tolerance of 1e-9 keeps the two apart.
    EXPECT_NEAR(v.ViewLat, -41.215, 1e-9);
    EXPECT_NEAR(v.ViewLon, 174.322166, 1e-9);
    EXPECT_EQ(v.NetLength, 40);
    EXPECT_TRUE(v.GhostCursor);
    EXPECT_EQ(v.FKey[1], 0xFF0000);
    EXPECT_EQ(v.FKeyIdx[6], 4);
  }
}

// Both modes' keys lie in the same profile with different values, so a load that read the other
// mode's key would show.
TEST_F(ViewSettingsTest, EachModeReadsItsOwnPositionAndResolutionKeys) {
  profile("Latitude", "55.5");
  profile("Longitude", "4.25");
  profile("MapResolution", "3");
  profile("LatitudeDS", "-12.5");
  profile("LongitudeDS", "130");
  profile("MapResolutionDS", "4");
  TViewSettings in, deep;
  load(in, true);
  load(deep, false);
  EXPECT_DOUBLE_EQ(in.ViewLat, 55.5);
  EXPECT_DOUBLE_EQ(in.ViewLon, 4.25);
  EXPECT_EQ(in.MapResolution, 3);
  EXPECT_DOUBLE_EQ(deep.ViewLat, -12.5);
  EXPECT_DOUBLE_EQ(deep.ViewLon, 130);
  EXPECT_EQ(deep.MapResolution, 4);
}

// The limits themselves are allowed: 3800 and 5 stay, 3801 and 4 do not. Too large a value takes
// the mode's default, 50 inshore or 200 deep sea. Too small a one depends on the key: LineHeight
// -3 becomes 1, while PlotterLineHeight 4 becomes the default 50.
TEST_F(ViewSettingsTest, ValuesOutOfBoundsTakeTheirReplacements) {
  struct Case {
    const char* key;
    const char* value;
    bool inshore;
    int TViewSettings::*field;
    int expected;
  } cases[] = {
      {"LineHeight", "5000", true, &TViewSettings::LineHeight, 50},
      {"LineHeight", "5000", false, &TViewSettings::LineHeight, 200},
      {"LineHeight", "-3", true, &TViewSettings::LineHeight, 1},
      {"MarkHeight", "3801", false, &TViewSettings::MarkHeight, 200},
      {"MarkHeight", "3800", true, &TViewSettings::MarkHeight, 3800},
      {"PlotterLineHeight", "4", true, &TViewSettings::PlotterLineHeight, 50},
      {"PlotterLineHeight", "5", true, &TViewSettings::PlotterLineHeight, 5},
      {"PlotterMarkHeight", "9000", false, &TViewSettings::PlotterMarkHeight, 200},
  };
  for (const Case& c : cases) {
    // Writing a key leaves the others in the file, so the profile is removed to keep the previous
    // row's value out of this one.
    std::filesystem::remove(profileFile("Trawl"));
    profile(c.key, c.value);
    TViewSettings v;
    load(v, c.inshore);
    EXPECT_EQ(v.*c.field, c.expected) << c.key << "=" << c.value << (c.inshore ? " inshore" : " deep sea");
  }
}

TEST_F(ViewSettingsTest, PlotterMarkHeightIsStoredInTheDisplayUnit) {
  profile("Units", "1");  // fathoms
  profile("PlotterMarkHeight", "10");
  TViewSettings v;
  load(v);
  // The field is in whole metres while the file follows Units: 10 fathoms of 1.8288 m are 18.288
  // m, kept as 18.
  EXPECT_EQ(v.PlotterMarkHeight, 18);  // 18.288 m
}

// An out-of-range coordinate is replaced alone: latitude 95 goes and longitude 10 stays. An
// unreadable one takes both, so "abc" also costs the valid longitude 10. The pair 0, 0 counts as
// no position, and -89.95 is already too near the pole.
TEST_F(ViewSettingsTest, AnImpossibleOrUnreadablePositionFallsBackToTheDefault) {
  struct Case {
    const char *lat, *lon;
    double expLat, expLon;
  } cases[] = {{"95", "10", -41.2156667, 10},
               {"-89.95", "10", -41.2156667, 10},
               {"45", "180.5", 45, 174.3221667},
               {"abc", "10", -41.2156667, 174.3221667},
               {"0", "0", -41.2156667, 174.3221667}};
  for (const Case& c : cases) {
    profile("Latitude", c.lat);
    profile("Longitude", c.lon);
    TViewSettings v;
    load(v);
    EXPECT_NEAR(v.ViewLat, c.expLat, 1e-9) << c.lat << " " << c.lon;
    EXPECT_NEAR(v.ViewLon, c.expLon, 1e-9) << c.lat << " " << c.lon;
  }
}

TEST_F(ViewSettingsTest, AProfileThatCannotBeReadGivesTheFallbackAndKeepsTheRest) {
  // A profile name that is no plain file name is never read.
  uORV_Classes::BenthoraRecord.CurrentProfile = "../elsewhere";
  // One object goes through both loads below, so the fallback has to overwrite the first mode's
  // values: LineScale 2 from inshore must become 4.
  TViewSettings v;
  v.SmoothLevel = 4;  // kept
  v.SeaAlpha = 9;     // kept
  v.DynamicDepth = false;
  v.EnableRH = true;
  // EnableRH is on both here and in the object, and must still end false; RoughSeas, set in the
  // same file, must survive.
  IniFile(allUsersFile()).writeString("ALLUSERS", "EnableRH", "1");
  IniFile(allUsersFile()).writeString("ALLUSERS", "RoughSeas", "1");
  for (bool inshore : {true, false}) {
    const TLoadReport r = load(v, inshore);
    EXPECT_FALSE(r.FileOpened);
    // The fallback has numbers of its own, different from the defaults for missing keys: net
    // length 80 instead of 40, line scale 2 or 4 instead of 1 or 3, and no ghost cursor.
    EXPECT_EQ(v.NetLength, 80);
    EXPECT_EQ(v.Sweepsize, 0);
    EXPECT_EQ(v.LineScale, inshore ? 2 : 4);
    EXPECT_EQ(v.LineHeight, inshore ? 50 : 200);
    EXPECT_FALSE(v.GhostCursor);
    EXPECT_FALSE(v.EnableRH);
    EXPECT_TRUE(v.RoughSeas);  // read before the file
    EXPECT_EQ(v.SmoothLevel, 4);
    EXPECT_EQ(v.SeaAlpha, 9);
    EXPECT_FALSE(v.DynamicDepth);
    EXPECT_NEAR(v.ViewLat, kDefaultLat, 1e-12);
    EXPECT_FALSE(v.LakeMenu);
  }
}

TEST_F(ViewSettingsTest, AProfileChangeLeavesTheStartOnlyKeys) {
  profile("NetLength", "120");
  profile("Latitude", "50");
  profile("Longitude", "3");
  IniFile(allUsersFile()).writeString("ALLUSERS", "Lake", "Taupo");
  IniFile(allUsersFile()).writeString("ALLUSERS", "LakeAltitude", "357");
  IniFile(allUsersFile()).writeString("ALLUSERS", "UseTide", "0");
  TViewSettings v;
  // The first load, with change false, takes in the net length, position, lake and tide keys that
  // the later profile change must leave alone.
  const TLoadReport first = load(v);
  EXPECT_TRUE(first.LakeMode);
  EXPECT_EQ(first.LakeNote, "Note! Benthora starting in Lake mode. Altitude set at 357m");

  profile("NetLength", "60", "Other");
  profile("Latitude", "10", "Other");
  profile("LineScale", "7", "Other");
  IniFile(allUsersFile()).writeString("ALLUSERS", "Lake", "");
  IniFile(allUsersFile()).writeString("ALLUSERS", "UseTide", "1");
  uORV_Classes::BenthoraRecord.CurrentProfile = "Other";
  load(v, true, true);
  // The new line scale proves that the second profile was read, so the old values below were kept
  // on purpose and are not left over from a failed load.
  EXPECT_EQ(v.LineScale, 7);
  EXPECT_EQ(v.NetLength, 120);
  EXPECT_DOUBLE_EQ(v.ViewLat, 50);
  EXPECT_EQ(v.Lake, "Taupo");
  EXPECT_EQ(v.UseTide, 0);
  EXPECT_TRUE(v.LakeMenu);
}

// Loading alone changes the files: ContourColour, ContourSize and BackupReminder are stored with
// their defaults when missing, while NetLength and LineHeight are read without leaving a trace.
TEST_F(ViewSettingsTest, TypedKeysAreWrittenBackDirectOnesAreNot) {
  TViewSettings v;
  load(v);
  EXPECT_EQ(stored("ContourColour"), "0");
  EXPECT_EQ(stored("ContourSize"), "1");
  EXPECT_EQ(stored("NetLength"), "<none>");
  EXPECT_EQ(stored("LineHeight"), "<none>");
  EXPECT_EQ(IniFile(allUsersFile()).readString("ALLUSERS", "BackupReminder", "<none>"), "7");
  EXPECT_EQ(IniFile(profileFile("Trawl")).readString("Test", "TempData", ""), "1");
}

TEST_F(ViewSettingsTest, ClassicModeSwitchesRoughnessOffAndColoursAutomatically) {
  IniFile(allUsersFile()).writeString("ALLUSERS", "EnableRH", "1");
  profile("DynamicRH", "1");
  TViewSettings v;
  load(v, true, false, true);
  EXPECT_FALSE(v.EnableRH);
  EXPECT_FALSE(v.DynamicRH);
  EXPECT_TRUE(v.AutoColour);
  // The same files load with roughness on again, so classic mode overrides the values in memory
  // and does not write its choice back.
  load(v, true, false, false);
  EXPECT_TRUE(v.EnableRH);
  EXPECT_TRUE(v.DynamicRH);
  EXPECT_FALSE(v.AutoColour);
}

TEST_F(ViewSettingsTest, SaveWritesTheWindowsKeys) {
  TViewSettings v;
  v.NetLength = 95;
  v.ViewLat = -41.2156667;
  v.ViewLon = 174.3221667;
  v.Units = 2;
  v.LightAuto = true;
  SaveSettings(v, true);
  EXPECT_EQ(stored("NetLength"), "95");
  // Positions are stored rounded to five decimals: -41.2156667 becomes -41.21567.
  EXPECT_EQ(stored("Latitude"), "-41.21567");
  EXPECT_EQ(stored("Longitude"), "174.32217");
  EXPECT_EQ(stored("Units"), "2");
  EXPECT_EQ(stored("LightAuto"), "1");
  // A latitude of 0 is not written, but the longitude beside it is: each coordinate is decided by
  // itself. With inshore false they go to the DS keys.
  v.ViewLat = 0;
  v.ViewLon = 10;
  SaveSettings(v, false);
  EXPECT_EQ(stored("LatitudeDS"), "<none>");
  EXPECT_EQ(stored("LongitudeDS"), "10.00000");
}

TEST_F(ViewSettingsTest, CreatingAProfileCopiesTheCurrentOneUnderItsTrimmedName) {
  profile("NetLength", "77");
  // Counts the overwrite questions, so the test can also tell when none was asked.
  int asked = 0;
  auto yes = [&](const std::string&) { return ++asked, true; };
  auto no = [&](const std::string&) { return ++asked, false; };

  // The refusing callback does no harm here: there is no "Night" yet, so no question comes up and
  // the copy is made.
  TProfileOutcome o = CreateProfile("  Night  ", "Trawl", no);
  EXPECT_EQ(o.Result, TProfileResult::Done);
  EXPECT_EQ(o.Name, "Night");
  EXPECT_EQ(stored("NetLength", "Night"), "77");

  // The current profile's own name is settled before any question, hence the count of 0.
  EXPECT_EQ(CreateProfile("Trawl", "Trawl", yes).Result, TProfileResult::Unchanged);
  EXPECT_EQ(asked, 0);

  // A value unlike Trawl's 77 shows whether the copy took place: it stays 10 after the no and
  // turns to 77 after the yes.
  profile("NetLength", "10", "Night");
  EXPECT_EQ(CreateProfile("Night", "Trawl", no).Result, TProfileResult::Cancelled);
  EXPECT_EQ(stored("NetLength", "Night"), "10");
  EXPECT_EQ(CreateProfile("Night", "Trawl", yes).Result, TProfileResult::Done);
  EXPECT_EQ(stored("NetLength", "Night"), "77");
  EXPECT_EQ(asked, 2);

  // Refused are names that are blank after trimming, the system names in any letter case, names
  // with a path in them and names starting with a dot.
  for (const char* bad : {"", "   ", "inshore", "DEEPSEA", "../x", "a/b", ".hidden"})
    EXPECT_EQ(CreateProfile(bad, "Trawl", yes).Result, TProfileResult::Refused) << bad;
  EXPECT_FALSE(std::filesystem::exists(dataDir() + "/x.profile"));
}

TEST_F(ViewSettingsTest, DeletingRefusesSystemAndUnlistedProfiles) {
  // With no profile stored the list is not empty but holds the single entry "Untitled".
  EXPECT_EQ(ListProfiles(), std::vector<std::string>{"Untitled"});
  profile("A", "1", "Inshore");
  profile("A", "1", "Spare");
  profile("A", "1", "Trawl");
  const auto listed = ListProfiles();
  EXPECT_EQ(listed, (std::vector<std::string>{"Inshore", "Spare", "Trawl"}));

  TProfileOutcome o = DeleteProfile("Inshore", listed);
  EXPECT_EQ(o.Result, TProfileResult::Refused);
  EXPECT_EQ(o.Message, "Can not delete a system profile");
  // "deepsea" is not in the list, yet it gets the system message: that rule is checked before the
  // list and ignores letter case. "Other" is refused because it is unlisted.
  EXPECT_EQ(DeleteProfile("deepsea", listed).Message, "Can not delete a system profile");
  EXPECT_EQ(DeleteProfile("Other", listed).Result, TProfileResult::Refused);
  // The name is trimmed before it is looked up, as it is on creation.
  EXPECT_EQ(DeleteProfile(" Spare ", listed).Result, TProfileResult::Done);
  EXPECT_FALSE(std::filesystem::exists(profileFile("Spare")));
  EXPECT_TRUE(std::filesystem::exists(profileFile("Inshore")));
}

}  // namespace
