/*
 * Gives typed access to three settings stores (profile, all users, configuration) and works out
 * where their files lie; further helpers deal with services, programs, depths, areas and the chart
 * plotter. A type letter decides how a value is parsed and written, and the typed calls for each
 * store share readTyped and writeTyped. InitPaths comes first, because the file names are built
 * from the ConfigRecord it fills. Failed reads give the default; failed writes are dropped, except
 * that those to the configuration file are shown to the user.
 */
#include "Common/settings/uORV_Functions.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "Common/service/rsFileVersion.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Files.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

namespace uORV_Functions {

using platform::IniDocument;
using platform::IniFile;
using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
namespace ini = platform::ini;

// --- values -----------------------------------------------------------------------------------

int VarToInt(const TSettingValue& v, int def) {
    if (auto p = std::get_if<int>(&v)) return *p;
    if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
    if (auto p = std::get_if<double>(&v)) {
        // Halves round to the even neighbour in the usual rounding mode: 2.5 gives 2 and 3.5 gives
        // 4. NaN, infinities and magnitudes from 2147483648 up give def, since converting them to
        // int would be undefined.
        double r = std::nearbyint(*p);
        return std::isfinite(r) && std::fabs(r) < 2147483648.0 ? static_cast<int>(r) : def;
    }
    if (auto p = std::get_if<std::string>(&v)) return ini::parseInteger(*p).value_or(def);
    return def;
}

double VarToFloat(const TSettingValue& v, double def) {
    if (auto p = std::get_if<double>(&v)) return *p;
    if (auto p = std::get_if<int>(&v)) return *p;
    if (auto p = std::get_if<bool>(&v)) return *p ? 1 : 0;
    if (auto p = std::get_if<std::string>(&v)) return ini::parseFloat(*p).value_or(def);
    return def;
}

bool VarToBool(const TSettingValue& v, bool def) {
    if (auto p = std::get_if<bool>(&v)) return *p;
    if (std::holds_alternative<std::monostate>(v)) return def;
    // Numbers and text pass through VarToInt: 0.4 rounds to 0 and is false, and text that is no
    // integer gives def.
    return VarToInt(v, def ? 1 : 0) != 0;
}

// An empty value gives empty text.
std::string VarToStr(const TSettingValue& v) {
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<int>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<bool>(&v)) return *p ? "1" : "0";
    if (auto p = std::get_if<double>(&v)) return ini::formatFloat(*p);
    return {};
}

// --- messages ---------------------------------------------------------------------------------

namespace {
// Guards the message handler and the window finder, which may be set from one thread and used from
// another.
std::mutex g_hooksMutex;
std::function<void(const std::string&)> g_messageHandler;
std::function<winmsg::WindowHandle(const std::string&, const std::string&)> g_windowFinder;
}  // namespace

void SetMessageHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_messageHandler = std::move(handler);
}

void ShowMessage(const std::string& text) {
    std::function<void(const std::string&)> handler;
    {
        // Copied under the lock and called outside it, so that a handler may itself show a message
        // or set another handler without a deadlock.
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        handler = g_messageHandler;
    }
    if (handler) {
        handler(text);
        return;
    }
    ::syslog(LOG_USER | LOG_WARNING, "%s", text.c_str());
    std::cerr << text << std::endl;
}

// --- type letters and stores ----------------------------------------------------------------------

namespace {

enum class Letter { None, I, D, DT, F, S, B };

Letter letterOf(const std::string& type) {
    if (ini::equalNoCase(type, "i")) return Letter::I;
    if (ini::equalNoCase(type, "d")) return Letter::D;
    if (ini::equalNoCase(type, "dt")) return Letter::DT;
    if (ini::equalNoCase(type, "f")) return Letter::F;
    if (ini::equalNoCase(type, "s")) return Letter::S;
    if (ini::equalNoCase(type, "b")) return Letter::B;
    return Letter::None;
}

struct Store {
    std::string file;
    const char* section;
    bool readsFloat;   // only the profile reads "f"
    bool writesFloat;  // only the profile writes "f"
};

// DT is not among these: a "dt" value can be written, but reading with that letter gives an empty
// value, even when a default was passed.
bool readAccepts(const Store& s, Letter l) {
    return l == Letter::I || l == Letter::D || l == Letter::S || l == Letter::B || (l == Letter::F && s.readsFloat);
}

bool writeAccepts(const Store& s, Letter l) {
    return l == Letter::I || l == Letter::D || l == Letter::DT || l == Letter::S || l == Letter::B ||
           (l == Letter::F && s.writesFloat);
}

// The default in the kind of value the letter reads.
TSettingValue typedDefault(Letter l, const TSettingValue& def) {
    // readTyped takes the fallback apart with std::get, so each letter must yield exactly the type
    // expected there: int for I, double for D and F, bool for B. A default of another kind is
    // converted here first.
    switch (l) {
        case Letter::I: return VarToInt(def);
        // The time of day is dropped, as it is for a value read from the file.
        case Letter::D: return std::trunc(VarToFloat(def));
        case Letter::F: return VarToFloat(def);
        case Letter::B: return VarToBool(def);
        case Letter::S: return VarToStr(def);
        default: return {};
    }
}

std::string representation(Letter l, const TSettingValue& v) {
    switch (l) {
        case Letter::I: return std::to_string(VarToInt(v));
        case Letter::D: return ini::formatDate(VarToFloat(v));
        case Letter::DT: return ini::formatDateTime(VarToFloat(v));
        case Letter::F: return ini::formatFloat(VarToFloat(v));
        // Written as a digit because readTyped parses this letter as an integer.
        case Letter::B: return VarToBool(v) ? "1" : "0";
        case Letter::S: return VarToStr(v);
        default: return {};
    }
}

// Throws on failure; writes nothing for a letter the store does not take.
void writeTyped(const Store& s, const std::string& key, Letter l, const TSettingValue& value) {
    // Tested before the file name, so a letter the store does not take is passed over silently
    // even when there is no file.
    if (!writeAccepts(s, l)) return;
    // The name is empty when the profile name is not valid.
    if (s.file.empty()) throw platform::IniError("no settings file");
    IniFile(s.file).writeString(s.section, key, representation(l, value));
}

TSettingValue readTyped(const Store& s, const std::string& key, const std::string& type, const TSettingValue& def,
                        bool writeBack, const std::function<void(Letter, const TSettingValue&)>& write) {
    // A letter the store does not read ends in an empty value, not in the default. Otherwise the
    // result has the letter's own type, whether it comes from the file or from the default.
    const Letter l = letterOf(type);
    if (!readAccepts(s, l)) return {};
    const TSettingValue fallback = typedDefault(l, def);
    try {
        // Without a file an empty document stands in, so the lookup finds nothing and the default
        // is returned by the same path.
        IniDocument doc = s.file.empty() ? IniDocument() : IniFile(s.file).load();
        std::optional<std::string> text = doc.value(s.section, key);
        if (!text) {
            // Only a missing key is written back. A key whose text cannot be parsed also gives the
            // default, but its text stays in the file.
            if (writeBack && !s.file.empty()) write(l, fallback);
            return fallback;
        }
        switch (l) {
            case Letter::I: return ini::parseInteger(*text).value_or(std::get<int>(fallback));
            case Letter::D: {
                auto d = ini::parseDateTime(*text);
                // The whole part is the day: 45000.75 is read as 45000.
                return d ? std::trunc(*d) : std::get<double>(fallback);
            }
            case Letter::F: return ini::parseFloat(*text).value_or(std::get<double>(fallback));
            case Letter::B: {
                auto i = ini::parseInteger(*text);
                // Any integer other than 0 is true.
                return i ? *i != 0 : std::get<bool>(fallback);
            }
            case Letter::S: return *text;
            default: return {};
        }
    } catch (...) {
        // A file that cannot be loaded counts as one without the key, except that nothing is
        // written back.
        return fallback;
    }
}

// Built anew for each access, so a changed profile takes effect at the next call. Finding the
// profile name may read the all-users store, which must therefore never depend on the profile
// store.
Store profileStore() { return {GetProfileFileName(), kProfileSection, true, true}; }
Store allUsersStore() { return {AllUsersFileName(), kAllUsersSection, false, false}; }
Store configStore() { return {ConfigFileName(), kAllUsersSection, false, false}; }

std::string registryValue(const char* name) {
    std::string value, error;
    auto status = platform::registry::readMachineString(kRegistryKey, name, value, &error);
    // Only the error status is reported. For any other status the value goes back without a
    // message, and InitPaths tries its next source when it is empty.
    if (status == platform::registry::ReadStatus::Error) {
        ShowMessage(std::string("Missing ") + name + " in registry " + kRegistryKey);
        return {};
    }
    return value;
}

std::string configPath(const char* key) {
    // Not written back: an empty key would gain nothing, and an empty result is what sends
    // InitPaths to its next source.
    return platform::withoutTrailingSeparator(VarToStr(ReadConfigValue(key, "s", std::string(), false)));
}

bool fileExists(const std::string& path) {
    // Symbolic links are followed; folders and devices do not count as files.
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// --- paths --------------------------------------------------------------------------------------

void InitPaths(const std::string& programFolder) {
    ConfigRecord.InstallPath.clear();
    ConfigRecord.DataPath.clear();
    ConfigRecord.DefaultDB.clear();
    ConfigRecord.ProgramPath = platform::withoutTrailingSeparator(programFolder);
    // Makes ConfigFileName search again at its next use. That happens in ConfigInstallPath just
    // below and may need ProgramPath, so both lines must stay ahead of it.
    ConfigRecord.ConfigFileName.clear();

    // The configuration file wins over the registry, and the registry over the built-in path.
    ConfigRecord.InstallPath = ConfigInstallPath();
    if (ConfigRecord.InstallPath.empty())
        ConfigRecord.InstallPath = platform::withoutTrailingSeparator(ReadRegInstallPath());
    if (ConfigRecord.InstallPath.empty()) ConfigRecord.InstallPath = kDefaultInstallPath;

    // The existence test is always made in the program folder, whatever file the registry names.
    const bool localConfig = fileExists(ConfigRecord.ProgramPath + "/" + kConfigFileName);
    if (localConfig) ConfigRecord.DataPath = ConfigDataPath();
    // Reached with an empty path when there is no local configuration file or it names no data
    // folder.
    if (ConfigRecord.DataPath.empty()) ConfigRecord.DataPath = platform::withoutTrailingSeparator(ReadRegDataPath());
    if (ConfigRecord.DataPath.empty()) ConfigRecord.DataPath = kDefaultDataPath;

    if (localConfig) ConfigRecord.DefaultDB = ConfigDefaultDB();
    if (ConfigRecord.DefaultDB.empty()) {
        // Needs the final DataPath, so the database comes last. The name built here is stored in
        // the configuration file, and a later start then finds it there.
        ConfigRecord.DefaultDB = ConfigRecord.DataPath + "/bathymetry.fdb";
        StoreDefaultDB(ConfigRecord.DefaultDB);
    }
}

std::string ReadRegInstallPath() { return registryValue("InstallPath"); }
std::string ReadRegConfigFile() { return registryValue("ConfigFile"); }
std::string ReadRegDataPath() { return registryValue("DataPath"); }

std::string ConfigInstallPath() { return configPath("InstallPath"); }
std::string ConfigDataPath() { return configPath("DataPath"); }
std::string ConfigDefaultDB() { return configPath("DefaultDB"); }

void StoreDefaultDB(const std::string& databasePath) {
    // A path to a file that does not exist is not stored, so that a later start works it out
    // again.
    if (fileExists(databasePath)) WriteConfigValue("DefaultDB", "s", databasePath);
}

std::string ConfigFileName() {
    if (ConfigRecord.ConfigFileName.empty()) {
        // If the registry gives no name, the file is taken from the program folder. Either result
        // is kept, so the registry is asked once for each InitPaths.
        ConfigRecord.ConfigFileName = ReadRegConfigFile();
        if (ConfigRecord.ConfigFileName.empty())
            ConfigRecord.ConfigFileName = ConfigRecord.ProgramPath + "/" + kConfigFileName;
    }
    return ConfigRecord.ConfigFileName;
}

std::string AllUsersFileName() { return platform::pathNoCase(ConfigRecord.DataPath, kAllUsersFileName); }

bool IsValidProfileName(const std::string& name) { return platform::isPlainFileName(name); }

std::string GetProfileFileName() {
    // The last profile of the current mode is looked up once and then kept. A later change of
    // Inshore has no effect here until CurrentProfile is cleared or set.
    if (BenthoraRecord.CurrentProfile.empty()) {
        BenthoraRecord.CurrentProfile = BenthoraRecord.Inshore
                                            ? VarToStr(ReadAllUsersValue("LastProfileIS", "s", std::string("Inshore")))
                                            : VarToStr(ReadAllUsersValue("LastProfileDS", "s", std::string("DeepSea")));
    }
    const std::string& name = BenthoraRecord.CurrentProfile;
    // The name becomes part of a path, so a separator or ".." in it would lead out of the profile
    // folder.
    if (!IsValidProfileName(name)) {
        static std::mutex reportedMutex;
        static std::string reported;
        std::lock_guard<std::mutex> lock(reportedMutex);
        // Settings are read key by key, and each read comes through here; without this test the
        // same bad name would bring up a message for every key.
        if (reported != name) {
            reported = name;
            ShowMessage("The profile name \"" + name +
                        "\" is not valid: a profile name is a plain file name without \"/\", \"\\\", \"..\" or a "
                        "leading \".\". Its settings are neither read nor saved.");
        }
        // With the empty name readTyped returns defaults, and writeTyped throws an error that the
        // profile calls swallow.
        return {};
    }
    const std::string folder = platform::pathNoCase(ConfigRecord.DataPath, kProfileFolder);
    return platform::pathNoCase(folder, name + ".profile");
}

bool IsWindowsVistaOrLater() { return true; }

std::string GetWindowsFolder() {
    std::string file = platform::registry::registryFile();
    size_t slash = file.rfind('/');
    // "/etc/a.ini" gives "/etc", "/a.ini" gives "/", and a name without a slash gives ".".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
}

// --- typed access -------------------------------------------------------------------------------

TSettingValue ReadProfileValue(const std::string& key, const std::string& type, const TSettingValue& def) {
    // Fetched once, so that a default is written back to the same file in which the key was
    // missing.
    Store s = profileStore();
    return readTyped(s, key, type, def, true, [&](Letter l, const TSettingValue& v) {
        // A failed write back does not matter to the caller, who gets the default all the same.
        try {
            writeTyped(s, key, l, v);
        } catch (...) {
        }
    });
}

void WriteProfileValue(const std::string& key, const std::string& type, const TSettingValue& value) {
    try {
        writeTyped(profileStore(), key, letterOf(type), value);
    } catch (...) {
    }
}

void ClearProfileData() {
    try {
        const std::string file = GetProfileFileName();
        // Only the settings section is erased; a missing file is left alone.
        if (!file.empty() && fileExists(file)) IniFile(file).eraseSection(kProfileSection);
    } catch (...) {
    }
}

TSettingValue ReadAllUsersValue(const std::string& key, const std::string& type, const TSettingValue& def,
                                bool writeBack) {
    Store s = allUsersStore();
    return readTyped(s, key, type, def, writeBack, [&](Letter l, const TSettingValue& v) {
        try {
            writeTyped(s, key, l, v);
        } catch (...) {
        }
    });
}

void WriteAllUsersValue(const std::string& key, const std::string& type, const TSettingValue& value) {
    try {
        writeTyped(allUsersStore(), key, letterOf(type), value);
    } catch (...) {
    }
}

TSettingValue ReadConfigValue(const std::string& key, const std::string& type, const TSettingValue& def,
                              bool writeBack) {
    Store s = configStore();
    // Goes through WriteConfigValue so that a failed write back is shown to the user, which the
    // other two stores do not do.
    return readTyped(s, key, type, def, writeBack,
                     [&](Letter, const TSettingValue& v) { WriteConfigValue(key, type, v); });
}

void WriteConfigValue(const std::string& key, const std::string& type, const TSettingValue& value) {
    try {
        writeTyped(configStore(), key, letterOf(type), value);
    } catch (const std::exception& e) {
        // Also reached when the value was only a default being written back during a read.
        ShowMessage(std::string("Unable to write to config file. ") + e.what());
    }
}

// --- suite services ------------------------------------------------------------------------------

bool SetLoggerServiceRunning(bool run) {
    using namespace platform::services;
    int state = uService::GetServiceState(kLoggerServiceName);
    if (run) {
        // StartServiceByName acts on a stopped service only. A paused or pending one comes back
        // with its own state, and the result is then false.
        if (state != kRunning) state = uService::StartServiceByName(kLoggerServiceName);
        return state == kRunning;
    }
    if (state == kRunning || state == kPaused) state = uService::StopServiceByName(kLoggerServiceName);
    // Callers copy the database file next: only a service that has really stopped (or is not
    // installed at all) lets go of it; a pending or refused stop is a failure.
    return state == kStopped || state == kNoState;
}

void WriteRestartLoggerFlag() {
    try {
        const std::string path = ConfigRecord.DataPath + "/" + kLoggerRestartFile;
        {
            // The block closes the file before its mode is changed.
            std::ofstream out(path, std::ios::trunc);
            out << "Restart BrineDBLog\n";
        }
        // The logging service, another user of the group, removes it.
        ::chmod(path.c_str(), platform::modeForFileIn(path));
    } catch (...) {
    }
}

int RunProgramAndWait(const std::string& commandLine, int /*showMode*/, int milliseconds) {
    std::vector<std::string> args;
    // An unquoted program path with blanks: the shortest prefix that names a program file wins,
    // as Windows resolves "C:\Program Files\x.exe /r".
    std::string_view line = ini::trim(commandLine);
    if (!line.empty() && line.front() != '"') {
        // For "/opt/My App/run -r" the prefix "/opt/My" names no program, but "/opt/My App/run"
        // does, so the arguments become that path and "-r".
        for (size_t blank = line.find(' '); blank != std::string_view::npos; blank = line.find(' ', blank + 1)) {
            std::string prefix(line.substr(0, blank));
            // The prefix must contain a slash; otherwise a bare command name could match a file of
            // that name in the current folder.
            if (prefix.find('/') != std::string::npos && fileExists(prefix) && ::access(prefix.c_str(), X_OK) == 0) {
                args = platform::splitCommandLine(line.substr(blank + 1));
                args.insert(args.begin(), prefix);
                break;
            }
        }
    }
    // Taken for a quoted program, a line without blanks, or one in which no prefix names a program
    // file.
    if (args.empty()) args = platform::splitCommandLine(line);
    pid_t pid;
    int error = platform::startProcess(args, pid);
    // A start error and the result of the wait come back through the same int, so the value alone
    // does not tell the caller which of the two it is.
    if (error != 0) return error;
    return platform::waitProcess(pid, milliseconds);
}

std::string OnScreenKeyboardProgram() {
    // The order is the preference: the first one found is used.
    for (const char* program : {"onboard", "florence", "matchbox-keyboard"}) {
        std::string path = platform::findProgram(program);
        if (!path.empty()) return path;
    }
    return {};
}

winmsg::WindowHandle FindWindowByText(const std::string& className, const std::string& caption) {
    // With neither text there is nothing to search for, so the finder is not asked.
    if (className.empty() && caption.empty()) return {};
    std::function<winmsg::WindowHandle(const std::string&, const std::string&)> finder;
    {
        std::lock_guard<std::mutex> lock(g_hooksMutex);
        // Called outside the lock, as the message handler is, so the finder may take its time or
        // set another one.
        finder = g_windowFinder;
    }
    return finder ? finder(className, caption) : winmsg::WindowHandle{};
}

void SetWindowFinder(std::function<winmsg::WindowHandle(const std::string&, const std::string&)> finder) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_windowFinder = std::move(finder);
}

void ClearReadOnly(const std::string& fileName) {
    struct stat st;
    // Only the owner's write bit is added and the other mode bits are kept: 0444 becomes 0644. The
    // mask removes the file type, which chmod does not take.
    if (::stat(fileName.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) ::chmod(fileName.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

double FileLastAccessDate(const std::string& fileName) {
    struct stat st;
    // 0 lies before any present-day access date, so in a comparison a file that cannot be examined
    // counts as the older one.
    if (::stat(fileName.c_str(), &st) != 0) return 0;
    std::time_t t = st.st_atime;
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    // File dates of the original file systems have a resolution of two seconds.
    return ini::encodeDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                               static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                               static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec / 2 * 2));
}

// --- values shown to the user -------------------------------------------------------------------

std::string GetVesselName() { return VarToStr(ReadAllUsersValue("VesselName", "s", std::string("Unknown"))); }

std::string GetBoatModelPath(bool classic) {
    return VarToStr(ReadAllUsersValue("BoatModelPath", "s", std::string(classic ? kClassicBoatModel : kDefaultBoatModel)));
}

std::string SceneZToDepthText(int value) {
    // A scale of 0 is taken as 1 to avoid a division by zero.
    const int scale = BenthoraRecord.DepthScale != 0 ? BenthoraRecord.DepthScale : 1;
    char buf[64];
    // to_chars writes a decimal point in every locale: 125 at scale 10 gives "12.5".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value) / scale,
                                   std::chars_format::fixed, 1);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

int DepthToSceneZ(int value) {
    // The opposite of SceneZToDepth: 12 at scale 10 gives 120.
    return static_cast<int>(std::nearbyint(static_cast<double>(value) * BenthoraRecord.DepthScale));
}

float SceneZToDepth(float value) {
    const int scale = BenthoraRecord.DepthScale != 0 ? BenthoraRecord.DepthScale : 1;
    return value / static_cast<float>(scale);
}

std::string AreaSizeText(int index, bool inshore) {
    static const int kInshore[] = {2, 3, 9, 18, 36, 180};
    static const int kDeepSea[] = {9, 18, 36, 54, 108, 180};
    // An index outside the tables is replaced by 2 before it is used.
    if (index < 0 || index > 5) index = 2;
    // 512 cells of 2 m are 1024 m or 0.55 nm, which the rounding to whole miles below would show
    // as 1.
    if (ConfigRecord.GridSize == 512 && index == 0) return "0.6 nm";
    const int metresPerCell = inshore ? kInshore[index] : kDeepSea[index];
    // A nautical mile is 1852 m: 1024 cells of 9 m are 9216 m or 4.98 nm, shown as "5 nm".
    const double nm = std::nearbyint(static_cast<double>(ConfigRecord.GridSize) * metresPerCell / 1852.0);
    return std::to_string(static_cast<long long>(nm)) + " nm";
}

double AreaSizeNm(int index, bool inshore) {
    static const double kInshore[] = {1, 2, 5, 10, 20, 100};
    static const double kDeepSea[] = {5, 10, 20, 30, 60, 100};
    // The widths of 512 cells at the inshore cell sizes of AreaSizeText: 512 * 3 / 1852 gives
    // 0.83.
    static const double kInshore512[] = {0.55, 0.83, 2.49, 4.97, 9.95, 49.76};
    if (index < 0 || index > 5) index = 4;
    if (!inshore) return kDeepSea[index];
    return ConfigRecord.GridSize == 512 ? kInshore512[index] : kInshore[index];
}

std::string GroupNameOfKey(int key) {
    const std::string name = std::to_string(key);
    for (const std::string& line : uORV_Classes::GroupList) {
        size_t eq = line.find('=');
        // The whole text before the "=" must equal the key, so 12 matches "12=North" but not
        // "123=South". The first match is returned, and a further "=" stays part of the
        // description.
        if (eq != std::string::npos && line.compare(0, eq, name) == 0 && eq == name.size()) return line.substr(eq + 1);
    }
    return "?";
}

std::string GroupKeyOfName(const std::string& description) {
    // "0" stands for a description that is not in the list. The loop runs to the end, so of
    // several groups with the same description the last one counts.
    std::string key = "0";
    for (const std::string& line : uORV_Classes::GroupList) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && line.compare(eq + 1, std::string::npos, description) == 0)
            key = line.substr(0, eq);
    }
    return key;
}

// --- lake mode ----------------------------------------------------------------------------------

void SetLakeMode(bool on, bool keepAltitude, int altitude, const std::string& lakeName) {
    // The record in memory is set before the values are saved, so the mode holds for this run even
    // when a write fails.
    auto& lake = uORV_Classes::LakeRecord;
    if (on) {
        lake.Active = true;
        lake.LakeAltitude = altitude;
        lake.LakeName = lakeName;
        // keepAltitude spares the stored Altitude only while lake mode is switched on; switching
        // it off resets Altitude in any case.
        if (!keepAltitude) WriteAllUsersValue("Altitude", "i", altitude);
        WriteAllUsersValue("LakeAltitude", "i", altitude);
        WriteAllUsersValue("Lake", "s", lakeName);
    } else {
        lake.LakeAltitude = 0;
        lake.LakeName.clear();
        lake.Active = false;
        WriteAllUsersValue("LakeAltitude", "i", 0);
        WriteAllUsersValue("Altitude", "i", 0);
        WriteAllUsersValue("Lake", "s", std::string());
    }
}

// --- outside chart plotter ------------------------------------------------------------------------

std::string GetPlotterProgramPath() {
    IniDocument win = IniFile(platform::pathNoCase(GetWindowsFolder(), "win.ini")).loadOrEmpty();
    auto folder = [&](const char* section, const char* def) {
        std::string v = platform::withoutTrailingSeparator(win.readString(section, "ProgramPath", def));
        // An empty entry would otherwise give a path in the root folder, "/SeaPlotPro.exe".
        return v.empty() ? std::string(def) : v;
    };
    // The SEAPLOTPRO entry wins when both are present; the file itself is not looked for here.
    if (win.valueExists("SEAPLOTPRO", "ProgramPath")) return folder("SEAPLOTPRO", "/opt/SeaPlotPro") + "/SeaPlotPro.exe";
    if (win.valueExists("SEAPLOT6", "ProgramPath")) return folder("SEAPLOT6", "/opt/SeaPlot6") + "/SeaPlot6.exe";
    return "/opt/SeaPlotPro/SeaPlot6.exe";
}

int DetectPlotter(uint8_t& family, std::string& versionText) {
    versionText = "No Plotter Installed";
    // Stays 3 unless the CPlot branch below finds no SharedMem2.txt, which gives 0.
    int result = 3;
    const std::string seaPlot = GetPlotterProgramPath();
    std::string cPlot;
    for (const char* candidate : {"/opt/CPlot95/Exe/CPlot95.exe", "/opt/CPlot95/Exe/CPlot_maxpro.exe",
                                  "/opt/CPlot95/Exe/CPlot_pro.exe", "/opt/CPlot95/Exe/CPlot_sf.exe"}) {
        // The first candidate that exists is taken, so the order of the list matters.
        if (fileExists(candidate)) {
            cPlot = candidate;
            break;
        }
    }
    const bool haveSeaPlot = fileExists(seaPlot);
    // With both plotters present the one used last, by access date, is chosen, and equal dates
    // give 1. Family is also 1 when neither exists; versionText then keeps its first text.
    if (cPlot.empty())
        family = 1;
    else if (!haveSeaPlot)
        family = 2;
    else
        family = FileLastAccessDate(cPlot) > FileLastAccessDate(seaPlot) ? 2 : 1;

    TrsFileVersion version;
    // Refers to version itself, so it must be called only after ReadFromFile has filled it.
    auto text = [&](const char* name) {
        return std::string(name) + " " + std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." +
               std::to_string(version.Release) + "." + std::to_string(version.Build);
    };
    if (family == 2 && version.ReadFromFile(cPlot)) {
        result = fileExists("/opt/CPlot95/Exe/SharedMem2.txt") ? 3 : 0;
        versionText = text("CPlot");
    } else if (family == 1 && haveSeaPlot && version.ReadFromFile(seaPlot)) {
        versionText = text("SeaPlotPro");
    }
    return result;
}

}  // namespace uORV_Functions
