#pragma once
// The start-up steps the suite's programs share, without Qt: number format, folders, window
// lookup, the shared units' messages and one instance per user. Windowed office and vessel
// programs reach them through forms::SetUpProgram.
#include <functional>
#include <memory>
#include <string>

#include "platform/winmsg/WinMsg.h"

namespace programs {

// "." as the decimal separator and the suite's folders found from the program's folder.
void SetUpFolders(const std::string& programFolder);

// Window lookup through the window messages; `message` (when set) shows the shared units'
// messages, else they go to the system log and stderr.
void SetUpWindowLookup(std::function<void(const std::string&)> message);

// Both of the above.
void SetUpSuiteProgram(const std::string& programFolder, std::function<void(const std::string&)> message);

// One instance of a program per user. Returns the presence to hold while the program runs, or
// null when the program must end now with `endStatus`: 0 when another instance runs (then
// `raiseFirst`, when set, asks it to come to the front), 1 when the runtime folder is unusable.
// Both are reported on stderr: "<displayName> is already running." and "<displayName>: <why>".
std::unique_ptr<winmsg::TProgramPresence> TakeInstance(const std::string& programName,
                                                       const std::string& displayName,
                                                       const std::function<void()>& raiseFirst,
                                                       int& endStatus);

// Whether the program runs on this machine for any user: its presence in the installation's run
// folder, or, for this user, its application window ("TApplication") with the caption.
bool ProgramRunsOnMachine(const std::string& programName, const std::string& caption);

// Asks the program whose application window ("TApplication") has this caption to come to the
// front.
void RaiseApplicationWindow(const std::string& caption);

}  // namespace programs
