#pragma once
// Work on the vessel database file: the backup offered before an import, the replacement by a
// database prepared in the office (with the vessel's marks and lines carried across as the user
// chooses), and emptying the marks tables. The file is only touched while nothing else holds it:
// the logging service and the database server are stopped around the copy and started again
// afterwards, also when the copy fails.
#include <cstdint>
#include <functional>
#include <string>

#include "vesseldata/core/ExportHost.h"
#include "vesseldata/core/GridwrightCore.h"

class TB3DDataModule;

namespace gridwright {

inline constexpr const char* kBackupQuestion = "Do you want to make a backup first?";
inline constexpr const char* kReplaceQuestion =
    "This process will replace your existing database file. Are you sure you wish to continue?";
inline constexpr const char* kPaletteQuestion = "Would you like to import a RoxAnn 2D palette with this database?";
inline constexpr const char* kSelectFdb = "Please select Bathymetry.FDB file for this option";
inline constexpr const char* kReplaced = "The bathymetry database has been replaced successfully";
// The backup is offered before an import; one that was asked for and not made stops the import.
inline constexpr const char* kNothingImported = "Nothing was imported.";

// The marks options of a replacement, as the dialog's radio group lists them.
enum class MarksOption { KeepMine = 0, Merge = 1, KeepImported = 2 };

// How the file work reaches the services; the suite's routine by default, a stand-in in tests.
using FileWorkFn = std::function<bool(const std::string& database, const std::function<void()>& work,
                                      std::string& message)>;
FileWorkFn StandardFileWork();

// The folder of backups: the data folder's "backups".
std::string BackupFolder(const TSettings& s);

// Copies the database into the backups folder (replacing an earlier backup of that name) inside
// the service bracket. The data module is disconnected before and reconnected after. False when
// no copy was made: the reason is shown as a warning that also says nothing was imported.
bool BackupDatabase(const TSettings& s, TB3DDataModule& dm, IExportHost& host, const FileWorkFn& fileWork);

// The checks of the chosen file: its extension must be ".fdb" in any case.
bool IsFdbName(const std::string& file);

struct ReplaceRequest {
  std::string source;
  bool databaseExists = true;
  MarksOption option = MarksOption::KeepMine;
};

// Replaces the vessel database by the chosen one: the old marks and lines saved (options 0 and 1)
// into a private temporary; the new file copied beside the database under a temporary name, its
// size checked, synced, attached and its version checked, then renamed over the database. Every
// failure leaves the old database in use. Then the marks are carried as the option says. True
// only when every step succeeded.
bool ReplaceDatabase(const ReplaceRequest& r, const TSettings& s, TB3DDataModule& dm, IExportHost& host,
                     const FileWorkFn& fileWork);

// Empties LINENODES and MARKLINE in one transaction; false with the data module's last error.
bool DeleteAllMarks(TB3DDataModule& dm);

}  // namespace gridwright
