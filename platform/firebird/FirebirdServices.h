#pragma once
// Firebird's services API: backup, restore, validation, repair and database properties, for the
// embedded engine (a plain path) or a server ("host:path", credentials as for attachments).

#include <functional>
#include <string>

namespace Firebird {
class IService;
}

namespace benthora::fb {

class Services {
 public:
  // Progress lines of a running service (verbose backup or restore), one at a time.
  using LineSink = std::function<void(const std::string&)>;

  // Attaches to the service manager that serves the given database name.
  explicit Services(const std::string& databaseName);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The database path as the service manager sees it (the part after "host:").
  const std::string& DatabasePath() const { return path_; }

  void Backup(const std::string& backupFile, const LineSink& progress = {});
  // Restores into the database path; Replace overwrites an existing file.
  void Restore(const std::string& backupFile, bool replace, const LineSink& progress = {});
  // Full validation (read only); returns the service's report (empty when all is well).
  std::string Validate();
  // Mends the database (validate, mend, ignore checksums) and returns the report.
  std::string Repair();
  void Sweep();
  // Forced writes (synchronous) on or off.
  void SetForcedWrites(bool on);

 private:
  std::string Run(const unsigned char* spb, unsigned length, const LineSink& progress);

  Firebird::IService* svc_ = nullptr;
  std::string path_;
};

}  // namespace benthora::fb
