#pragma once
// Firebird's services API: backup, restore, validation, repair and database properties, for the
// embedded engine (a plain path) or a server ("host:path", credentials as for attachments).

#include <atomic>
#include <functional>
#include <string>

#include "platform/firebird/Firebird.h"

namespace Firebird {
class IService;
}

namespace benthora::fb {

// Validation or repair ran to its end and found damage: the text is the server's summary
// ("Summary of validation errors" and the counts). Any other Error is a failure of the service.
class ErrorsFound : public Error {
 public:
  explicit ErrorsFound(const Error& e) : Error(e) {}
};

// Cancel() was called while the service ran; the service's own work may go on in the engine.
class Cancelled : public Error {
 public:
  Cancelled() : Error("Cancelled") {}
};

struct BackupOptions {
  bool ignoreLimbo = false;   // leave limbo transactions out
  bool ignoreDamage = false;  // read a damaged database as far as it goes: checksums ignored, no garbage collection
  bool verbose = false;       // progress lines for the line sink
};

struct RestoreOptions {
  bool replace = false;      // overwrite an existing database file
  bool useAllSpace = false;  // fill pages completely
  int buffers = 0;           // page buffers of the new database (0: the engine's default)
  int pageSize = 0;          // page size in bytes (0: as in the backup)
  bool verbose = false;
};

class Services {
 public:
  // Output lines of a running service, one at a time.
  using LineSink = std::function<void(const std::string&)>;

  // Attaches to the service manager that serves the given database name.
  explicit Services(const std::string& databaseName);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The database path as the service manager sees it (the part after "host:").
  const std::string& DatabasePath() const { return path_; }

  void Backup(const std::string& backupFile, const LineSink& progress = {});
  void Backup(const std::string& backupFile, const BackupOptions& options, const LineSink& lines = {});
  // Restores into the database path; Replace overwrites an existing file.
  void Restore(const std::string& backupFile, bool replace, const LineSink& progress = {});
  void Restore(const std::string& backupFile, const RestoreOptions& options, const LineSink& lines = {});
  // Full validation (read only); returns the service's output (empty when all is well). Damage
  // found throws ErrorsFound; the database being open elsewhere throws Error ("secondary server
  // attachments cannot validate databases").
  std::string Validate(const LineSink& lines = {});
  // Mends the database (validate, mend, full, ignore checksums) and returns the output; the
  // damage it found and mended throws ErrorsFound.
  std::string Repair(const LineSink& lines = {});
  void Sweep();
  // Forced writes (synchronous) on or off.
  void SetForcedWrites(bool on);

  // From another thread: the running (or next) service call stops waiting for output and
  // throws Cancelled; so does every later call on this object. Meant for read-only work
  // (validation): the engine may finish it on its own.
  void Cancel() { cancel_ = true; }

 private:
  std::string Run(const unsigned char* spb, unsigned length, const LineSink& progress);
  // One query for output lines; true while the service may have more.
  bool QueryLines(const LineSink& progress, std::string& report);
  static bool IsSummary(const Error& e);
  Error WholeSummary(Error summary, const LineSink& progress, std::string& report);

  Firebird::IService* svc_ = nullptr;
  std::string path_;
  std::atomic<bool> cancel_{false};
};

}  // namespace benthora::fb
