/*
 * Gives a test its own new directory for the lifetime of a TempDir object, with helpers that read
 * and write whole files byte for byte.
 */
#pragma once
// A scratch folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace testsupport {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "benthora-test-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so the real name is known only after the
        // call.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // With an error code a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string.
inline std::string readText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace testsupport
