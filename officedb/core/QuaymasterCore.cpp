/*
 * Reads the company code, copies a vessel database into the collection and reports on a database,
 * borrowing the caller's data module for the last two. Both create a TKeepConnection before they
 * touch the module, then disconnect, set another database name and connect. Errors inside their
 * try blocks come back as text in the result, not as exceptions.
 */
#include "officedb/core/QuaymasterCore.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/WholeFile.h"
#include "Common/settings/uORV_Functions.h"

namespace quaymaster {

namespace {

// Restores the module's database name and connection state whatever happens in between.
class TKeepConnection {
 public:
  explicit TKeepConnection(TB3DDataModule& dm) : dm_(dm), name_(dm.DatabaseName()), connected_(dm.Connected()) {}
  ~TKeepConnection() {
    // An exception leaving a destructor would end the program, so errors while reconnecting are
    // swallowed.
    try {
      dm_.Disconnect();
      dm_.SetDatabaseName(name_);
      if (connected_) dm_.Connect();
    } catch (...) {
    }
  }

 private:
  TB3DDataModule& dm_;
  std::string name_;
  bool connected_;
};

}  // namespace

std::string ConnectionPrefix(bool useTcp) { return useTcp ? "127.0.0.1:" : ""; }

long CompanyCode() {
  const int v = uORV_Functions::VarToInt(uORV_Functions::ReadAllUsersValue("CompanyCode", "i", 0, false), 0);
  if (v < 0 || v > 32767)
    throw std::runtime_error("The company code " + std::to_string(v) +
                             " of this installation is outside 0..32767; please correct CompanyCode");
  return v;
}

std::string CopyIntoCollection(TB3DDataModule& dm, const std::string& prefix, const std::string& source,
                               const std::string& target, const std::function<void(int)>& progress,
                               const std::function<void(const std::string&)>& status) {
  namespace fs = std::filesystem;
  TKeepConnection keep(dm);
  // The temporary lies in the target's own folder so that the rename stays within one file system.
  // For /c/a.fdb and process 42 it is /c/.copy-42-a.fdb.
  const std::string temp = fs::path(target).parent_path().string() + "/.copy-" + std::to_string(::getpid()) + "-" +
                           fs::path(target).filename().string();
  try {
    dm.Disconnect();
    exchange::CopyFileBlocks(source, temp, [&](int p) {
      if (progress) progress(p);
      return true;
    });
    dm.SetDatabaseName(prefix + temp);
    dm.Connect();
    if (status) status("Checking database version.");
    dm.CheckVersion();
    // A failed step is reported by name, not by an exception, so it is checked here, before the
    // rename can happen.
    const std::string failed = dm.FailedUpgradeStep();
    dm.Disconnect();
    if (!failed.empty()) throw std::runtime_error("the upgrade step " + failed + " failed. " + dm.LastError());
    fs::rename(temp, target);
    return {};
  } catch (const std::exception& e) {
    // The module may still have the temporary open, so it disconnects before the removal. A second
    // failure here must not hide the first, whose text is returned.
    try {
      dm.Disconnect();
    } catch (...) {
    }
    std::error_code ec;
    fs::remove(temp, ec);
    return e.what();
  }
}

TStatistics DatabaseStatistics(TB3DDataModule& dm, const std::string& database) {
  TStatistics out;
  TKeepConnection keep(dm);
  try {
    dm.Disconnect();
    dm.SetDatabaseName(database);
    dm.Connect();
    const int total = dm.CountTables();
    int inshore = 0, deep = 0, rough = 0, latest = 0, stored = 0;
    dm.GetDatabaseStatistics(inshore, deep, rough, latest, stored);
    // System tables are the remainder: 40 in total with 10 inshore, 8 deep-sea and 2 RoughHard
    // leave 20.
    out.lines = {
        "Total # tables = " + std::to_string(total),
        "Total Inshore tables = " + std::to_string(inshore),
        "Total Deepsea tables = " + std::to_string(deep),
        "Total RoughHard tables = " + std::to_string(rough),
        "Total System tables = " + std::to_string(total - rough - inshore - deep),
        "Database version: " + std::to_string(stored),
        "Lastest version: " + std::to_string(latest),
    };
    out.forcedWrites = dm.ForcedWritesOn();
    out.lines.push_back(out.forcedWrites ? "Database Forced Writes On." : "Database Forced Writes Off.");
    out.read = true;
  } catch (const std::exception& e) {
    // A failure while counting leaves this as the only line; one in ForcedWritesOn puts it below
    // the counts.
    out.lines.push_back(std::string("Could not read the database. ") + e.what());
  }
  return out;
}

}  // namespace quaymaster
