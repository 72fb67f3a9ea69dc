#pragma once
// How every program finds its folders, reads and writes its settings, and reaches a few system
// facilities by name.
//
// Settings live in the registry file (read only), the shared config file (section ALLUSERS),
// the all-users profile "AllUsers.profile" of the data folder (section ALLUSERS) and one file
// per profile in the data folder's "profiles" folder (section DATA). Typed access takes a type
// letter: "i" integer, "d" date, "dt" date and time, "f" float, "s" string, "b" boolean
// (compared without regard to case); each store accepts its own letters.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "platform/winmsg/WinMsg.h"  // the WindowHandle type only: the core library stays free of Qt

namespace uORV_Functions {

// A setting's value. Dates ("d", "dt") are days since 30/12/1899 as a double; monostate is
// "no value" (a type letter the store does not accept).
using TSettingValue = std::variant<std::monostate, int, double, bool, std::string>;

int VarToInt(const TSettingValue& v, int def = 0);
double VarToFloat(const TSettingValue& v, double def = 0);
bool VarToBool(const TSettingValue& v, bool def = false);
std::string VarToStr(const TSettingValue& v);

// Fixed names.
inline constexpr const char* kRegistryKey = "\\SOFTWARE\\Benthora3D";
inline constexpr const char* kConfigFileName = ".Benthora3d.config";
inline constexpr const char* kDefaultInstallPath = "/opt/Benthora3D";
inline constexpr const char* kDefaultDataPath = "/opt/Benthora3D/data";
inline constexpr const char* kAllUsersFileName = "AllUsers.profile";
inline constexpr const char* kProfileFolder = "profiles";
inline constexpr const char* kAllUsersSection = "ALLUSERS";
inline constexpr const char* kProfileSection = "DATA";
inline constexpr const char* kLoggerServiceName = "BrineDBSvc3D";
// In the service run folder: the logging service's warnings of its current or last run.
inline constexpr const char* kLoggerMessagesFileName = "BrineDBSvc3D.messages";
inline constexpr const char* kLoggerRestartFile = "RestartBrineDBLog.txt";
inline constexpr const char* kDefaultBoatModel = "/opt/Benthora3D/boats/fishingboats/trawler.obj";
inline constexpr const char* kClassicBoatModel = "/opt/Benthora3D/boats/recreationalboats/cruiser.obj";

// Messages for the user. A program with windows installs a handler that shows them; without one
// (the logging service) they go to the system log and standard error, never to a window.
void SetMessageHandler(std::function<void(const std::string&)> handler);
void ShowMessage(const std::string& text);

// Paths and registry.
void InitPaths(const std::string& programFolder);
std::string ReadRegInstallPath();
std::string ReadRegConfigFile();
std::string ReadRegDataPath();
std::string ConfigInstallPath();
std::string ConfigDataPath();
std::string ConfigDefaultDB();
void StoreDefaultDB(const std::string& databasePath);
std::string ConfigFileName();      // resolved on first use and kept until the next InitPaths
std::string AllUsersFileName();
// The current profile's file; empty (after a message) when the profile name is not one plain
// file-name component, so that nothing outside the profile folder is read or written.
std::string GetProfileFileName();
bool IsValidProfileName(const std::string& name);
bool IsWindowsVistaOrLater();
std::string GetWindowsFolder();  // the folder of the machine-wide settings (registry file)

// Typed settings access.
TSettingValue ReadProfileValue(const std::string& key, const std::string& type, const TSettingValue& def);
void WriteProfileValue(const std::string& key, const std::string& type, const TSettingValue& value);
void ClearProfileData();
TSettingValue ReadAllUsersValue(const std::string& key, const std::string& type, const TSettingValue& def,
                                bool writeBack = true);
void WriteAllUsersValue(const std::string& key, const std::string& type, const TSettingValue& value);
TSettingValue ReadConfigValue(const std::string& key, const std::string& type, const TSettingValue& def,
                              bool writeBack);
void WriteConfigValue(const std::string& key, const std::string& type, const TSettingValue& value);

// Suite services.
// true: starts the logging service unless it runs, and answers whether it runs now. false:
// stops it when it runs or is paused, and answers whether it is really stopped (or not installed at all).
bool SetLoggerServiceRunning(bool run);
void WriteRestartLoggerFlag();
// Starts the command line (program and arguments, no shell) and waits up to the given time
// (negative: for ever). 0 when the program ended, 258 when the time ran out, else the error
// code of the failed start (2: no such program).
int RunProgramAndWait(const std::string& commandLine, int showMode, int milliseconds);
// The first installed on-screen keyboard program (onboard, florence, matchbox-keyboard), or "".
// Windows start it through components::ShowOnScreenKeyboard.
std::string OnScreenKeyboardProgram();
// A top-level window by class name and/or caption; none when both are empty or none is found.
// The look-up is the window-message layer's winmsg::FindWindow, which a program that links that
// layer installs with SetWindowFinder (the logging service has no windows and links none).
winmsg::WindowHandle FindWindowByText(const std::string& className, const std::string& caption);
void SetWindowFinder(std::function<winmsg::WindowHandle(const std::string& className, const std::string& caption)> finder);
void ClearReadOnly(const std::string& fileName);
double FileLastAccessDate(const std::string& fileName);  // local date-time, 0 when not found

// Values shown to the user.
std::string GetVesselName();
std::string GetBoatModelPath(bool classic);
std::string SceneZToDepthText(int value);
int DepthToSceneZ(int value);
float SceneZToDepth(float value);
std::string AreaSizeText(int index, bool inshore);
double AreaSizeNm(int index, bool inshore);
std::string GroupNameOfKey(int key);
std::string GroupKeyOfName(const std::string& description);

// Lake mode.
void SetLakeMode(bool on, bool keepAltitude, int altitude, const std::string& lakeName);

// The outside chart plotter.
std::string GetPlotterProgramPath();
int DetectPlotter(uint8_t& family, std::string& versionText);

}  // namespace uORV_Functions

// The database server and a program's own ini file (the programs around the database files).
namespace uORV_Functions {
inline constexpr const char* kDatabaseServerServiceName = "FirebirdServerDefaultInstance";
// Starts (true) or stops (false) the database server's service when needed, then waits 1000 ms
// (start) or 2000 ms (stop) in every case; answers whether the service is now in the asked state.
// A failure is also shown (ShowMessage) with the state the service is in.
bool SetDatabaseServerRunning(bool run);
// Creates the folder with its parents when missing and stores it as DataPath in the shared config
// file; when it cannot be created, warns and changes nothing.
void SetDataPath(const std::string& folder);
// A program's own settings: "<data folder>/<program file name>.ini" (extension replaced),
// section SETTINGS, whatever folder the program path names.
std::string ProgramIniFileName(const std::string& programPath);
std::string ReadIniSetting(const std::string& programPath, const std::string& key, const std::string& def);
void WriteIniSetting(const std::string& programPath, const std::string& key, const std::string& value);
}  // namespace uORV_Functions
