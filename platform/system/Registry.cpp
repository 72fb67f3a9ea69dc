/*
 * Looks up machine settings by key path and name in an ini file. Each call builds its own IniFile
 * and keeps nothing afterwards; standard exceptions raised on the way become ReadStatus::Error
 * with their text.
 */
#include "platform/system/Registry.h"

#include <cstdlib>

#include "platform/ini/IniFile.h"

namespace platform::registry {

std::string registryFile() {
    const char* env = std::getenv("BENTHORA3D_REGISTRY");
    // A variable set to nothing counts as unset.
    return env && *env ? env : "/etc/benthora3d/registry.ini";
}

// Leading backslashes are dropped, so "\SOFTWARE\Benthora3D" is looked up as
// "SOFTWARE\Benthora3D".
ReadStatus readMachineString(std::string_view key, std::string_view name, std::string& value,
                             std::string* errorText) {
    // Cleared first, so Missing and Error never leave the caller's old text.
    value.clear();
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    try {
        IniDocument doc = IniFile(registryFile()).load();
        auto v = doc.value(key, name);
        if (!v) return ReadStatus::Missing;
        value = *v;
        return ReadStatus::Ok;
    } catch (const std::exception& e) {
        if (errorText) *errorText = e.what();
        return ReadStatus::Error;
    }
}

ReadStatus openMachineKey(std::string_view key, std::string* errorText) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    try {
        return IniFile(registryFile()).load().sectionExists(key) ? ReadStatus::Ok : ReadStatus::Missing;
    } catch (const std::exception& e) {
        if (errorText) *errorText = e.what();
        return ReadStatus::Error;
    }
}

}  // namespace platform::registry
