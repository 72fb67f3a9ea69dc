#include "platform/system/Files.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/ini/IniFile.h"

namespace platform {

unsigned modeForFileIn(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0644;
    return st.st_mode & 0664;
}

bool giveFolderMode(int fd, const std::string& path) { return ::fchmod(fd, modeForFileIn(path)) == 0; }

std::string pathNoCase(const std::string& folder, std::string_view name) {
    std::string exact = folder + "/" + std::string(name);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    if (DIR* d = ::opendir(folder.c_str())) {
        std::string found;
        while (dirent* e = ::readdir(d)) {
            if (ini::equalNoCase(e->d_name, name)) {
                found = e->d_name;
                break;
            }
        }
        ::closedir(d);
        if (!found.empty()) return folder + "/" + found;
    }
    return exact;
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

}  // namespace platform
