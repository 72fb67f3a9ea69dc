#pragma once
// The version an executable file carries (major.minor.release.build).

#include <cstdint>
#include <string>

class TrsFileVersion {
public:
    TrsFileVersion() = default;
    // False, and every field cleared, when the file carries no version.
    bool ReadFromFile(const std::string& fileName);
    void Clear();
    bool GetVersionWords(const std::string& fileName, uint16_t& major, uint16_t& minor, uint16_t& release,
                         uint16_t& build);

    std::string Version;  // "major.minor.release"
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
};
