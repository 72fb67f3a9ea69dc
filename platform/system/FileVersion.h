#pragma once
// The version an executable file carries: the suite's own programs carry a version marker
// (target benthora_version_marker); Windows programs carry a fixed version resource.

#include <cstdint>
#include <string>

namespace platform {

struct FileVersionWords {
    uint16_t major = 0, minor = 0, release = 0, build = 0;
};

// False (and zero words) when the file cannot be read or carries no version.
bool readFileVersion(const std::string& fileName, FileVersionWords& words);

}  // namespace platform
