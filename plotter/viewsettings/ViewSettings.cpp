/*
 * Fills a TViewSettings from the all-users store and the current profile file, copies it into the
 * program-wide records, saves part of it back, and keeps the profile files on disk. LoadSettings
 * reads the all-users keys first, then loads the profile into an IniDocument and hands it to
 * readProfile, or to fallback when the file cannot be loaded. The program-wide records change only
 * when ApplyToGlobals is called with the loaded values. The profile functions build their paths
 * from the configured data folder, and CreateProfile copies the file of the current profile, so
 * unsaved values in a TViewSettings do not reach the new profile.
 */
#include "plotter/viewsettings/ViewSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Files.h"

namespace viewsettings {

namespace fs = std::filesystem;
using namespace uORV_Functions;
using platform::IniDocument;
using platform::IniFile;

namespace {

constexpr const char* kData = "DATA";

// The type of the default picks the overload: readA("DepthView", true) reads a boolean,
// readA("UseTide", 1) an integer.
bool readA(const char* key, bool def) { return VarToBool(ReadAllUsersValue(key, "b", def)); }
int readA(const char* key, int def) { return VarToInt(ReadAllUsersValue(key, "i", def)); }

// Metres per unit of the depth units 0 metres, 1 fathoms, 2 feet.
double metresPerUnit(int units) { return units == 1 ? 1.8288 : units == 2 ? 0.3048 : 1.0; }

std::string trimmed(const std::string& s) { return std::string(platform::ini::trim(s)); }

// The view position from its two keys; false when either does not read as a number.
bool readPosition(const IniDocument& doc, bool inshore, double& lat, double& lon) {
  // A missing key yields the text default, which parses, so a profile without a position gives
  // -41.215, 174.322166 and not the slightly different kDefaultLat and kDefaultLon.
  const auto la = platform::ini::parseFloat(
      platform::ini::trim(doc.readString(kData, inshore ? "Latitude" : "LatitudeDS", "-41.215")));
  const auto lo = platform::ini::parseFloat(
      platform::ini::trim(doc.readString(kData, inshore ? "Longitude" : "LongitudeDS", "174.322166")));
  // Both texts are parsed before either output is set, so a bad one leaves lat and lon untouched
  // and the caller replaces the pair.
  if (!la || !lo) return false;
  lat = *la;
  lon = *lo;
  // Each coordinate is checked on its own: a latitude of 95 becomes kDefaultLat while a valid
  // longitude beside it is kept.
  if (lat < -89.9 || lat > 89.9) lat = kDefaultLat;
  if (lon < -180 || lon > 180) lon = kDefaultLon;
  return true;
}

// Reads from the already loaded document, so a missing key takes the default given here. The keys
// inside the two onProfileChange tests belong to the running session and keep their values when
// the user only switches profiles.
void readProfile(TViewSettings& v, const IniDocument& d, bool onProfileChange, bool inshore, bool classic) {
  auto b = [&](const char* k, bool def) { return d.readBool(kData, k, def); };
  auto i = [&](const char* k, int def) { return d.readInteger(kData, k, def); };
  const int near = inshore ? 50 : 200;  // default height of lines and marks above the bed
  if (!onProfileChange) {
    v.DisplayArpa = b("DisplayArpa", false);
    v.NetLength = i("NetLength", 40);
    v.Sweepsize = i("Sweepsize", 20);
    if (!readPosition(d, inshore, v.ViewLat, v.ViewLon)) {
      v.ViewLat = kDefaultLat;
      v.ViewLon = kDefaultLon;
    }
  }
  v.ShowAllML = b("ShowAllML", false);
  v.SharePlotter = b("SharePlotter", true);
  v.RenderLand = b("RenderLand", true);
  v.UseNetSpread = b("UseNetSpread", false);
  v.UseNetOpening = b("UseNetOpening", false);
  v.DisplayDepth = b("DisplayDepth", true);
  v.Portsensor = b("Portsensor", false);
  v.Starsensor = b("Starsensor", false);
  v.Headlinesensor = b("Headlinesensor", false);
  v.Codendsensor = b("Codendsensor", false);
  v.Itemindex = i("Itemindex", 0);
  v.NetType = i("NetType", 0);
  // Units has to be read before PlotterMarkHeight, whose conversion to metres depends on it.
  v.Units = i("Units", 0);
  v.LineScale = i("LineScale", inshore ? 1 : 3);
  v.MarkScale = i("MarkScale", inshore ? 1 : 3);
  v.SmoothLevel = i("SmoothLevel", 1);
  v.Interface = i("Interface", 2);
  v.VEMode = i("VEMode", 2);
  v.PlotterMarkSize = i("PlotterMarkSize", 1);
  v.PlotterLineHeight = i("PlotterLineHeight", near);
  // A value out of range is replaced by the default, not moved to the nearest bound: 4 becomes 50
  // inshore, not 5.
  if (v.PlotterLineHeight < 5 || v.PlotterLineHeight > 3800) v.PlotterLineHeight = near;
  // Stored in the display unit, kept in metres.
  v.PlotterMarkHeight = static_cast<int>(std::nearbyint(i("PlotterMarkHeight", near) * metresPerUnit(v.Units)));
  // The bounds apply to metres, after the conversion: a stored 30 with Units 1 is 54.864, rounded
  // to 55 and kept, while a stored 2 is 3.6576, rounded to 4 and replaced by the default.
  if (v.PlotterMarkHeight < 5 || v.PlotterMarkHeight > 3800) v.PlotterMarkHeight = near;
  v.LineHeight = i("LineHeight", near);
  // Here the two ends differ: a negative height becomes 1, one above 3800 becomes the default, and
  // 0 is kept.
  if (v.LineHeight < 0) v.LineHeight = 1;
  if (v.LineHeight > 3800) v.LineHeight = near;
  v.MarkHeight = i("MarkHeight", near);
  if (v.MarkHeight < 0) v.MarkHeight = 1;
  if (v.MarkHeight > 3800) v.MarkHeight = near;
  const TViewSettings defaults;
  // Index k stands for function key k + 2, so k = 0 reads F2Key and F2KeyIdx and k = 6 reads F8Key
  // and F8KeyIdx. The defaults come from a fresh TViewSettings, so they are kept in one place.
  for (int k = 0; k < 7; ++k) {
    const std::string n = "F" + std::to_string(k + 2) + "Key";
    v.FKey[k] = i(n.c_str(), defaults.FKey[k]);
    v.FKeyIdx[k] = i((n + "Idx").c_str(), defaults.FKeyIdx[k]);
  }
  v.BoatTrackColour = i("BoatTrackColour", 255);
  v.NetTrackColour = i("NetTrackColour", 0xFF0000);
  v.BearingMeas = i("BearingMeas", 0);
  v.SeaAlpha = i("SeaAlpha", 5);
  v.TrackWidth = i("TrackWidth", 1);
  v.HVTime = i("HVTime", 0);
  v.TrackMetres = i("TrackMetres", 50);
  v.RegridSize = i("RegridSize", 1);
  v.LoadMarks = b("LoadMarks", true);
  v.BoatHeight = i("BoatHeight", 0);
  v.MapResolution = i(inshore ? "MapResolution" : "MapResolutionDS", 1);
  v.ShowBoat = i("ShowBoat", 1);
  v.GhostCursor = b("GhostCursor", true);
  v.GhostMapView = b("GhostMapView", true);
  v.UseEtopoData = b("UseEtopoData", true);
  v.LightAngle = i("LightAngle", 180);
  v.LightAuto = b("LightAuto", false);
  v.DisplayCompass = b("DisplayCompass", true);
  // For AutoColour classic only changes the default, so a stored value still wins; for DynamicRH
  // the stored value is not even read in classic mode.
  v.AutoColour = b("AutoColour", classic);
  v.DynamicDepth = b("DynamicDepth", true);
  v.DynamicRH = classic ? false : b("DynamicRH", true);
  v.BadLLMax = i("BadLLMax", 6);
  v.LastCamera = b("LastCamera", false);
  // These two do not come from the loaded document but through the typed access to the current
  // profile.
  v.ContourColour = VarToInt(ReadProfileValue("ContourColour", "i", 0));
  v.ContourSize = VarToInt(ReadProfileValue("ContourSize", "i", 1));
  v.SeaHeight = i("SeaHeight", 0);
  if (!onProfileChange) {
    v.Lake = VarToStr(ReadAllUsersValue("Lake", "s", std::string()));
    v.LakeAltitude = readA("LakeAltitude", 0);
    v.UseTide = readA("UseTide", 1);
    v.StationRange = readA("StationRange", 40000);
    // The menu flag is derived from the name just read, and LoadSettings later reports it as
    // LakeMode.
    v.LakeMenu = !v.Lake.empty();
  }
}

// The values used when the profile file cannot be read at all ("kept" keys stay as they are).
void fallback(TViewSettings& v, bool onProfileChange, bool inshore, bool classic) {
  // These three replace what LoadSettings has just read from the all-users store; RoughSeas and
  // DepthView keep the values read.
  v.EnableRH = false;
  v.BackupReminder = 7;
  v.RHInterpolate = 1;
  if (!onProfileChange) {
    // The values here are not the defaults readProfile uses for a missing key: 80 and 0 here, 40
    // and 20 there. Changing one set does not change the other.
    v.NetLength = 80;
    v.Sweepsize = 0;
    v.ViewLat = kDefaultLat;
    v.ViewLon = kDefaultLon;
  }
  v.RenderLand = true;
  v.UseNetSpread = v.UseNetOpening = false;
  v.DisplayDepth = true;
  v.Portsensor = v.Starsensor = v.Headlinesensor = v.Codendsensor = false;
  v.Itemindex = v.NetType = v.Units = 0;
  v.LineScale = v.MarkScale = inshore ? 2 : 4;
  v.Interface = 2;
  v.VEMode = 2;
  v.PlotterMarkSize = 1;
  // No unit conversion is needed for the heights, as Units has just been set to 0, metres.
  v.PlotterLineHeight = v.PlotterMarkHeight = v.LineHeight = v.MarkHeight = inshore ? 50 : 200;
  v.BoatTrackColour = 255;
  v.NetTrackColour = 0xFF0000;
  v.BearingMeas = 0;
  v.TrackWidth = 1;
  v.HVTime = 0;
  v.TrackMetres = 50;
  v.MapResolution = 1;
  v.ShowBoat = 1;
  v.GhostCursor = v.GhostMapView = false;
  v.UseEtopoData = true;
  v.LightAngle = 180;
  v.LightAuto = false;
  v.DisplayCompass = true;
  v.AutoColour = classic;
  // With the flag cleared, LoadSettings reports no lake mode after a fallback.
  v.LakeMenu = false;
}

bool sameNoCase(const std::string& a, const std::string& b) { return platform::ini::equalNoCase(a, b); }

// Writes bytes to a new file of the folder and renames it over the target.
bool writeFileAtomically(const std::string& target, const std::string& bytes, std::string& error) {
  // The temporary file goes into the target's own folder because rename cannot move a file between
  // file systems.
  const std::string folder = fs::path(target).parent_path().string();
  std::string tmpl = folder + "/.profile-XXXXXX";
  // mkstemp replaces the X characters in tmpl, so from here on tmpl holds the real name needed by
  // rename and unlink.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    error = "cannot create a file in " + folder;
    return false;
  }
  size_t done = 0;
  bool ok = true;
  // write may take only part of the bytes, so the loop goes on from where it stopped. Empty input
  // skips the loop and gives an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so that the target's name does not come to stand
  // for contents that are not yet written.
  ok = ok && platform::giveFolderMode(fd, target) && ::fsync(fd) == 0;
  // close stands first in the condition so that the descriptor is released even after a failure;
  // an error from close counts as a failed write too.
  ok = ::close(fd) == 0 && ok;
  // rename swaps the file in one step: a reader finds either the old contents or the complete new
  // ones. On a failure up to here the target is as it was and only the temporary file is removed.
  if (ok && std::rename(tmpl.c_str(), target.c_str()) == 0) return true;
  ::unlink(tmpl.c_str());
  error = "cannot write " + target;
  return false;
}

}  // namespace

TLoadReport LoadSettings(TViewSettings& v, bool onProfileChange, bool inshore, bool classic) {
  TLoadReport r;
  // These keys come from the all-users store, so they are read again on a profile change as well,
  // and before the profile because fallback overrides some of them.
  v.RoughSeas = readA("RoughSeas", false);
  v.EnableRH = classic ? false : readA("EnableRH", false);
  v.BackupReminder = readA("BackupReminder", 7);
  v.RHInterpolate = readA("RHInterpolate", 1);
  v.DepthView = readA("DepthView", true);

  const std::string file = GetProfileFileName();
  IniDocument doc;
  // An empty file name is treated like a file that cannot be read and leads to the fallback
  // values.
  r.FileOpened = !file.empty();
  if (r.FileOpened) {
    try {
      // The two failures are kept apart: when load throws, the fallback values are used; when only
      // the test write throws, the loaded values stay in use and the report carries the warning.
      doc = IniFile(file).load();
      try {
        IniFile(file).writeInteger("Test", "TempData", 1);
      } catch (const std::exception&) {
        r.WriteTestFailed = true;
      }
    } catch (const std::exception&) {
      r.FileOpened = false;
    }
  }
  if (r.FileOpened)
    readProfile(v, doc, onProfileChange, inshore, classic);
  else
    fallback(v, onProfileChange, inshore, classic);

  // Exactly 0, 0 is taken as a position that was never set. Both must be 0: latitude 0 with
  // longitude 10 stays. The test also covers a position kept over a profile change.
  if (v.ViewLat == 0 && v.ViewLon == 0) {
    v.ViewLat = kDefaultLat;
    v.ViewLon = kDefaultLon;
  }
  r.LakeMode = v.LakeMenu;
  if (r.LakeMode)
    r.LakeNote = "Note! Benthora starting in Lake mode. Altitude set at " + std::to_string(v.LakeAltitude) + "m";
  return r;
}

// Only part of the settings have a place in the records: RoughSeas, NetLength, Sweepsize and the
// view position, among others, are not copied here.
void ApplyToGlobals(const TViewSettings& v) {
  auto& b = uORV_Classes::BenthoraRecord;
  b.EnableRH = v.EnableRH;
  b.BackupReminder = v.BackupReminder;
  b.RHInterpolate = static_cast<int16_t>(v.RHInterpolate);
  b.DepthView = v.DepthView;
  b.ShowAllML = v.ShowAllML;
  b.SharePlotter = v.SharePlotter;
  b.RenderLand = v.RenderLand;
  b.UseNetSpread = v.UseNetSpread;
  b.UseNetOpening = v.UseNetOpening;
  b.LineScale = v.LineScale;
  b.MarkScale = v.MarkScale;
  b.SmoothLevel = static_cast<int16_t>(v.SmoothLevel);
  b.Interface = v.Interface;
  b.VEMode = v.VEMode;
  b.PlotterMarkSize = v.PlotterMarkSize;
  b.PlotterLineHeight = v.PlotterLineHeight;
  b.PlotterMarkHeight = v.PlotterMarkHeight;
  b.LineHeight = v.LineHeight;
  b.MarkHeight = v.MarkHeight;
  for (int k = 0; k < 7; ++k) {
    // DropKeys uses the same index as FKey, so entry 0 belongs to F2.
    uORV_Classes::DropKeys[k].Colour = static_cast<uint32_t>(v.FKey[k]);
    uORV_Classes::DropKeys[k].Symbol = static_cast<int16_t>(v.FKeyIdx[k]);
  }
  b.BoatTrackColour = v.BoatTrackColour;
  b.NetTrackColour = v.NetTrackColour;
  b.BearingMeas = v.BearingMeas;
  b.SeaAlpha = static_cast<int16_t>(v.SeaAlpha);
  b.TrackWidth = v.TrackWidth;
  b.HVTime = v.HVTime;
  b.TrackMetres = v.TrackMetres;
  b.RegridSize = static_cast<int16_t>(v.RegridSize);
  b.LoadMarks = v.LoadMarks;
  b.MapResolution = v.MapResolution;
  b.ShowBoat = v.ShowBoat;
  b.GhostCursor = v.GhostCursor;
  b.GhostMapView = v.GhostMapView;
  b.UseEtopoData = v.UseEtopoData;
  b.LightAngle = v.LightAngle;
  b.LightAuto = v.LightAuto;
  b.DisplayCompass = v.DisplayCompass;
  b.AutoColour = v.AutoColour;
  b.DynamicDepth = v.DynamicDepth;
  b.DynamicRH = v.DynamicRH;
  b.LastCamera = v.LastCamera;
  b.ContourColour = v.ContourColour;
  b.ContourSize = v.ContourSize;
  // The setting is a number but the record holds a flag, and only 1 turns it on; 2 gives false
  // just as 0 does.
  b.UseTide = v.UseTide == 1;
  b.StationRange = v.StationRange;
  b.DepthUnitAbbrev = UnitText(v.Units);
  uORV_Classes::LakeRecord.SeaHeight = v.SeaHeight;
}

// The inshore flag must be the one used for loading, because it selects the key pair; with the
// other value the position would overwrite that of the other mode. Settings not listed here are
// left alone in the profile.
void SaveSettings(const TViewSettings& v, bool inshore) {
  WriteProfileValue("NetLength", "i", v.NetLength);
  WriteProfileValue("Sweepsize", "i", v.Sweepsize);
  char text[64];
  // A coordinate of exactly 0 is not written, so the stored one remains.
  if (v.ViewLat != 0) {
    // Five decimals keep the latitude to about a metre: -41.2156667 is stored as -41.21567.
    std::snprintf(text, sizeof text, "%.5f", v.ViewLat);
    WriteProfileValue(inshore ? "Latitude" : "LatitudeDS", "s", std::string(text));
  }
  if (v.ViewLon != 0) {
    std::snprintf(text, sizeof text, "%.5f", v.ViewLon);
    WriteProfileValue(inshore ? "Longitude" : "LongitudeDS", "s", std::string(text));
  }
  WriteProfileValue("DisplayDepth", "b", v.DisplayDepth);
  WriteProfileValue("Portsensor", "b", v.Portsensor);
  WriteProfileValue("Starsensor", "b", v.Starsensor);
  WriteProfileValue("Headlinesensor", "b", v.Headlinesensor);
  WriteProfileValue("Codendsensor", "b", v.Codendsensor);
  WriteProfileValue("Itemindex", "i", v.Itemindex);
  WriteProfileValue("NetType", "i", v.NetType);
  WriteProfileValue("Units", "i", v.Units);
  WriteProfileValue("LightAngle", "i", v.LightAngle);
  WriteProfileValue("LightAuto", "b", v.LightAuto);
}

// Any number other than 1 and 2 counts as metres, in step with metresPerUnit, so text and
// conversion agree.
std::string UnitText(int units) { return units == 2 ? "ft" : units == 1 ? "fm" : "m"; }
std::string UnitHint(int units) { return units == 2 ? "Feet" : units == 1 ? "Fathoms" : "Metres"; }

int ReadDualMode(int def) {
  try {
    // The default is given both to the read and to the conversion, and the catch returns it as
    // well, so no exception reaches the caller.
    return VarToInt(ReadAllUsersValue("DualMode", "i", def), def);
  } catch (...) {
    return def;
  }
}

// ---- profiles

bool IsSystemProfile(const std::string& name) {
  // The name is trimmed first, so " inshore " is recognised as a system profile too.
  const std::string n = trimmed(name);
  return sameNoCase(n, "Inshore") || sameNoCase(n, "DeepSea");
}

// Worked out anew at each call, so a changed DataPath takes effect at once.
static std::string profileFolder() {
  return platform::pathNoCase(uORV_Classes::ConfigRecord.DataPath, kProfileFolder);
}

// The name goes into the path without a check. CreateProfile and DeleteProfile test it with
// IsValidProfileName before they come here, and a new caller with typed text must do the same.
std::string ProfileFile(const std::string& name) {
  return platform::pathNoCase(profileFolder(), name + ".profile");
}

void EnsureSystemProfiles() {
  std::error_code ec;
  platform::makeFolders(profileFolder());
  for (const char* name : {"Inshore", "DeepSea"}) {
    const std::string file = ProfileFile(name);
    // O_EXCL: a profile that is there, whatever its case, is never replaced.
    if (fs::exists(file, ec)) continue;
    // If another process makes the file after the test above, open fails and the loop moves on,
    // leaving that file alone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    platform::giveFolderMode(fd, file);
    static constexpr char kEmpty[] = "[DATA]\n";
    // The size without the terminating zero is 7 bytes; a shorter write counts as a failure.
    const bool ok = ::write(fd, kEmpty, sizeof kEmpty - 1) == ssize_t(sizeof kEmpty - 1);
    ::close(fd);
    // A partly written file has to go, since the next call would find it present and skip it.
    if (!ok) ::unlink(file.c_str());
  }
}

std::vector<std::string> ListProfiles() {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code overload a missing folder does not throw; the loop has nothing to visit
  // and the list ends up as the single placeholder name.
  for (const auto& e : fs::directory_iterator(profileFolder(), ec)) {
    const std::string f = e.path().filename().string();
    // The extension ".profile" has 8 characters, so a file called just ".profile", which would
    // give an empty name, is passed over.
    if (f.size() <= 8 || !e.is_regular_file(ec)) continue;
    // The extension matches in any case: "Trawl.PROFILE" is listed as "Trawl".
    if (!sameNoCase(f.substr(f.size() - 8), ".profile")) continue;
    names.push_back(f.substr(0, f.size() - 8));
  }
  // Sorted without regard to case, so "apple" comes before "Bass", which a plain comparison would
  // put the other way round.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return std::tolower(x) < std::tolower(y); });
  });
  if (names.empty()) names.push_back("Untitled");
  return names;
}

TProfileOutcome CreateProfile(const std::string& typedName, const std::string& currentName,
                              const std::function<bool(const std::string& name)>& confirmOverwrite) {
  TProfileOutcome o;
  o.Name = trimmed(typedName);
  if (o.Name.empty()) {
    o.Result = TProfileResult::Refused;
    o.Message = "Please enter a name for the profile.";
    return o;
  }
  // This test comes before the one for system names, so confirming the current profile's name is
  // Unchanged even when it is a system profile. The comparison is case-sensitive.
  if (o.Name == trimmed(currentName)) {
    o.Result = TProfileResult::Unchanged;
    return o;
  }
  if (IsSystemProfile(o.Name)) {
    o.Result = TProfileResult::Refused;
    o.Message = "Can not overwrite a system profile";
    return o;
  }
  if (!IsValidProfileName(o.Name)) {
    o.Result = TProfileResult::Refused;
    o.Message = "A profile name can not hold \"/\", \"\\\", \"..\" or begin with \".\"";
    return o;
  }
  const std::string target = ProfileFile(o.Name);
  std::error_code ec;
  // Without a confirmOverwrite callback the answer counts as no, so an existing file is never
  // replaced unasked.
  if (fs::exists(target, ec) && !(confirmOverwrite && confirmOverwrite(o.Name))) {
    o.Result = TProfileResult::Cancelled;
    return o;
  }
  // With no current profile file the bytes stay empty and the new profile is an empty file.
  std::string bytes;
  const std::string source = GetProfileFileName();
  if (!source.empty()) {
    std::ifstream in(source, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  platform::makeFolders(profileFolder());
  // Result keeps its initial value Done unless the write fails, in which case the message is
  // already filled in.
  if (!writeFileAtomically(target, bytes, o.Message)) o.Result = TProfileResult::Failed;
  return o;
}

TProfileOutcome DeleteProfile(const std::string& typedName, const std::vector<std::string>& listed) {
  TProfileOutcome o;
  o.Name = trimmed(typedName);
  if (IsSystemProfile(o.Name)) {
    o.Result = TProfileResult::Refused;
    o.Message = "Can not delete a system profile";
    return o;
  }
  // The name must equal a listed one exactly, including case.
  const bool isListed = std::any_of(listed.begin(), listed.end(), [&](const std::string& n) { return n == o.Name; });
  if (!isListed || !IsValidProfileName(o.Name)) {
    o.Result = TProfileResult::Refused;
    o.Message = "\"" + o.Name + "\" is not a saved profile";
    return o;
  }
  std::error_code ec;
  const std::string file = ProfileFile(o.Name);
  // A listed name without a file ends as Done with nothing removed, as with the "Untitled" that
  // ListProfiles returns for an empty folder.
  if (fs::exists(file, ec) && !fs::remove(file, ec)) {
    o.Result = TProfileResult::Failed;
    o.Message = "Cannot delete " + file + ": " + ec.message();
  }
  return o;
}

}  // namespace viewsettings
