/*
 * Gathers the texts of the about box from the program's version marker, the machine-wide registry,
 * the host name and the user database. ReadAboutTexts fills a fresh TAboutTexts and calls
 * ShowSystemInfo last, because the build is appended to a version text that must already be there.
 */
#include "Common/forms/AboutInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "Common/settings/uORV_Functions.h"
#include "platform/system/FileVersion.h"
#include "platform/system/Registry.h"

namespace {

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed buffer, so even a cut-off name ends in a null.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  const char* env = std::getenv("USER");
  return env ? env : "";
}

}  // namespace

TAboutTexts ReadAboutTexts(const std::string& programFile, long companyCode) {
  TAboutTexts t;
  platform::FileVersionWords w;
  platform::readFileVersion(programFile, w);  // no marker: 0.0.0.0
  t.version = "v " + std::to_string(w.major) + "." + std::to_string(w.minor) + "." + std::to_string(w.release) +
              "." + std::to_string(w.build);
  t.computer = ComputerName();
  t.user = UserName() + "   CC" + std::to_string(companyCode);
  ShowSystemInfo(t);
  return t;
}

void ShowSystemInfo(TAboutTexts& t) {
  namespace reg = platform::registry;
  constexpr const char* kKey = "\\SOFTWARE\\Benthora3D";
  const reg::ReadStatus key = reg::openMachineKey(kKey);
  if (key == reg::ReadStatus::Error) return;
  if (key == reg::ReadStatus::Missing) {
    t.build = "Last Update: ?";
    return;
  }
  // Both values are read before a text changes, so an error in the second leaves nothing half
  // updated.
  std::string build, lastUpdate;
  if (reg::readMachineString(kKey, "Build", build) == reg::ReadStatus::Error ||
      reg::readMachineString(kKey, "LastUpdate", lastUpdate) == reg::ReadStatus::Error)
    return;
  if (build != "0") {
    t.version += " Build " + build;
    t.build = "Last Update (m-d-y): " + lastUpdate;
  } else {
    t.version += " Build ?";
    t.build = "Last Update ?";
  }
}

long InstalledCompanyCode() {
  try {
    const int code = uORV_Functions::VarToInt(uORV_Functions::ReadAllUsersValue("CompanyCode", "i", 0, false));
    // 32767 passes; 32768 or -1 gives 0, the same as no code set.
    return code >= 0 && code <= 32767 ? code : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
