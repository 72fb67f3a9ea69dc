/*
 * Checks the boot log, the derived grid and depth values, group look-ups, lake and vessel
 * settings, plotter detection, file and process helpers, and control of the logging service. Most
 * tests set fields of the global records, call one function, and compare its result with the
 * records or with files below the fixture's root. LoggerService extends the fixture with scratch
 * folders for service definitions and run files, and runs the real test daemon under the logging
 * service's name.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>

#include "Common/service/uService.h"
#include "SettingsFixture.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Process.h"

using namespace uORV_Functions;
using testsupport::readText;
using testsupport::writeText;
using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

namespace {
// "dd-mmm-yy hh:nn:ss", two blanks, the text.
bool isBootLogLine(const std::string& l) {
    // Three letters to a month, so a real name starts at a multiple of 3: "Dec" is found at 33,
    // while "anF" is found at 1 and refused. The separate check for npos is needed because npos is
    // itself divisible by 3.
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    auto digits = [&](size_t at) { return std::isdigit(static_cast<unsigned char>(l[at])) && std::isdigit(static_cast<unsigned char>(l[at + 1])); };
    // The length comes first, since the checks after it index up to position 19. In "03-Dec-26
    // 07:05:09" the stamp fills positions 0 to 17, the two blanks 18 and 19, and the text starts
    // at 20.
    return l.size() >= 20 && digits(0) && l[2] == '-' && months.find(l.substr(3, 3)) % 3 == 0 &&
           months.find(l.substr(3, 3)) != std::string::npos && l[6] == '-' && digits(7) && l[9] == ' ' &&
           digits(10) && l[12] == ':' && digits(13) && l[15] == ':' && digits(16) && l.substr(18, 2) == "  ";
}
}  // namespace

TEST_F(SettingsTest, BootLogLinesAndRewrite) {
    // No override: the data folder's BenthoraBootLog.txt; appending to no file creates it.
    const std::string fallback = dataDir() + "/BenthoraBootLog.txt";
    // The second argument chooses between adding to the log (true) and starting it anew (false).
    uORV_Classes::WriteBootLog("Gridwright started", true);
    std::string text = readText(fallback);
    ASSERT_FALSE(text.empty());
    // The line break at the end is cut off before the check.
    EXPECT_TRUE(isBootLogLine(text.substr(0, text.size() - 1))) << text;
    EXPECT_EQ(text.substr(18), "  Gridwright started\n");

    uORV_Classes::BootLogPath = dataDir() + "/bootlog.txt";
    writeText(uORV_Classes::BootLogPath, "old start\nold step\n");
    // A rewrite followed by an append: the two old lines go, and exactly two new ones are left, as
    // the failing third getline shows.
    uORV_Classes::WriteBootLog("Benthora started", false);
    uORV_Classes::WriteBootLog("Paths done", true);
    text = readText(uORV_Classes::BootLogPath);
    EXPECT_EQ(text.find("old"), std::string::npos);
    std::istringstream lines(text);
    std::string l1, l2, l3;
    std::getline(lines, l1);
    std::getline(lines, l2);
    EXPECT_FALSE(std::getline(lines, l3));
    EXPECT_TRUE(isBootLogLine(l1)) << l1;
    EXPECT_EQ(l1.substr(20), "Benthora started");
    EXPECT_EQ(l2.substr(20), "Paths done");
    EXPECT_EQ(uORV_Classes::BootLogTimeStamp(2026, 12, 3, 7, 5, 9), "03-Dec-26 07:05:09");

    uORV_Classes::BootLogPath = root() + "/no/such/folder/bootlog.txt";
    uORV_Classes::WriteBootLog("lost", true);  // swallowed
}

TEST(Records, DerivedGridValuesAndDefaults) {
    // The parts are whole numbers rounded down: 1024 / 3 gives 341 and 512 / 3 gives 170. Using
    // the same record twice shows that each SetGridSize works them out afresh.
    TConfigRecord c;
    c.SetGridSize(1024);
    EXPECT_EQ(c.GridRows, 1024);
    EXPECT_EQ(c.HalfGrid, 512);
    EXPECT_EQ(c.ThirdGrid, 341);
    EXPECT_EQ(c.ThreeQuarterGrid, 768);
    c.SetGridSize(512);
    EXPECT_EQ(c.HalfGrid, 256);
    EXPECT_EQ(c.ThirdGrid, 170);
    EXPECT_EQ(c.ThreeQuarterGrid, 384);
    EXPECT_TRUE(c.WindowBorders);
    EXPECT_EQ(TPaletteRecord().DHigh, 100);
    EXPECT_EQ(TBenthoraRecord().SelectedMark, -2);
    EXPECT_FLOAT_EQ(TBenthoraRecord().RegridStep, 0.001f);
    EXPECT_EQ(uORV_Classes::MarkTable.size(), 2001u);
    EXPECT_EQ(uORV_Classes::DropKeys.size(), 7u);
}

// The text and the figure are pinned separately because they need not agree: at grid 512, index 0
// reads "0.6 nm" in both modes, but counts as 0.55 inshore and 5 otherwise. An index outside the
// list, such as 9 or -1, still gives a text and a figure.
TEST_F(SettingsTest, AreaSizes) {
    struct Case {
        int grid, index;
        bool inshore;
        const char* text;
        double nm;
    } cases[] = {
        {512, 0, true, "0.6 nm", 0.55},   {512, 0, false, "0.6 nm", 5},   {1024, 0, true, "1 nm", 1},
        {1024, 0, false, "5 nm", 5},      {1024, 5, true, "100 nm", 100}, {1024, 5, false, "100 nm", 100},
        {1024, 2, true, "5 nm", 5},       {512, 3, true, "5 nm", 4.97},   {512, 5, true, "50 nm", 49.76},
        {1024, 9, true, "5 nm", 20},      {1024, -1, false, "20 nm", 60}, {512, 9, true, "2 nm", 9.95},
        {512, 4, false, "30 nm", 60},
    };
    for (const Case& c : cases) {
        // Both functions take the grid size from the global record, not as an argument.
        ConfigRecord.SetGridSize(c.grid);
        EXPECT_EQ(AreaSizeText(c.index, c.inshore), c.text) << c.grid << " " << c.index << " " << c.inshore;
        EXPECT_EQ(AreaSizeNm(c.index, c.inshore), c.nm) << c.grid << " " << c.index << " " << c.inshore;
    }
}

TEST_F(SettingsTest, DepthTextsFollowTheDepthScale) {
    // Scene heights are depths times the scale: -1234 / 10 reads "-123.4", and a depth of -12
    // becomes -120. The text keeps one decimal even for whole numbers.
    BenthoraRecord.DepthScale = 10;
    EXPECT_EQ(SceneZToDepthText(-1234), "-123.4");
    EXPECT_EQ(DepthToSceneZ(-12), -120);
    EXPECT_FLOAT_EQ(SceneZToDepth(55.0f), 5.5f);
    BenthoraRecord.DepthScale = 1;
    EXPECT_EQ(SceneZToDepthText(7), "7.0");
    EXPECT_EQ(DepthToSceneZ(7), 7);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed, a comma locale changes nothing
    EXPECT_EQ(SceneZToDepthText(15), "15.0");
    // The locale belongs to the whole process, so it is put back for later tests.
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(SettingsTest, GroupLookUps) {
    // Lines are split at the first "=", so "4=a=b" has the name "a=b". Key 12 beside key 1 shows
    // that the whole key is compared, not its beginning.
    uORV_Classes::GroupList = {"1=Wrecks", "12=Reef", "3=Reef", "4=a=b"};
    EXPECT_EQ(GroupNameOfKey(12), "Reef");
    EXPECT_EQ(GroupNameOfKey(1), "Wrecks");
    EXPECT_EQ(GroupNameOfKey(2), "?");
    EXPECT_EQ(GroupNameOfKey(4), "a=b");
    EXPECT_EQ(GroupKeyOfName("Reef"), "3");  // the last such line
    // Names are compared with regard to case; "0" stands for no match.
    EXPECT_EQ(GroupKeyOfName("reef"), "0");
    EXPECT_EQ(GroupKeyOfName("Nothing"), "0");
}

TEST_F(SettingsTest, LakeModeAndVesselValues) {
    platform::IniFile all(allUsersFile());
    // The second argument decides where the altitude is stored: true writes LakeAltitude and
    // leaves Altitude alone, false writes Altitude.
    SetLakeMode(true, true, 120, "Loch Ness");
    EXPECT_TRUE(uORV_Classes::LakeRecord.Active);
    EXPECT_EQ(uORV_Classes::LakeRecord.LakeAltitude, 120);
    EXPECT_FALSE(all.valueExists("ALLUSERS", "Altitude"));
    EXPECT_EQ(all.readInteger("ALLUSERS", "LakeAltitude", 0), 120);
    EXPECT_EQ(all.readString("ALLUSERS", "Lake", ""), "Loch Ness");
    SetLakeMode(true, false, 80, "Windermere");
    EXPECT_EQ(all.readInteger("ALLUSERS", "Altitude", 0), 80);
    // Switching off ignores the altitude and name passed in: both altitude keys become 0 and the
    // name is emptied.
    SetLakeMode(false, false, 999, "ignored");
    EXPECT_FALSE(uORV_Classes::LakeRecord.Active);
    EXPECT_EQ(uORV_Classes::LakeRecord.LakeName, "");
    EXPECT_EQ(all.readString("ALLUSERS", "Altitude", ""), "0");
    EXPECT_EQ(all.readString("ALLUSERS", "LakeAltitude", ""), "0");
    // The key stays, with an empty value. The default "x" in the next line would show if it were
    // missing.
    EXPECT_TRUE(all.valueExists("ALLUSERS", "Lake"));
    EXPECT_EQ(all.readString("ALLUSERS", "Lake", "x"), "");

    EXPECT_EQ(GetVesselName(), "Unknown");
    // The look-up stores its default, so the file holds the name after the first call.
    EXPECT_EQ(all.readString("ALLUSERS", "VesselName", ""), "Unknown");
    EXPECT_EQ(GetBoatModelPath(false), kDefaultBoatModel);
    // Without the stored key the next call has to choose a default again, this time by its
    // argument.
    all.deleteKey("ALLUSERS", "BoatModelPath");
    EXPECT_EQ(GetBoatModelPath(true), kClassicBoatModel);
}

TEST_F(SettingsTest, PlotterDetectionWithoutAPlotter) {
    // Starts at 0 so that the 1 expected below must have been written by the call.
    uint8_t family = 0;
    std::string text;
    EXPECT_EQ(DetectPlotter(family, text), 3);
    EXPECT_EQ(family, 1);
    EXPECT_EQ(text, "No Plotter Installed");
    EXPECT_EQ(GetPlotterProgramPath(), "/opt/SeaPlotPro/SeaPlot6.exe");
    // A trailing backslash in the stored folder gives way to a single slash before the program
    // name.
    writeText(root() + "/WIN.INI", "[SeaPlot6]\nProgramPath=/srv/sp6\\\n");
    EXPECT_EQ(GetPlotterProgramPath(), "/srv/sp6/SeaPlot6.exe");
    // The SEAPLOTPRO section wins over SeaPlot6 by being there at all: its ProgramPath is empty,
    // so the default folder is used, but with that section's program.
    writeText(root() + "/WIN.INI", "[SeaPlot6]\nProgramPath=/srv/sp6\n[SEAPLOTPRO]\nProgramPath=\n");
    EXPECT_EQ(GetPlotterProgramPath(), "/opt/SeaPlotPro/SeaPlotPro.exe");
}

TEST_F(SettingsTest, RestartFlagAndFileHelpers) {
    WriteRestartLoggerFlag();
    EXPECT_EQ(readText(dataDir() + "/RestartBrineDBLog.txt"), "Restart BrineDBLog\n");

    const std::string f = root() + "/ro.txt";
    writeText(f, "x");
    ::chmod(f.c_str(), 0444);
    // Only the owner's write bit is added: 0444 becomes 0644, not 0666.
    ClearReadOnly(f);
    struct stat st;
    ::stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // 13/12/2026 10:20:31 local: read back at the two-second resolution of file dates.
    std::tm local{};
    // Years count from 1900 and months from 0, so 126 and 11 mean December 2026. The -1 for
    // tm_isdst lets mktime work out daylight saving itself.
    local.tm_year = 126, local.tm_mon = 11, local.tm_mday = 13, local.tm_hour = 10, local.tm_min = 20;
    local.tm_sec = 31, local.tm_isdst = -1;
    timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ::utimes(f.c_str(), times);
    // The odd second 31 comes back as 30.
    EXPECT_EQ(FileLastAccessDate(f), platform::ini::encodeDateTime(2026, 12, 13, 10, 20, 30));
    EXPECT_EQ(FileLastAccessDate(root() + "/missing"), 0);
}

TEST_F(SettingsTest, RunProgramAndWait) {
    EXPECT_EQ(RunProgramAndWait("true", 1, 5000), 0);
    // The program runs 300 ms against a limit of 50 ms; 258 is the answer for one that has not
    // ended in time, and 2 below for one that cannot be found.
    EXPECT_EQ(RunProgramAndWait("sleep 0.3", 1, 50), 258);
    EXPECT_EQ(RunProgramAndWait("no-such-program-benthora /r", 1, 1000), 2);
    // An unquoted program path with blanks.
    std::filesystem::create_directories(root() + "/My Programs");
    const std::string script = root() + "/My Programs/vaultkeeper";
    // The script writes each argument followed by "|" into a file beside itself. The result
    // "/r|two words|" shows that the path was taken whole despite its blank and that the quotes
    // kept two words together.
    writeText(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"\n");
    ::chmod(script.c_str(), 0755);
    EXPECT_EQ(RunProgramAndWait(script + " /r \"two words\"", 1, 5000), 0);
    EXPECT_EQ(readText(root() + "/My Programs/args"), "/r|two words|");
    EXPECT_FALSE(FindWindowByText("", ""));
    EXPECT_FALSE(FindWindowByText("TfrmTideMain", ""));  // no window layer: none
    // Answers for one class name only, with a socket path that marks the handle as found; an empty
    // path stands for no window.
    SetWindowFinder([](const std::string& cls, const std::string&) {
        return winmsg::WindowHandle{cls == "TfrmTideMain" ? "/run/hub" : ""};
    });
    EXPECT_EQ(FindWindowByText("TfrmTideMain", "").socketPath, "/run/hub");
    EXPECT_FALSE(FindWindowByText("", ""));  // both empty: none, without asking
    SetWindowFinder(nullptr);
}

// Runs the logging service as a real process, with its definition and run files below the
// fixture's root.
class LoggerService : public SettingsTest {
protected:
    void SetUp() override {
        // The base comes first, as the folders below are built on root().
        SettingsTest::SetUp();
        std::filesystem::create_directories(root() + "/services");
        ::setenv("BENTHORA3D_SERVICES", (root() + "/services").c_str(), 1);
        ::setenv("BENTHORA3D_RUNDIR", (root() + "/run").c_str(), 1);
        uService::SetPollInterval(50);
    }
    void TearDown() override {
        std::ifstream pid(root() + "/run/BrineDBSvc3D.pid");
        int p = 0;
        // Needed after the stubborn case, whose daemon is still running when the test ends.
        // Numbers of 0 or below are left out, since kill would take them for process groups.
        if (pid >> p && p > 0) ::kill(p, SIGKILL);
        uService::SetPollInterval(1000);
        ::unsetenv("BENTHORA3D_SERVICES");
        ::unsetenv("BENTHORA3D_RUNDIR");
        SettingsTest::TearDown();
    }
    // Writing the definition again replaces it, which lets one test go on with a daemon that
    // behaves differently.
    void define(const std::string& arguments) {
        writeText(root() + "/services/BrineDBSvc3D.ini",
                  std::string("[Service]\nProgram=") + SERVICE_TEST_DAEMON + "\nArguments=BrineDBSvc3D " + arguments + "\n");
    }
};

TEST_F(LoggerService, StopSucceedsOnlyWhenTheServiceHasReallyStopped) {
    EXPECT_TRUE(SetLoggerServiceRunning(false));  // not installed: nothing holds the database
    define("");
    EXPECT_TRUE(SetLoggerServiceRunning(true));
    // The plain numbers are the service states: 4 running, 1 stopped, 3 stop pending.
    EXPECT_EQ(uService::GetServiceState(kLoggerServiceName), 4);
    EXPECT_TRUE(SetLoggerServiceRunning(true));
    EXPECT_TRUE(SetLoggerServiceRunning(false));
    EXPECT_EQ(uService::GetServiceState(kLoggerServiceName), 1);
    EXPECT_TRUE(SetLoggerServiceRunning(false));

    define("--ignore-stop");
    ASSERT_TRUE(SetLoggerServiceRunning(true));
    // Success means that no process is left, not that the request was made; a caller may rely on
    // true before it touches the database.
    EXPECT_FALSE(SetLoggerServiceRunning(false));  // the process still runs
    EXPECT_EQ(uService::GetServiceState(kLoggerServiceName), 3);
}

// The boot log and the logging service's restart flag are shared by the group's programs: they
// take the data folder's read and write bits whatever the umask.
TEST_F(SettingsTest, BootLogAndRestartFlagTakeTheDataFoldersMode) {
    ASSERT_EQ(::chmod(dataDir().c_str(), 02775), 0);
    // With this umask a new file would normally end up as 0600, so the group bits checked below
    // must have been set on purpose. The old value returns before the checks, so a failing ASSERT
    // cannot leave it in force.
    const mode_t umaskBefore = ::umask(077);
    uORV_Classes::BootLogPath.clear();
    uORV_Classes::WriteBootLog("Gridwright started", true);
    uORV_Functions::WriteRestartLoggerFlag();
    ::umask(umaskBefore);
    for (const std::string name : {"BenthoraBootLog.txt", uORV_Functions::kLoggerRestartFile}) {
        struct stat st {};
        ASSERT_EQ(::stat((dataDir() + "/" + name).c_str(), &st), 0) << name;
        // The folder's 0775 without the execute bits gives 0664. The wider mask also shows that
        // the folder's setgid bit is not passed on to the files.
        EXPECT_EQ(st.st_mode & 07777, 0664u) << name;
    }
}
