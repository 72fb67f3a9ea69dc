#pragma once
// A warning to whoever works at this computer, from a program that may have no window.

#include <string>

namespace SendMsg {

// 0 when the message was sent (system log; a desktop notification where one can be shown).
int SendNetMessage(const std::string& text);

}  // namespace SendMsg
