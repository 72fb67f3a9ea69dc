/*
 * Switches the database server's service on and off, changes the stored data folder, and reads and
 * writes each program's own ini file. Both ini functions take their file name from
 * ProgramIniFileName, which builds it from ConfigRecord.DataPath, so that field must be filled
 * before they are called. The service and folder functions judge success by checking the resulting
 * state, not by what the request returned.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Files.h"

namespace uORV_Functions {
namespace {
constexpr const char* kSettingsSection = "SETTINGS";
}

bool SetDatabaseServerRunning(bool run) {
    using namespace platform::services;
    int state = uService::GetServiceState(kDatabaseServerServiceName);
    bool ok;
    if (run) {
        // The outcome of the request is not used; the state read after the pause decides.
        if (state != kRunning) uService::StartServiceByName(kDatabaseServerServiceName);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        state = uService::GetServiceState(kDatabaseServerServiceName);
        ok = state == kRunning;
    } else {
        if (state == kRunning) uService::StopServiceByName(kDatabaseServerServiceName);
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        state = uService::GetServiceState(kDatabaseServerServiceName);
        // Any state but kRunning counts as success, even one still on its way down.
        ok = state != kRunning;
    }
    // Callers go on to the database file either way; whoever sits at the computer must know.
    if (!ok)
        ShowMessage(std::string("The database server (") + kDatabaseServerServiceName + ") could not be " +
                    (run ? "started" : "stopped") + "; its state is " + std::to_string(state) + ".");
    return ok;
}

void SetDataPath(const std::string& folder) {
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) platform::makeFolders(folder);
    // Looks again because the result of makeFolders is not used; the error_code overload answers
    // false on a failed look-up instead of throwing.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        ShowMessage("Warning could not create data path. Default path not updated");
        return;
    }
    WriteConfigValue("DataPath", "s", folder);
}

std::string ProgramIniFileName(const std::string& programPath) {
    std::filesystem::path name = std::filesystem::path(programPath).filename();
    // Only the last extension is replaced: /a/Tool.v2.exe gives Tool.v2.ini, and a bare Tool gives
    // Tool.ini.
    name.replace_extension(".ini");
    return uORV_Classes::ConfigRecord.DataPath + "/" + name.string();
}

std::string ReadIniSetting(const std::string& programPath, const std::string& key, const std::string& def) {
    return platform::IniFile(ProgramIniFileName(programPath)).readString(kSettingsSection, key, def);
}

void WriteIniSetting(const std::string& programPath, const std::string& key, const std::string& value) {
    platform::IniFile(ProgramIniFileName(programPath)).writeString(kSettingsSection, key, value);
}

}  // namespace uORV_Functions
