/*
 * Maps the stored password state to a yes or no for the export, reading it afresh on each call
 * rather than caching it.
 */
#include "vesseldata/core/ExportPassword.h"

#include "Common/database/DbSvcDM.h"

namespace gridwright {

using exportpassword::TState;

TExportPassword::TExportPassword(TB3DDataModule& dm, AskFn ask, MessageFn message)
    : dm_(dm), ask_(std::move(ask)), message_(std::move(message)) {}

bool TExportPassword::checkpassword() {
  switch (exportpassword::ReadState(dm_, message_)) {
    case TState::NoneRequired: return true;
    // The set flow's result is the answer, so a password just set is not asked for again.
    case TState::NotSet: return changepassword();
    case TState::Unreadable: return false;
    case TState::Protected: break;
  }
  // Blank text still goes on to Check; only a missing value counts as Cancel.
  const auto typed = ask_(kPwdEnter, true);
  if (!typed) {
    dm_.Disconnect();
    return false;
  }
  return exportpassword::Check(dm_, *typed, message_);
}

bool TExportPassword::changepassword() {
  return exportpassword::Change(dm_, exportpassword::ReadState(dm_, message_), ask_, message_);
}

bool TExportPassword::checkexportpassword() {
  if (exportpassword::ReadState(dm_, message_) == TState::NotSet) {
    message_(kPwdNotSet);
    changepassword();
  }
  // Read again because changepassword may have altered the state; a deliberate blank counts as
  // set, while NotSet and Unreadable give false.
  const TState s = exportpassword::ReadState(dm_, message_);
  return s == TState::NoneRequired || s == TState::Protected;
}

}  // namespace gridwright
