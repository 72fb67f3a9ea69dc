/*
 * Lends the progress window to the data module for the version check, then hides it, file found or
 * not.
 */
#include "vesseldata/forms/StartGW.h"

#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/forms/ProgressFrm.h"

namespace gridwright {

void CheckDatabaseAtStart(TB3DDataModule& dm, TProgressFrm& progress, const TSettings& s) {
  // With ec, a failed lookup skips the check instead of throwing.
  std::error_code ec;
  if (std::filesystem::exists(s.databasePath, ec)) {
    TDbProgress* before = dm.Progress;
    dm.Progress = &progress;
    dm.SetDatabaseName(s.prefix + s.databasePath);
    dm.CheckVersion();
    dm.Progress = before;
    dm.Disconnect();
  }
  progress.hide();
}

}  // namespace gridwright
