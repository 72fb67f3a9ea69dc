/*
 * Prepares a program's process-wide settings and settles whether it may run beside another
 * instance. The folder and window steps hand paths and callbacks to the shared settings unit,
 * while the instance checks rest on the presence object and on finding the application window by
 * its caption.
 */
#include "Common/programs/SuiteProgram.h"

#include <clocale>
#include <cstdio>

#include "Common/settings/uORV_Functions.h"

namespace programs {

void SetUpFolders(const std::string& programFolder) {
  std::setlocale(LC_NUMERIC, "C");
  uORV_Functions::InitPaths(programFolder);
}

void SetUpWindowLookup(std::function<void(const std::string&)> message) {
  uORV_Functions::SetWindowFinder(
      [](const std::string& cls, const std::string& caption) { return winmsg::FindWindow(cls, caption); });
  // An empty function is not passed on, so the handler already in place stays.
  if (message) uORV_Functions::SetMessageHandler(std::move(message));
}

void SetUpSuiteProgram(const std::string& programFolder, std::function<void(const std::string&)> message) {
  SetUpFolders(programFolder);
  SetUpWindowLookup(std::move(message));
}

std::unique_ptr<winmsg::TProgramPresence> TakeInstance(const std::string& programName,
                                                       const std::string& displayName,
                                                       const std::function<void()>& raiseFirst,
                                                       int& endStatus) {
  // endStatus is written only on the two paths that return null; with a presence in hand the
  // caller's value is unchanged.
  std::unique_ptr<winmsg::TProgramPresence> presence;
  try {
    presence = winmsg::TProgramPresence::TryAcquire(programName);
  } catch (const winmsg::WinMsgError& e) {
    std::fprintf(stderr, "%s: %s\n", displayName.c_str(), e.what());
    endStatus = 1;
    return nullptr;
  }
  if (!presence) {
    if (raiseFirst) raiseFirst();
    std::fprintf(stderr, "%s is already running.\n", displayName.c_str());
    endStatus = 0;
  }
  return presence;
}

bool ProgramRunsOnMachine(const std::string& programName, const std::string& caption) {
  // The window search runs only when no presence is found.
  return winmsg::IsProgramRunningForAnyUser(programName) || winmsg::FindWindow("TApplication", caption);
}

void RaiseApplicationWindow(const std::string& caption) {
  if (auto h = winmsg::FindWindow("TApplication", caption)) winmsg::PostMessage(h, winmsg::WM_BRINGTOFRONT, 0, 0);
}

}  // namespace programs
