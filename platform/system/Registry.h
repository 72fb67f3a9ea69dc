#pragma once
// The machine-wide settings that Windows keeps in the registry: an ini file, by default
// /etc/benthora3d/registry.ini, whose sections are key paths ("[SOFTWARE\Benthora3D]"). The
// environment variable BENTHORA3D_REGISTRY names another file. Read only.

#include <string>
#include <string_view>

namespace platform::registry {

std::string registryFile();

enum class ReadStatus {
    Ok,       // the value exists
    Missing,  // no file, key or value
    Error     // the file exists but cannot be read
};

// key: a path below HKEY_LOCAL_MACHINE such as "\SOFTWARE\Benthora3D" (case does not matter).
ReadStatus readMachineString(std::string_view key, std::string_view name, std::string& value,
                             std::string* errorText = nullptr);

// Whether the key opens: Ok when it exists, Missing without file or key, Error when the file
// cannot be read.
ReadStatus openMachineKey(std::string_view key, std::string* errorText = nullptr);

}  // namespace platform::registry
