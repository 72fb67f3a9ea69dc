#pragma once
// The export password of data-sharing, XYZ and marks exports: the gate before them, setting or
// changing it, and the reminder at start. The stored states are the data module's: never set,
// none required (the user left it blank), or a password.
#include "Common/database/ExportPasswordFlow.h"

class TB3DDataModule;

namespace gridwright {

inline constexpr const char* kPwdEnter = exportpassword::kEnter;
inline constexpr const char* kPwdCurrent = exportpassword::kCurrent;
inline constexpr const char* kPwdNew = exportpassword::kNew;
inline constexpr const char* kPwdIncorrect = exportpassword::kIncorrect;
inline constexpr const char* kPwdNotSet = exportpassword::kNotSet;

class TExportPassword {
 public:
  // The password dialog: its prompt, whether the blank-password hint shows; the typed text, none
  // on Cancel.
  using AskFn = exportpassword::AskFn;
  using MessageFn = exportpassword::MessageFn;

  // The data module must be able to connect (its database name set).
  TExportPassword(TB3DDataModule& dm, AskFn ask, MessageFn message);

  // The gate: true when the export may go on. Cancel disconnects the database. A password that
  // cannot be read refuses the export (its reason shown), never asks for a new one.
  bool checkpassword();
  // Sets or changes it; true when a new one was stored.
  bool changepassword();
  // At start: a reminder and the set flow when none was ever set. True when one is set now (the
  // menu then offers "Change" instead of "Set").
  bool checkexportpassword();

 private:
  TB3DDataModule& dm_;
  AskFn ask_;
  MessageFn message_;
};

}  // namespace gridwright
