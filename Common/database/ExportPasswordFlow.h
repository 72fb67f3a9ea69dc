#pragma once
// The export password as the office and vessel programs handle it around their dialogs: its
// state read for a gate, a typed password checked, a new one set or the old one changed. The
// programs supply the password dialog and the messages.
#include <functional>
#include <optional>
#include <string>

class TB3DDataModule;

namespace exportpassword {

inline constexpr const char* kEnter = "Please enter your password";
inline constexpr const char* kCurrent = "Please enter your current password";
inline constexpr const char* kNew = "Please enter new password";
inline constexpr const char* kIncorrect = "Password incorrect";
inline constexpr const char* kNotSet =
    "You have not set your export password. Please set your export password to ensure data security.";

enum class TState { NotSet, NoneRequired, Protected, Unreadable };

// The password dialog: its prompt, whether the blank-password hint shows; the typed text, none on
// Cancel.
using AskFn = std::function<std::optional<std::string>(const std::string& prompt, bool hint)>;
using MessageFn = std::function<void(const std::string& text)>;

// Connects the module when it is not. A state that cannot be read is Unreadable, its reason
// given to `message`.
TState ReadState(TB3DDataModule& dm, const MessageFn& message);
// Whether `typed` is the password; one that cannot be read says why and does not pass.
bool Check(TB3DDataModule& dm, const std::string& typed, const MessageFn& message);
// Asks for the current password when one protects the exports (`state`), then for the new one,
// and stores it: true when a new one was stored.
bool Change(TB3DDataModule& dm, TState state, const AskFn& ask, const MessageFn& message);

}  // namespace exportpassword
