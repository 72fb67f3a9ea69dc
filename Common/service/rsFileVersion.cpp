/*
 * Fetches a file's four version words from the platform layer and keeps them in the object,
 * together with a text made of the first three.
 */
#include "Common/service/rsFileVersion.h"

#include "platform/system/FileVersion.h"

bool TrsFileVersion::ReadFromFile(const std::string& fileName) {
    platform::FileVersionWords w;
    if (!platform::readFileVersion(fileName, w)) {
        Clear();
        return false;
    }
    Major = w.major;
    Minor = w.minor;
    Release = w.release;
    Build = w.build;
    Version = std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release);
    return true;
}

void TrsFileVersion::Clear() {
    Version.clear();
    Major = Minor = Release = Build = 0;
}

bool TrsFileVersion::GetVersionWords(const std::string& fileName, uint16_t& major, uint16_t& minor,
                                     uint16_t& release, uint16_t& build) {
    // After a failed read the four outputs are 0, because ReadFromFile has cleared the fields.
    bool ok = ReadFromFile(fileName);
    major = Major;
    minor = Minor;
    release = Release;
    build = Build;
    return ok;
}
