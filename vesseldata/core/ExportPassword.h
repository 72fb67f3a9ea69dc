#pragma once
// The export password of data-sharing, XYZ and marks exports: the gate before them, setting or
// changing it, and the reminder at start. The stored states are the data module's: never set,
// none required (the user left it blank), or a password.
#include <functional>
#include <optional>
#include <string>

class TB3DDataModule;

namespace gridwright {

inline constexpr const char* kPwdEnter = "Please enter your password";
inline constexpr const char* kPwdCurrent = "Please enter your current password";
inline constexpr const char* kPwdNew = "Please enter new password";
inline constexpr const char* kPwdIncorrect = "Password incorrect";
inline constexpr const char* kPwdNotSet =
    "You have not set your export password. Please set your export password to ensure data security.";

class TExportPassword {
 public:
  // The password dialog: its prompt, whether the blank-password hint shows; the typed text, none
  // on Cancel.
  using AskFn = std::function<std::optional<std::string>(const std::string& prompt, bool hint)>;
  using MessageFn = std::function<void(const std::string& text)>;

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
  enum class State { NotSet, NoneRequired, Protected, Unreadable };
  State Read();
  TB3DDataModule& dm_;
  AskFn ask_;
  MessageFn message_;
};

}  // namespace gridwright
