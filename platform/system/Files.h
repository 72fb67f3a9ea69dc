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

}  // namespace platform
