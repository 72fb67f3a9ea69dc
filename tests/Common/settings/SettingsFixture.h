/*
 * Gives a test its own program folder, data folder and registry path, and points the program-wide
 * settings state at them. SetUp creates the folders, then resets that shared state and fills in
 * the paths; TearDown undoes only the message handler and the environment variable, so the records
 * keep their values until the next SetUp.
 */
#pragma once
// A clean suite set-up in a scratch folder: program folder, data folder with its profile
// folder, an empty registry file; the program-wide records reset; messages collected.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "support/TempDir.h"

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(programDir());
        std::filesystem::create_directories(dataDir() + "/profiles");
        ::setenv("BENTHORA3D_REGISTRY", registryFile().c_str(), 1);
        uORV_Classes::ConfigRecord = TConfigRecord();
        uORV_Classes::BenthoraRecord = TBenthoraRecord();
        uORV_Classes::LakeRecord = TLakeRecord();
        uORV_Classes::BootLogPath.clear();
        uORV_Classes::GroupList.clear();
        // Both paths are set after the reset above, because assigning a fresh ConfigRecord would
        // wipe them again.
        uORV_Classes::ConfigRecord.ProgramPath = programDir();
        uORV_Classes::ConfigRecord.DataPath = dataDir();
        uORV_Functions::SetMessageHandler([this](const std::string& m) { messages.push_back(m); });
    }
    void TearDown() override {
        // The handler captured this fixture's own pointer, so it has to be dropped before the
        // fixture is destroyed.
        uORV_Functions::SetMessageHandler(nullptr);
        ::unsetenv("BENTHORA3D_REGISTRY");
    }
    std::string root() const { return dir.path().string(); }
    std::string programDir() const { return root() + "/prog"; }
    std::string dataDir() const { return root() + "/data"; }
    std::string registryFile() const { return root() + "/registry.ini"; }
    std::string configFile() const { return programDir() + "/.Benthora3d.config"; }
    std::string allUsersFile() const { return dataDir() + "/AllUsers.profile"; }
    std::string profileFile(const std::string& name) const { return dataDir() + "/profiles/" + name + ".profile"; }

    testsupport::TempDir dir;
    std::vector<std::string> messages;
};
