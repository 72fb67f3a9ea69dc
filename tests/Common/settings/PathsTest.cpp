/*
 * Checks how the program finds its folders, its config file and its profile files, and what it
 * reports when that fails. Tests write small config, registry and profile files below the
 * fixture's root, call the settings functions, and compare the global records, the files on disk
 * and the messages the fixture collected. InitPaths comes first where paths are concerned: it
 * fills ConfigRecord and settles the config file name that later calls use. The profile tests
 * steer the look-up through CurrentProfile and Inshore in BenthoraRecord.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "SettingsFixture.h"
#include "platform/ini/IniFile.h"

using namespace uORV_Functions;
using testsupport::readText;
using testsupport::writeText;
using uORV_Classes::ConfigRecord;

namespace {

// Puts root in place of each "$T", so "$T/inst" with root /tmp/x becomes /tmp/x/inst. The search
// starts over from the front after each replacement, so root must not contain "$T" itself, or the
// loop would not end.
std::string expand(std::string s, const std::string& root) {
    for (size_t at; (at = s.find("$T")) != std::string::npos;) s.replace(at, 2, root);
    return s;
}

}  // namespace

// Each row sets up one mix of config file, registry and database, runs InitPaths, and checks both
// the record in memory and the DefaultDB written to disk. The two can differ: a database path that
// was only derived and does not exist is used in ConfigRecord but not stored.
TEST_F(SettingsTest, InitPathsFallBackChain) {
    struct Case {
        const char* what;
        const char* localConfig;   // contents of the program folder's config file, nullptr: none
        const char* otherConfig;   // contents of $T/other.config, which the registry may name
        const char* registry;      // registry values below [SOFTWARE\Benthora3D]
        bool databaseExists;       // $T/<data folder>/bathymetry.fdb exists
        // The next three are the paths expected in ConfigRecord, without trailing separators even
        // where the source has them.
        const char* install;
        const char* data;
        const char* database;
        const char* storedDefaultDB;  // DefaultDB in the config file afterwards ("" none; "$I": as installed)
    } cases[] = {
        {"first start: nothing anywhere", nullptr, nullptr, "", false, "/opt/Benthora3D", "/opt/Benthora3D/data",
         "/opt/Benthora3D/data/bathymetry.fdb", "$I"},
        {"registry only", nullptr, nullptr, "InstallPath=$T/inst\nDataPath=$T/rdata\n", false, "$T/inst", "$T/rdata",
         "$T/rdata/bathymetry.fdb", ""},
        {"registry paths with trailing separators", nullptr, nullptr, "InstallPath=$T/inst/\nDataPath=$T/rdata/\n",
         false, "$T/inst", "$T/rdata", "$T/rdata/bathymetry.fdb", ""},
        {"config with an empty DataPath falls back to the registry",
         "[ALLUSERS]\nInstallPath=$T/cinst\\\nDataPath=\n", nullptr, "DataPath=$T/rdata\n", false, "$T/cinst",
         "$T/rdata", "$T/rdata/bathymetry.fdb", ""},
        {"config with an empty DataPath and no registry", "[ALLUSERS]\nDataPath=\n", nullptr, "", false,
         "/opt/Benthora3D", "/opt/Benthora3D/data", "/opt/Benthora3D/data/bathymetry.fdb", "$I"},
        {"config holds all three", "[allusers]\ninstallpath=$T/cinst\nDATAPATH=$T/data/\nDefaultDB=$T/db/x.fdb\n",
         nullptr, "InstallPath=$T/inst\nDataPath=$T/rdata\n", false, "$T/cinst", "$T/data", "$T/db/x.fdb",
         "$T/db/x.fdb"},
        {"existing database is stored as DefaultDB", "[ALLUSERS]\nDataPath=$T/data\n", nullptr, "", true,
         "/opt/Benthora3D", "$T/data", "$T/data/bathymetry.fdb", "$T/data/bathymetry.fdb"},
        {"missing database is not stored", "[ALLUSERS]\nDataPath=$T/data\n", nullptr, "", false, "/opt/Benthora3D",
         "$T/data", "$T/data/bathymetry.fdb", ""},
        {"registry names another config file: install folder from it, data folder not",
         nullptr, "[ALLUSERS]\nInstallPath=$T/oinst\nDataPath=$T/odata\nDefaultDB=$T/o.fdb\n",
         "ConfigFile=$T/other.config\nDataPath=$T/rdata\n", false, "$T/oinst", "$T/rdata", "$T/rdata/bathymetry.fdb",
         "$T/o.fdb"},
    };
    const std::string t = root();
    // The default data folder is the machine's own: where the suite is installed, its database
    // exists and is stored like any other.
    const std::string installedDb = "/opt/Benthora3D/data/bathymetry.fdb";
    const std::string installedStored = std::filesystem::exists(installedDb) ? installedDb : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // InitPaths may write DefaultDB into the config file, so what one row leaves behind would
        // feed the next. The registry file needs no removal, as it is written anew for each row.
        std::filesystem::remove(configFile());
        std::filesystem::remove(t + "/other.config");
        std::filesystem::remove_all(t + "/data");
        std::filesystem::remove_all(t + "/rdata");
        if (c.localConfig) writeText(configFile(), expand(c.localConfig, t));
        if (c.otherConfig) writeText(t + "/other.config", expand(c.otherConfig, t));
        writeText(registryFile(), "[SOFTWARE\\Benthora3D]\n" + expand(c.registry, t));
        const std::string expectedData = expand(c.data, t);
        // The database is put into the folder InitPaths is expected to arrive at; only then does
        // it find the file and store its path.
        if (c.databaseExists) {
            std::filesystem::create_directories(expectedData);
            writeText(expectedData + "/bathymetry.fdb", "db");
        }

        // The separator is added on purpose: ProgramPath has to come out without it.
        InitPaths(programDir() + "/");
        EXPECT_EQ(ConfigRecord.ProgramPath, programDir());
        EXPECT_EQ(ConfigRecord.InstallPath, expand(c.install, t));
        EXPECT_EQ(ConfigRecord.DataPath, expectedData);
        EXPECT_EQ(ConfigRecord.DefaultDB, expand(c.database, t));
        // Asked only after InitPaths, which may have switched to the file the registry names. In
        // the last row this is $T/other.config, whose own DefaultDB stays $T/o.fdb while the
        // record holds $T/rdata/bathymetry.fdb.
        const std::string config = ConfigFileName();
        const std::string stored =
            std::string(c.storedDefaultDB) == "$I" ? installedStored : expand(c.storedDefaultDB, t);
        EXPECT_EQ(platform::IniFile(config).readString("ALLUSERS", "DefaultDB", ""), stored);
        // With no config file to begin with and nothing to store, InitPaths must not create one.
        if (!c.localConfig && !c.otherConfig && stored.empty()) {
            EXPECT_FALSE(std::filesystem::exists(config));
        }
    }
    // Falling back is normal and is not reported to the user.
    EXPECT_TRUE(messages.empty());
}

// The registry is changed from a.config to b.config between two calls. The old name holds until
// InitPaths runs again, so reads and writes in between stay with one file.
TEST_F(SettingsTest, ConfigFileNameIsResolvedOnceAndKept) {
    writeText(registryFile(), "[SOFTWARE\\Benthora3D]\nConfigFile=" + root() + "/a.config\n");
    InitPaths(programDir());
    EXPECT_EQ(ConfigFileName(), root() + "/a.config");
    writeText(registryFile(), "[SOFTWARE\\Benthora3D]\nConfigFile=" + root() + "/b.config\n");
    EXPECT_EQ(ConfigFileName(), root() + "/a.config");
    InitPaths(programDir());
    EXPECT_EQ(ConfigFileName(), root() + "/b.config");
}

TEST_F(SettingsTest, UnreadableRegistryIsReportedAndMissingValuesAreNot) {
    // The key exists but has no values: the read gives an empty path and no message. Only a
    // registry that cannot be read is worth reporting.
    writeText(registryFile(), "[SOFTWARE\\Benthora3D]\n");
    EXPECT_EQ(ReadRegInstallPath(), "");
    EXPECT_TRUE(messages.empty());
    ::setenv("BENTHORA3D_REGISTRY", root().c_str(), 1);  // a folder: exists but cannot be read
    EXPECT_EQ(ReadRegDataPath(), "");
    // ASSERT rather than EXPECT, since the next line indexes the list.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Missing DataPath in registry \\SOFTWARE\\Benthora3D");
}

TEST_F(SettingsTest, ProfileFileFollowsTheLastProfileOfTheMode) {
    EXPECT_EQ(GetProfileFileName(), profileFile("Inshore"));
    EXPECT_EQ(platform::IniFile(allUsersFile()).readString("ALLUSERS", "LastProfileIS", ""), "Inshore");
    // Clearing CurrentProfile makes the next call look the name up in the all-users file again,
    // and with Inshore false it reads LastProfileDS in place of LastProfileIS.
    uORV_Classes::BenthoraRecord.CurrentProfile.clear();
    uORV_Classes::BenthoraRecord.Inshore = false;
    writeText(allUsersFile(), "[ALLUSERS]\nLastProfileDS=Trawling\n");
    // Files named in another case are found.
    std::filesystem::rename(dataDir() + "/profiles", dataDir() + "/Profiles");
    writeText(dataDir() + "/Profiles/TRAWLING.profile", "[DATA]\nGridSize=512\n");
    // The result carries the spelling found on disk, both for the folder and for the file.
    EXPECT_EQ(GetProfileFileName(), dataDir() + "/Profiles/TRAWLING.profile");
    // 512 and not the default of 1024 shows that the value came from the file found above.
    EXPECT_EQ(VarToInt(ReadProfileValue("GridSize", "i", 1024)), 512);
}

TEST_F(SettingsTest, AProfileNameThatIsNotAPlainFileNameIsRefused) {
    // This is where "../secret" would lead from the profiles folder, so an unchecked name would
    // read and change a real file.
    const std::string outside = dataDir() + "/secret.profile";
    writeText(outside, "[DATA]\nKey=outside\n");
    for (const char* name : {"../secret", "/etc/passwd", ".hidden", "a/b", "..", "a\\b"}) {
        SCOPED_TRACE(name);
        // Emptied for each name, so that messages[0] belongs to the name under test.
        messages.clear();
        uORV_Classes::BenthoraRecord.CurrentProfile = name;
        EXPECT_EQ(GetProfileFileName(), "");
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages[0].find("is not valid"), std::string::npos);
        // Reading, writing and clearing go through the same refusal: the read gives its default
        // instead of "outside", and the file is compared after the loop to show that the other two
        // left it alone.
        EXPECT_EQ(VarToStr(ReadProfileValue("Key", "s", std::string("default"))), "default");
        WriteProfileValue("Key", "s", std::string("changed"));
        ClearProfileData();
    }
    EXPECT_EQ(readText(outside), "[DATA]\nKey=outside\n");
    // A bad LastProfileIS from the all-users file is refused the same way.
    uORV_Classes::BenthoraRecord.CurrentProfile.clear();
    writeText(allUsersFile(), "[ALLUSERS]\nLastProfileIS=../secret\n");
    EXPECT_EQ(GetProfileFileName(), "");
}

TEST_F(SettingsTest, ClearProfileDataErasesOnlySectionData) {
    writeText(profileFile("Inshore"), "[DATA]\nA=1\n[OTHER]\nB=2\n");
    uORV_Classes::BenthoraRecord.CurrentProfile = "Inshore";
    ClearProfileData();
    // The section goes together with its header, and the rest of the file stays as it was.
    EXPECT_EQ(readText(profileFile("Inshore")), "[OTHER]\nB=2\n");
}

TEST_F(SettingsTest, FailedConfigWriteIsReported) {
    // The config file lies in the program folder, so a folder that does not exist makes the write
    // fail, even for root.
    uORV_Classes::ConfigRecord.ProgramPath = root() + "/no/such/folder";
    WriteConfigValue("DualMode", "i", 1);
    ASSERT_EQ(messages.size(), 1u);
    // Only the beginning is compared, as the rest of the message depends on the failure.
    EXPECT_EQ(messages[0].rfind("Unable to write to config file. ", 0), 0u);
    messages.clear();
    EXPECT_EQ(VarToInt(ReadConfigValue("DualMode", "i", 2, true)), 2);  // the read still gives the default
    // The list was emptied before the read, so this message is the read's own.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(SettingsTest, WithoutAWindowMessagesGoToTheLogNotAWindow) {
    // With no handler set, ShowMessage writes to standard error, which is captured from before the
    // call.
    SetMessageHandler(nullptr);
    ::testing::internal::CaptureStderr();
    ShowMessage("Unable to write to config file. test");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unable to write to config file. test"), std::string::npos);
}
