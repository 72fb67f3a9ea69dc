/*
 * Switches the database's forced writes while the logging service is stopped, then answers the
 * state that a fresh connection reads back.
 */
#include "plotter/dialogs/ForcedWrites.h"

#include <chrono>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Functions.h"

bool ChangeForcedWrites(TB3DDataModule& dm, bool on, int settleMs) {
  // Remembered before the stop, so a service that was not running is not started afterwards.
  const bool wasRunning = uService::GetServiceState(uORV_Functions::kLoggerServiceName) == 4;
  if (wasRunning) {
    uORV_Functions::SetLoggerServiceRunning(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  }
  dm.SetForcedWrites(on);
  if (wasRunning) uORV_Functions::SetLoggerServiceRunning(true);
  try {
    return ReadForcedWrites(dm.DatabaseName());
  } catch (const std::exception& e) {
    // The failure's text stays in dm, since the returned state alone does not show that the read
    // failed.
    dm.SetLastError(e.what());
    return !on;
  }
}

bool ReadForcedWrites(const std::string& databaseName) {
  TB3DDataModule fresh;
  fresh.SetDatabaseName(databaseName);
  fresh.Connect();
  return fresh.ForcedWritesOn();
}
