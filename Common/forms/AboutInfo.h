#pragma once
// What the about box shows, read without a window: the running program's version, the build and
// last update of the installation (machine-wide registry), the computer and user names with the
// installation's company code.
#include <string>

struct TAboutTexts {
  std::string version;   // "v 3.2.0.1 Build 1234"
  std::string build;     // "Last Update (m-d-y): 05-21-2008"
  std::string computer;
  std::string user;      // "skipper   CC0"
};

// programFile: the executable whose version marker is read ("/proc/self/exe" for this program).
TAboutTexts ReadAboutTexts(const std::string& programFile, long companyCode);

// The registry part: "Build" and "LastUpdate" of "\SOFTWARE\Benthora3D". A registry that cannot
// be read leaves the texts as they are.
void ShowSystemInfo(TAboutTexts& texts);

// The installation's company code (all-users profile); 0 when it is not set or cannot be read.
long InstalledCompanyCode();
