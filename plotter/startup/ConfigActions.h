#pragma once
// What the start-up configuration dialog's buttons do to files and settings, without the
// dialog: the default database and data folder, the window-placement file, the current
// profile's settings and the texture-unit force file.
#include <string>

namespace configactions {

// Each returns an empty text on success, else the message for the user.
// Stores the trimmed path as DefaultDB in the shared config file, only when the file exists.
std::string SaveDatabasePath(const std::string& text);
// Stores the folder (without a trailing separator) as DataPath, only when it exists.
std::string SaveDataPath(const std::string& text);
// Deletes "BenthoraForms.ini" of the data folder.
std::string DeletePlacementFile();
// Erases the current profile's settings.
void DeleteProfileSettings();
// Ticked: writes "forcetextureunits2.txt"; unticked: removes both force files. Throws
// std::runtime_error when the file cannot be written.
void SetForceTwoUnits(bool on);
bool ForceTwoUnitsSet();

}  // namespace configactions
