/*
 * Checks the per-program ini file, the change of the data folder, and the start of the database
 * server. The first two work on files below the fixture's root and read back what was written. The
 * server tests register a FakeServer under the server's service name, so that
 * SetDatabaseServerRunning goes through uService to an object whose state and request counts the
 * test can see. Registration and poll interval are global and are put back at the end of each of
 * these tests.
 */
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "Common/service/uService.h"
#include "SettingsFixture.h"
#include "platform/ini/IniFile.h"

using namespace uORV_Functions;

// The folder and the extension of the program's path do not count:
// "/elsewhere/bin/quaymaster.exe", "/other/folder/quaymaster.exe" and plain "quaymaster" share
// quaymaster.ini, while gridwright.bin has a file of its own and gets the default.
TEST_F(SettingsTest, ProgramIniIsTheDataFoldersFileNamedAfterTheProgram) {
    EXPECT_EQ(ReadIniSetting("/elsewhere/bin/quaymaster.exe", "Key", "dflt"), "dflt");
    EXPECT_FALSE(std::filesystem::exists(dataDir() + "/quaymaster.ini"));  // reading writes nothing
    WriteIniSetting("/other/folder/quaymaster.exe", "LastArea", "North Sea");
    EXPECT_EQ(platform::IniFile(dataDir() + "/quaymaster.ini").readString("SETTINGS", "LastArea", ""), "North Sea");
    // Keys are matched without regard to case.
    EXPECT_EQ(ReadIniSetting("quaymaster", "lastarea", "x"), "North Sea");
    EXPECT_EQ(ReadIniSetting("/x/gridwright.bin", "LastArea", "x"), "x");
}

TEST_F(SettingsTest, SetDataPathCreatesTheFolderOrWarnsAndKeepsTheOld) {
    const std::string folder = root() + "/new/data";
    SetDataPath(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(VarToStr(ReadConfigValue("DataPath", "s", std::string(), false)), folder);
    EXPECT_TRUE(messages.empty());

    // A regular file in the place of the parent folder makes the creation fail for root too, which
    // a permission bit would not.
    std::ofstream(root() + "/afile") << "x";
    SetDataPath(root() + "/afile/sub");
    EXPECT_EQ(VarToStr(ReadConfigValue("DataPath", "s", std::string(), false)), folder);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Warning could not create data path. Default path not updated");
}

namespace {
// Obeys requests at once and counts them. A refused start is counted as well but leaves the state
// alone.
struct FakeServer : platform::services::ServiceBackend {
    int state = platform::services::kRunning;
    int starts = 0, stops = 0;
    int queryState(const std::string&) override { return state; }
    bool refuse = false;
    bool requestStart(const std::string&) override {
        ++starts;
        if (refuse) return false;
        state = platform::services::kRunning;
        return true;
    }
    bool requestStop(const std::string&) override { ++stops; state = platform::services::kStopped; return true; }
};
}  // namespace

TEST_F(SettingsTest, DatabaseServerIsStartedOnlyWhenItDoesNotRunAndTheWaitIsKept) {
    auto fake = std::make_shared<FakeServer>();
    // At 1 ms, ten polls take about 10 ms, so the second measured below cannot come from polling.
    uService::SetPollInterval(1);
    uService::RegisterServiceBackend(kDatabaseServerServiceName, fake);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(SetDatabaseServerRunning(true));
    // The wait applies even though the server was already running and no start was requested.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(fake->starts, 0);
    fake->state = platform::services::kStopped;
    EXPECT_TRUE(SetDatabaseServerRunning(true));
    EXPECT_EQ(fake->starts, 1);
    EXPECT_TRUE(messages.empty());
    uService::RegisterServiceBackend(kDatabaseServerServiceName, nullptr);
    uService::SetPollInterval(1000);
}

TEST_F(SettingsTest, ADatabaseServerThatDoesNotStartIsReported) {
    auto fake = std::make_shared<FakeServer>();
    // Stopped and refusing: the start is requested, fails, and the message carries the numeric
    // value of kStopped, which is 1.
    fake->state = platform::services::kStopped;
    fake->refuse = true;
    uService::SetPollInterval(1);
    uService::RegisterServiceBackend(kDatabaseServerServiceName, fake);
    EXPECT_FALSE(SetDatabaseServerRunning(true));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The database server (FirebirdServerDefaultInstance) could not be started; its state is 1.");
    uService::RegisterServiceBackend(kDatabaseServerServiceName, nullptr);
    uService::SetPollInterval(1000);
}
