// The main window's exchange commands: the export password, the partner list, the import window
// and the marks page.
#include "Common/database/DbSvcDM.h"
#include "officedb/core/ExportGate.h"
#include "officedb/forms/Forms.h"
#include "officedb/forms/ImportForms.h"

namespace quaymaster {

namespace {

// The gate is built anew for each command from the state of that moment, so a default database
// chosen in between is used next time. Its callbacks hold references to the password window and
// the dialogs, so it must not outlive them; the callers here use it within one expression.
TExportPasswordGate Gate(TB3DDataModule& dm, TQuaymasterState& state, TfrmPassword& password, TUserDialogs& dialogs) {
  return TExportPasswordGate(
      dm, state.prefix, state.defaultDB,
      [&password](const std::string& prompt, bool note) { return password.Ask(prompt, note); },
      [&dialogs](const std::string& text) { dialogs.Message(QString::fromStdString(text), ""); });
}

}  // namespace

void TfrmMain::SetExchangeWindows(TfrmImport* import, TfrmPartners* partners, TfrmPassword* password) {
  import_ = import;
  partners_ = partners;
  password_ = password;
  // The lambda reads partners_ when it is asked, not the pointer passed here, so partners_ must
  // stay set while imports can run.
  if (import_ && partners_)
    import_->IsPartner = [this](int own, int other) { return partners_->IsPartnerCode(own, other); };
}

void TfrmMain::CheckExportPasswordSet() {
  // Without a password window the two menu entries stay as the constructor left them, with only
  // the set entry visible.
  if (!password_) return;
  const bool set = Gate(dm_, state_, *password_, dialogs_).CheckExportPasswordSet();
  mnuSetPwd->setVisible(!set);
  mnuChangePwd->setVisible(set);
}

bool TfrmMain::AskExportPassword() {
  // No password window means false, so a caller takes it as a refusal.
  return password_ && Gate(dm_, state_, *password_, dialogs_).AskExportPassword();
}

bool TfrmMain::ChangeExportPassword() {
  return password_ && Gate(dm_, state_, *password_, dialogs_).ChangeExportPassword();
}

void TfrmMain::btnExportMarksClick() {
  const int index = cbxMarks->currentIndex();
  // FillGroups puts the fixed choices at 0 to 2, and these are the modes themselves. A later entry
  // is a group: index 5 gives mode 3, and its id is looked up by the entry's text.
  const int mode = index < 3 ? index : 3;
  std::string group;
  if (mode == 3) group = std::to_string(TB3DDataModule::GroupIdOfDescription(cbxMarks->currentText().toStdString()));
  const std::string file = edtMarksExport->text().toStdString();
  if (!dm_.ExportMarksLines(file, mode, group)) return;  // the module said why
  dialogs_.Message(QString("Export complete. %1 marks and %2 lines exported").arg(dm_.MarksHandled()).arg(dm_.LinesHandled()),
                   "");
}

void TfrmMain::btnMarksImportClick() {
  // The module said why when it refused the file or read none of its lines.
  if (!dm_.ImportMarksLines(edtMarksImport->text().toStdString()) || dm_.MarksFileUnread()) return;
  dialogs_.Message(QString("Import complete. %1 marks and %2 lines imported").arg(dm_.MarksHandled()).arg(dm_.LinesHandled()),
                   "");
}

}  // namespace quaymaster
