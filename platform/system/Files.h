#pragma once
// File-name helpers for names that users or Windows installations may spell in another case.

#include <string>
#include <string_view>

namespace platform {

// folder + "/" + name, spelled as an existing entry of the folder that matches the name without
// regard to case (the exact spelling wins), or as given when none matches.
std::string pathNoCase(const std::string& folder, std::string_view name);

// One plain file-name component: not empty, no "/" or "\", not "." or "..", no leading ".", no
// control characters.
bool isPlainFileName(std::string_view name);

// The path without trailing "/" or "\" (a lone "/" stays).
std::string withoutTrailingSeparator(std::string path);

// The permission bits for a new file at `path`: the read and write bits of its folder, as the
// installation gives them to the files of its shared folders (a 2775 folder gives 0664), never
// writable by others; 0644 when the folder cannot be read. Files the suite writes into a folder
// are for whoever may use the folder (the group, the database server's user).
unsigned modeForFileIn(const std::string& path);
// Gives the open file `fd`, which is (or is to be renamed to) `path`, that mode.
bool giveFolderMode(int fd, const std::string& path);
// Gives the file `path` that mode: for files another program made for us (the database engine's
// restores and copies); false when it cannot (not ours).
bool giveFolderMode(const std::string& path);

// The permission bits for a new folder at `path`: its folder's bits, the setgid bit with them
// (so that what is made below stays in the group), never writable by others; always the
// owner's. A folder in the installation's 2775 data folder gets 2775.
unsigned modeForFolderIn(const std::string& path);

// The one way to make folders in the shared data tree: `path` and every missing folder above it,
// each with modeForFolderIn. True when `path` is a folder afterwards; false with errno set.
bool makeFolders(const std::string& path);

// The one way to open a file in the shared data tree for writing (`flags`: O_WRONLY or O_RDWR,
// with O_APPEND or O_TRUNC as wanted): an existing file opens as it is, a new one is made with
// modeForFileIn. O_CLOEXEC and O_NOFOLLOW are added. -1 with errno set when it cannot be opened.
int openFileIn(const std::string& path, int flags);

}  // namespace platform
