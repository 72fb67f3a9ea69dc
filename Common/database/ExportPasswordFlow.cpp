/*
 * Runs the password dialogs' logic on top of the data module and turns its exceptions into
 * messages. A caller reads the state first and hands it to the change step, which asks for the
 * current password only when that state is Protected. A failed read is kept apart from a wrong
 * password, so the user is not told both.
 */
#include "Common/database/ExportPasswordFlow.h"

#include "Common/database/DbSvcDM.h"

namespace exportpassword {

namespace {

constexpr const char* kUnreadable = "The export password could not be read. ";

// None when the stored password cannot be read (said why).
std::optional<bool> Matches(TB3DDataModule& dm, const std::string& typed, const MessageFn& message) {
  try {
    return dm.CheckExportPassword(typed);
  } catch (const std::exception& e) {
    message(kUnreadable + std::string(e.what()));
    return std::nullopt;
  }
}

}  // namespace

TState ReadState(TB3DDataModule& dm, const MessageFn& message) {
  try {
    if (!dm.Connected()) dm.Connect();
    switch (dm.GetExportPasswordState()) {
      case TB3DDataModule::ExportPasswordState::NotSet: return TState::NotSet;
      case TB3DDataModule::ExportPasswordState::NoneRequired: return TState::NoneRequired;
      case TB3DDataModule::ExportPasswordState::Protected: return TState::Protected;
    }
  } catch (const std::exception& e) {
    message(kUnreadable + std::string(e.what()));
  }
  // Reached after a caught exception, and also if the module returned a state outside the three
  // cases.
  return TState::Unreadable;
}

bool Check(TB3DDataModule& dm, const std::string& typed, const MessageFn& message) {
  return Matches(dm, typed, message).value_or(false);
}

bool Change(TB3DDataModule& dm, TState state, const AskFn& ask, const MessageFn& message) {
  // Without a readable state it is unknown whether a current password must be asked for.
  if (state == TState::Unreadable) return false;
  if (state == TState::Protected) {
    const auto current = ask(kCurrent, false);
    if (!current) return false;
    const auto passed = Matches(dm, *current, message);
    if (!passed) return false;
    if (!*passed) {
      message(kIncorrect);
      return false;
    }
  }
  const auto typed = ask(kNew, true);
  if (!typed) return false;
  // A blank answer is passed on too, and WriteExportPassword stores it as "no password required".
  if (!dm.WriteExportPassword(*typed)) {
    message("The export password was not stored. " + dm.LastError());
    return false;
  }
  return true;
}

}  // namespace exportpassword
