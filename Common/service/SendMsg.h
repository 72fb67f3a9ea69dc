#pragma once
// A warning to whoever works at this computer, from a program that may have no window.

#include <string>

namespace SendMsg {

// 0 when the message was sent (system log; a desktop notification where one can be shown).
int SendNetMessage(const std::string& text);

// From now on every message is also appended, one a line, to `file` (readable by all), so that
// the suite's tools can tell it where there is no system log; empty: no copies.
void KeepCopies(const std::string& file);

}  // namespace SendMsg
