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

}  // namespace platform
