// The export password's operations and the backup before an import.
#include "officedb/core/ExportGate.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/FileUtility.h"
#include "platform/system/Files.h"

namespace quaymaster {

namespace fs = std::filesystem;


// The data module is kept by reference and must outlive the gate.
TExportPasswordGate::TExportPasswordGate(TB3DDataModule& dm, std::string prefix, std::string database, AskFn ask,
                                         MessageFn message)
    : dm_(dm), prefix_(std::move(prefix)), database_(std::move(database)), ask_(std::move(ask)),
      message_(std::move(message)) {}

bool TExportPasswordGate::Connect() {
  if (dm_.Connected()) return true;
  // With an error code exists() does not throw, so a path that cannot be examined is reported as
  // missing too. The check uses the bare path; only the connection name carries the prefix.
  std::error_code ec;
  if (!fs::exists(database_, ec)) {
    message_("Missing db. " + database_);
    return false;
  }
  try {
    dm_.SetDatabaseName(prefix_ + database_);
    dm_.Connect();
    return true;
  } catch (const std::exception& e) {
    message_(std::string("Couldnt establish connection to database. ") + e.what());
    return false;
  }
}

// A failed connection has already shown its message and comes back as Unreadable, which callers
// treat differently from NotSet.
exportpassword::TState TExportPasswordGate::Read() {
  if (!Connect()) return State::Unreadable;
  return exportpassword::ReadState(dm_, message_);
}

bool TExportPasswordGate::CheckExportPasswordSet() {
  if (Read() == State::NotSet) {
    message_(exportpassword::kNotSet);
    ChangeExportPassword();
  }
  // Reads again instead of using the result of the change, so the answer reflects what is stored
  // now. The connection stays open here, unlike in AskExportPassword.
  const State s = Read();
  return s == State::NoneRequired || s == State::Protected;
}

bool TExportPasswordGate::AskExportPassword() {
  bool open = false;
  switch (Read()) {
    case State::NoneRequired: open = true; break;
    case State::Protected: {
      const auto typed = ask_(exportpassword::kEnter, false);
      // Cancel gives no text, so Check is skipped and the gate stays closed.
      open = typed && exportpassword::Check(dm_, *typed, message_);
      break;
    }
    case State::NotSet: open = ChangeExportPassword(); break;
    case State::Unreadable: open = false; break;
  }
  dm_.Disconnect();
  return open;
}

// Read() is evaluated before Change runs, so a connection has been attempted by the time dm_ is
// used.
bool TExportPasswordGate::ChangeExportPassword() { return exportpassword::Change(dm_, Read(), ask_, message_); }

std::string BackupBeforeImport(
    const std::string& prefix, const std::string& database, const std::string& dataFolder,
    const std::function<std::string(const std::string&, const std::function<std::string()>&)>& fileWork,
    const std::function<bool(int percent)>& progress) {
  const fs::path folder = fs::path(dataFolder) / "backups";
  // Keeps only the file name: database /a/ships.db with data folder /data goes to
  // /data/backups/ships.db.
  const fs::path target = folder / fs::path(database).filename();
  std::error_code ec;
  if (fs::exists(target, ec) && !fs::is_regular_file(target, ec))
    return target.string() + " is in the way of the backup and is not a file.";
  if (!platform::makeFolders(folder.string())) return "Cannot create " + folder.string() + ": " + std::strerror(errno);
  // The lambda captures locals by reference, so fileWork must run it before returning. Exceptions
  // become text, and an empty string means success.
  return fileWork(prefix + database, [&]() -> std::string {
    try {
      exchange::CopyFileWithProgress(database, target.string(), progress);
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  });
}

}  // namespace quaymaster
