#pragma once
// The export password's rules and the main window's three operations on it (is it set, ask for
// it at an export, change it), and the backup offered before an import. The windows supply the
// password dialog and the message boxes; the rules live here so that tests drive them without a
// display.
#include <functional>
#include <optional>
#include <string>

#include "Common/database/ExportPasswordFlow.h"

class TB3DDataModule;

namespace quaymaster {

class TExportPasswordGate {
 public:
  // The password dialog with its prompt, the note about a blank password shown or not; the text
  // as typed, none on Cancel.
  using AskFn = exportpassword::AskFn;
  using MessageFn = exportpassword::MessageFn;

  // database: the default database file; prefix: the connection prefix.
  TExportPasswordGate(TB3DDataModule& dm, std::string prefix, std::string database, AskFn ask, MessageFn message);

  // At start: asks for a password that was never chosen. True when one is chosen now (the menu
  // then offers "Change" instead of "Set").
  bool CheckExportPasswordSet();
  // The gate of data-sharing and XYZ exports; the module is disconnected afterwards. A password
  // that cannot be read keeps the gate closed and says why.
  bool AskExportPassword();
  // Asks for the current password (when one is set) and the new one, and stores it.
  bool ChangeExportPassword();

 private:
  bool Connect();
  using State = exportpassword::TState;
  State Read();
  TB3DDataModule& dm_;
  std::string prefix_, database_;
  AskFn ask_;
  MessageFn message_;
};

// The backup before an import: the database is copied (under a temporary name, renamed when
// whole) to "backups/<its name>" in the data folder while nothing else holds it (the logging
// service stopped and started again). `fileWork` is the suite's file-work routine. Returns why
// it failed, empty on success; nothing is deleted on the way.
std::string BackupBeforeImport(
    const std::string& prefix, const std::string& database, const std::string& dataFolder,
    const std::function<std::string(const std::string&, const std::function<std::string()>&)>& fileWork,
    const std::function<bool(int percent)>& progress);

}  // namespace quaymaster
