#pragma once
// What Quaymaster's main window does that needs no window: the settings it reads, the copy of a
// vessel database into the collection folder, and the statistics report of a database.
#include <functional>
#include <string>
#include <vector>

class TB3DDataModule;

namespace quaymaster {

inline constexpr const char* kCaption = "Quay Master";
inline constexpr const char* kCollectionKey = "DBCollectionPath";

// "127.0.0.1:" when the database goes through the local server, else nothing.
std::string ConnectionPrefix(bool useTcp);
// `DualMode`: 0 deep-sea (level 9), any other value inshore (level 15).
inline bool InshoreMode(int dualMode) { return dualMode != 0; }
inline int ModeLevel(bool inshore) { return inshore ? 15 : 9; }

// The installation's company code (all-users profile, `CompanyCode`, 0..32767); a value outside
// the range raises std::runtime_error with the text for the user.
long CompanyCode();

// Copies a vessel database into the collection: under a private temporary name beside the
// target, brought up to the current schema (the module's CheckVersion, with its progress window),
// and only then renamed over the target; a failure removes the temporary and leaves the target
// as it was. The module's database name and connection are restored afterwards. Returns the error
// text, empty on success.
std::string CopyIntoCollection(TB3DDataModule& dm, const std::string& prefix, const std::string& source,
                               const std::string& target, const std::function<void(int)>& progress,
                               const std::function<void(const std::string&)>& status);

struct TStatistics {
  std::vector<std::string> lines;
  bool forcedWrites = false;
  bool read = false;  // false: the database could not be opened (lines hold the reason)
};
// The report of a database; the module's database name and connection are restored afterwards.
TStatistics DatabaseStatistics(TB3DDataModule& dm, const std::string& database);

}  // namespace quaymaster
