/*
 * Derives the permission bits of new files and folders from the folder that holds them, and makes,
 * opens and looks up paths. The mode functions mask the parent's bits, or fall back to a fixed
 * mode when it cannot be examined. Folder and file creation both start with owner-only access,
 * then apply that mode, and both accept an entry that another program made meanwhile.
 */
#include "platform/system/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ini/IniFile.h"

namespace platform {

namespace {

std::string folderAbove(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

unsigned modeForFileIn(const std::string& path) {
    const std::string folder = folderAbove(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0644;
    // Execute and setgid bits drop out, as does write for others: 0750 gives 0640, 0777 gives
    // 0664.
    return st.st_mode & 0664;
}

bool giveFolderMode(int fd, const std::string& path) { return ::fchmod(fd, modeForFileIn(path)) == 0; }

bool giveFolderMode(const std::string& path) { return ::chmod(path.c_str(), modeForFileIn(path)) == 0; }

unsigned modeForFolderIn(const std::string& path) {
    const std::string folder = folderAbove(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0755;
    // The owner's bits are forced on: 0555 gives 0755, while 0777 gives 0775.
    return (st.st_mode & 02775) | 0700;
}

bool makeFolders(const std::string& path) {
    std::string p = withoutTrailingSeparator(path);
    if (p.empty()) p = ".";
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    // Parents come first, so the new folder's mode is taken from one that exists: /a/b/c asks for
    // /a/b, which asks for /a, where the slash at 0 ends the recursion.
    if (const auto slash = p.find_last_of('/'); slash != std::string::npos && slash > 0 &&
                                                  !makeFolders(p.substr(0, slash)))
        return false;
    // Private until it has its bits: nobody works in it with the umask's.
    if (::mkdir(p.c_str(), 0700) == 0) return ::chmod(p.c_str(), modeForFolderIn(p)) == 0;
    // Made meanwhile by another program: fine when it is a folder.
    if (errno != EEXIST) return false;
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

int openFileIn(const std::string& path, int flags) {
    flags |= O_CLOEXEC | O_NOFOLLOW;
    for (;;) {
        // O_EXCL tells a new file from an existing one, so only a new one has its mode changed. A
        // symbolic link fails here with EEXIST and below with ELOOP, which ends the loop.
        int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            giveFolderMode(fd, path);
            return fd;
        }
        if (errno != EEXIST) return -1;
        fd = ::open(path.c_str(), flags & ~(O_CREAT | O_EXCL));
        if (fd >= 0 || errno != ENOENT) return fd;
        // Removed between the two opens: made anew.
    }
}

std::string pathNoCase(const std::string& folder, std::string_view name) {
    std::string exact = folder + "/" + std::string(name);
    struct stat st;
    // lstat lets a dangling link count as an existing entry.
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
    // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
    // signed and be refused as control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

}  // namespace platform
