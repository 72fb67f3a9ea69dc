#pragma once
// The help pages every program ships below the install folder ("<install>/help/<program>/", the
// hub's contents at "<install>/help/index.html") and how a program opens one in the desktop's
// browser: through QDesktopServices, or a missing page named in one sentence for the user.
#include <string>

namespace helppages {

// The page below the install folder; an empty program names the hub's pages. An empty or relative
// install folder counts as the default one: a page is never looked up from the current folder.
std::string PagePath(const std::string& installPath, const std::string& program,
                     const std::string& page = "index.html");

// "The help pages are not installed: <path>"
std::string NotInstalledText(const std::string& path);

// Asks the desktop to open the page; "" when it was asked, else the sentence to show (the page is
// missing, or the desktop has no browser for it).
std::string Open(const std::string& path);

}  // namespace helppages
