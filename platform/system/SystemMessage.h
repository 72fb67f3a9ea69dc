#pragma once
// A warning for whoever sits at this computer, from a program that may have no window: a line
// in the system log, and a desktop notification where a desktop session can show one.

#include <string_view>

namespace platform {

// Returns 0 when the system log took the message, else the error number (the notification,
// where there is one, goes regardless).
int sendSystemMessage(std::string_view text);

}  // namespace platform
