/*
 * Carries out single actions on the stored settings and on files of the data folder, each function
 * on its own. The two Save functions check the path first and store nothing when the check fails.
 * The file functions build their paths from ConfigRecord.DataPath, so that has to be set before
 * any of them is called.
 */
#include "plotter/startup/ConfigActions.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Files.h"
#include "plotter/startup/ProgramStart.h"

namespace configactions {

namespace fs = std::filesystem;
using uORV_Classes::ConfigRecord;

std::string SaveDatabasePath(const std::string& text) {
  const std::string path(platform::ini::trim(text));
  std::error_code ec;
  // With the error code overload a path that cannot be examined gives false instead of an
  // exception, so it gets the same message as a missing file; a folder is refused too.
  if (path.empty() || !fs::is_regular_file(path, ec)) return "The database file " + path + " does not exist.";
  uORV_Functions::StoreDefaultDB(path);
  return {};
}

std::string SaveDataPath(const std::string& text) {
  std::string folder = platform::withoutTrailingSeparator(std::string(platform::ini::trim(text)));
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return "The folder " + folder + " does not exist.";
  uORV_Functions::WriteConfigValue("DataPath", "s", folder);
  return {};
}

std::string DeletePlacementFile() {
  const std::string file = platform::pathNoCase(ConfigRecord.DataPath, "BenthoraForms.ini");
  std::error_code ec;
  if (!fs::exists(file, ec)) return "file " + file + " does not exists";
  fs::remove(file, ec);
  // A successful remove clears ec, so text is returned only for a real failure.
  return ec ? "Cannot delete " + file + ": " + ec.message() : std::string();
}

void DeleteProfileSettings() { uORV_Functions::ClearProfileData(); }

void SetForceTwoUnits(bool on) {
  const std::string two = platform::pathNoCase(ConfigRecord.DataPath, startup::kForceUnits2File);
  std::error_code ec;
  if (on) {
    std::ofstream out(two, std::ios::binary | std::ios::trunc);
    out << "Forces Benthora to texture using only two texture units of graphics card\r\n"
           "Delete this file to return to normal mode of operation\r\n";
    // A failed open leaves the stream in its fail state, so this one test catches both open and
    // write errors.
    if (!out.flush()) throw std::runtime_error("I/O error writing " + two);
    platform::giveFolderMode(two);
    return;
  }
  fs::remove(two, ec);
  // The one-unit file must go too, as it overrides the other in TextureUnitsWithForceFiles.
  fs::remove(platform::pathNoCase(ConfigRecord.DataPath, startup::kForceUnits1File), ec);
}

bool ForceTwoUnitsSet() {
  std::error_code ec;
  return fs::exists(platform::pathNoCase(ConfigRecord.DataPath, startup::kForceUnits2File), ec);
}

}  // namespace configactions
