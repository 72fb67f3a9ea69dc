#include "vesseldata/core/ExportPassword.h"

#include "Common/database/DbSvcDM.h"

namespace gridwright {

TExportPassword::TExportPassword(TB3DDataModule& dm, AskFn ask, MessageFn message)
    : dm_(dm), ask_(std::move(ask)), message_(std::move(message)) {}

TExportPassword::State TExportPassword::Read() {
  try {
    if (!dm_.Connected()) dm_.Connect();
    switch (dm_.GetExportPasswordState()) {
      case TB3DDataModule::ExportPasswordState::NotSet: return State::NotSet;
      case TB3DDataModule::ExportPasswordState::NoneRequired: return State::NoneRequired;
      case TB3DDataModule::ExportPasswordState::Protected: return State::Protected;
    }
  } catch (const std::exception& e) {
    message_(std::string("The export password could not be read. ") + e.what());
  }
  return State::Unreadable;
}

bool TExportPassword::checkpassword() {
  switch (Read()) {
    case State::NoneRequired: return true;
    case State::NotSet: return changepassword();
    case State::Unreadable: return false;
    case State::Protected: break;
  }
  const auto typed = ask_(kPwdEnter, true);
  if (!typed) {
    dm_.Disconnect();
    return false;
  }
  try {
    return dm_.CheckExportPassword(*typed);
  } catch (const std::exception& e) {
    message_(std::string("The export password could not be read. ") + e.what());
    return false;
  }
}

bool TExportPassword::changepassword() {
  const State s = Read();
  if (s == State::Unreadable) return false;
  if (s == State::Protected) {
    const auto current = ask_(kPwdCurrent, false);
    if (!current) return false;
    bool passed = false;
    try {
      passed = dm_.CheckExportPassword(*current);
    } catch (const std::exception& e) {
      message_(std::string("The export password could not be read. ") + e.what());
      return false;
    }
    if (!passed) {
      message_(kPwdIncorrect);
      return false;
    }
  }
  const auto typed = ask_(kPwdNew, true);
  if (!typed) return false;
  if (!dm_.WriteExportPassword(*typed)) {
    message_("The export password was not stored. " + dm_.LastError());
    return false;
  }
  return true;
}

bool TExportPassword::checkexportpassword() {
  if (Read() == State::NotSet) {
    message_(kPwdNotSet);
    changepassword();
  }
  const State s = Read();
  return s == State::NoneRequired || s == State::Protected;
}

}  // namespace gridwright
