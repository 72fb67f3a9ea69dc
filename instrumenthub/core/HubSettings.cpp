/*
 * Keeps the hub's settings as text in memory, in a map keyed by the rows of one static table that
 * gives each setting its type, default, panel control and limits. Load fills the map from the ini
 * file and replaces values it cannot use; the getters parse the text at each call. The setters
 * change memory alone, so a new value reaches the file only after SaveSettings or Write. Load
 * itself writes to the file in one case, when it converts the old tide engine key.
 */
#include "instrumenthub/core/HubSettings.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

#include "platform/ini/IniFile.h"

namespace hub {
namespace {

using T = THubKeyType;

// The float edits take any number of this size.
constexpr double kFloatLimit = 1e8;

// A row holds section, key, type, default text, panel control and, for some numbers, the lowest
// and highest value Load accepts. The default is stored as it stands, without a check, so it must
// be valid text for its type: Int and Float fall back on it and give 0 when even that does not
// parse.
std::vector<THubKey> BuildKeys() {
  std::vector<THubKey> k = {
      {"NMEA", "PosSource", T::Integer, "2", "cbxPosSource"},
      {"NMEA", "BoatPosFrom", T::Integer, "0", "cbxFromPort"},
      {"NMEA", "VDPosTalker", T::Integer, "0", "cbxPosTalker"},
      {"NMEA", "VDSndTalker", T::Integer, "0", "cbxSndTalker"},
      {"NMEA", "VDSndTalker2", T::Integer, "0", "cbxSndTalker2"},
      {"NMEA", "VDDateTime", T::Integer, "0", "cbxDateTime"},
      {"NMEA", "VDHeading", T::Integer, "1", "cbxHeading"},
      {"NMEA", "VDCOG", T::Integer, "1", "cbxCOG"},
      {"NMEA", "VDSOG", T::Integer, "1", "cbxSOG"},
      {"NMEA", "VDDepth", T::Integer, "0", "cbxDepth"},
      {"NMEA", "VDDepth2", T::Integer, "0", "cbxDepth2"},
      {"NMEA", "NDPosTalker", T::Integer, "0", "cbxNetPosTalker"},
      {"NMEA", "NDHeightTalker", T::Integer, "0", "cbxNetHeightTalker"},
      {"NMEA", "NDDepthTalker", T::Integer, "0", "cbxNetDepthTalker"},
      {"NMEA", "NDNetPos", T::Integer, "1", "cbxNetPos"},
      {"NMEA", "NDNetSpread", T::Integer, "0", "cbxNetSpread"},
      {"NMEA", "NDNetHeading", T::Integer, "0", "cbxNetHeading"},
      {"NMEA", "NDTemp", T::Integer, "0", "cbxNetTemp"},
      {"NMEA", "NDNetHeight", T::Integer, "0", "cbxNetHeight"},
      {"NMEA", "NDNetDepth", T::Integer, "0", "cbxNetDepth"},
      {"NMEA", "RoughEnable", T::Integer, "0", "cbxRoughnessBrand"},
      {"NMEA", "RoughTalker", T::Integer, "0", "cbxRoughness"},
      {"NMEA", "CheckRMC", T::Bool, "1", "chkIgnoreRMCCheck"},
      {"NMEA", "chkSwitchDepth", T::Bool, "0", "chkSwitchDepth"},
      {"NMEA", "SwitchDepth", T::String, "3200", "txtSwitchDepth"},
      {"NMEA", "GPSOffset", T::Float, "0", "edtGPSoffset", -kFloatLimit, kFloatLimit},
      {"NMEA", "TargetNMEA", T::String, "$RATTM", "edtArpa"},
      {"NMEA", "OldJRC", T::Bool, "0", "chkOldJRC"},

      {"Filtering", "ChecksumData", T::Bool, "1", "chkCheckSum"},
      {"Filtering", "ChkDistanceTravelled", T::Bool, "1", "chkDistanceTravelled"},
      {"Filtering", "DepthAcceptOver", T::Integer, "0", "edtDepthOver", -32700, 1000},
      {"Filtering", "DepthAcceptUnder", T::Integer, "30000", "edtDepthUnder", 0, 32700},
      {"Filtering", "ChkDepthWindow", T::Bool, "1", "chkDepthWindow"},
      {"Filtering", "DepthWithIn", T::Integer, "50", "edtDepthWithin", 0, 2000},
      {"Filtering", "DepthLast", T::Integer, "5", "edtDepthLast", 0, 30},
      {"Filtering", "DepthRecover", T::Integer, "10", "edtDepthRecover", 0, 100},
      {"Filtering", "DepthOffset2", T::Float, "0", "edtDepthOffset", -kFloatLimit, kFloatLimit},
      {"Filtering", "AvgDepth", T::Integer, "3", "edtRoughMode", 2, 10},
      {"Filtering", "ChkFilterCNBX", T::Bool, "1", "chkFilterCNBX"},
      {"Filtering", "HeighWithIn", T::Integer, "10", "edtHeightWithin", 0, 3000},
      {"Filtering", "HeightLast", T::Integer, "3", "edtHeightLast", 0, 30},
      {"Filtering", "HeightRecover", T::Integer, "5", "edtHeightRecover", 0, 100},
      {"Filtering", "ChkNetDepthWindow", T::Bool, "1", "chkNetDepthWindow"},
      {"Filtering", "NetWithIn", T::Integer, "20", "edtNetWithin", 0, 30000},
      {"Filtering", "NetLast", T::Integer, "3", "edtNetLast", 0, 30},
      {"Filtering", "NetRecover", T::Integer, "5", "edtNetRecover", 0, 100},
      {"Filtering", "RoughOffset", T::Float, "0", "edtRoughOffset", -kFloatLimit, kFloatLimit},
      {"Filtering", "HardOffset", T::Float, "0", "edtHardOffset", -kFloatLimit, kFloatLimit},
      {"Filtering", "RoughMin", T::Float, "0.001", "edtrmin", -kFloatLimit, kFloatLimit},
      {"Filtering", "RoughMax", T::Float, "10", "edtrmax", -kFloatLimit, kFloatLimit},
      {"Filtering", "HardMin", T::Float, "0.001", "edthmin", -kFloatLimit, kFloatLimit},
      {"Filtering", "HardMax", T::Float, "10", "edthmax", -kFloatLimit, kFloatLimit},
  };
  // These flags are numbered 0 to 15, while the Device keys further down are numbered 1 to 16.
  for (int i = 0; i < 16; ++i) k.push_back({"COMM", "COMMINPUT" + std::to_string(i), T::Bool, "0", ""});
  for (int i = 0; i < 16; ++i) k.push_back({"COMM", "COMMOUTPUT" + std::to_string(i), T::Bool, "0", ""});
  const std::vector<THubKey> rest = {
      {"COMM", "ShowPort", T::Integer, "0", "rgpDisplay"},
      {"COMM", "Baud", T::Integer, "0", "rgpBaud"},
      {"COMM", "CommsEnabled", T::Bool, "1", "chkProcessComms"},
      {"COMM", "UDPPort", T::Integer, "2000", "edtudp", 0, 10000},
      {"COMM", "UDPEnabled", T::Bool, "0", "chkListenBC"},
      {"NET", "NetType", T::Integer, "0", ""},
      {"NET", "chkOutputCNBX", T::Bool, "1", "chkOutputCNBX"},
      {"NET", "cbxCNBXComm", T::Integer, "0", "cbxCNBXComm"},
      {"System", "StopLoggingOnDate", T::Bool, "0", "chkStopDate"},
      {"System", "StopLogDate", T::Float, "0", "dtpStopDate"},
      {"System", "LogSIM", T::Bool, "0", "chkSimLog"},
      {"System", "LogInterval", T::Integer, "0", "cbxLogInterval"},
      {"System", "BroadcastCOMM", T::Bool, "0", "chkBroadcastComm"},
      {"System", "UDPOutComm", T::Bool, "0", "chkUDPOutComm"},
      {"Simulation", "LastSIMFile", T::String, "", "edtSimFile"},
      {"Simulation", "SIMDelay", T::String, "300", "edtSimDelay"},
      {"Tide", "AutoStation", T::Bool, "1", ""},
      {"Tide", "StationToUse", T::String, "", "edtStationToUse"},
      {"Tide", "TideOffset", T::String, "0", "spnTimeOffset"},
      {"Tide", "TideDatum", T::String, "0.0", "edtDatum"},
      {"Tide", "TideEngine", T::Integer, "0", "rgpTideEngine"},
      {"Tide", "TideCompute", T::Integer, "2", "cbxCompute"},
      {"Tide", "TideDataFile", T::String, "", "edtDatafile"},
      {"Tide", "TideDataFile2", T::String, "", "edtDatafile2"},
  };
  k.insert(k.end(), rest.begin(), rest.end());
  // Which device each "Comm<n>" entry opens; not a control of the panel.
  for (int i = 1; i <= 16; ++i)
    k.push_back({"COMM", "Device" + std::to_string(i), T::String, "/dev/ttyS" + std::to_string(i - 1), ""});
  return k;
}

}  // namespace

// Built on the first call and never changed afterwards, so the address of a row stays valid for
// the whole run. THubSettings uses these addresses as map keys: a pointer to a copied row would
// find no value.
const std::vector<THubKey>& HubKeys() {
  static const std::vector<THubKey> keys = BuildKeys();
  return keys;
}

// Section and key match in any letter case, and the result points into the static table, so it can
// serve directly as the key of a value. Null when no row matches.
const THubKey* FindHubKey(const std::string& section, const std::string& key) {
  for (const auto& k : HubKeys())
    if (platform::ini::equalNoCase(k.section, section) && platform::ini::equalNoCase(k.key, key)) return &k;
  return nullptr;
}

// An empty name is refused first because many rows have no control, such as the COMMINPUT flags;
// the search would otherwise return the first of them. Unlike section and key, the control name
// must match in letter case.
const THubKey* FindHubKeyOfControl(const std::string& control) {
  if (control.empty()) return nullptr;
  for (const auto& k : HubKeys())
    if (k.control == control) return &k;
  return nullptr;
}

// The keys SaveSettings writes, in the order it sets them. Each pair must also be a row of the key
// table, or saving throws. A setting left out here, such as COMM/Baud, is not stored by
// SaveSettings and needs a Write of its own.
const std::vector<std::pair<std::string, std::string>>& SaveSettingsOrder() {
  static const std::vector<std::pair<std::string, std::string>> order = {
      {"NMEA", "TargetNMEA"}, {"NMEA", "GPSOffset"}, {"Tide", "TideDatum"},
      {"Filtering", "RoughOffset"}, {"Filtering", "HardOffset"}, {"Filtering", "HardMin"},
      {"Filtering", "HardMax"}, {"Filtering", "RoughMin"}, {"Filtering", "RoughMax"},
      {"NMEA", "CheckRMC"}, {"NMEA", "chkSwitchDepth"},
      {"Filtering", "ChkDistanceTravelled"}, {"Filtering", "DepthAcceptOver"},
      {"Filtering", "DepthAcceptUnder"}, {"Filtering", "ChkDepthWindow"},
      {"Filtering", "DepthWithIn"}, {"Filtering", "DepthOffset2"}, {"Filtering", "DepthLast"},
      {"Filtering", "DepthRecover"}, {"Filtering", "AvgDepth"}, {"Filtering", "HeighWithIn"},
      {"Filtering", "HeightLast"}, {"Filtering", "HeightRecover"}, {"Filtering", "NetWithIn"},
      {"Filtering", "NetLast"}, {"Filtering", "NetRecover"}, {"Filtering", "ChkFilterCNBX"},
      {"Filtering", "ChkNetDepthWindow"}, {"COMM", "UDPPort"}, {"COMM", "UDPEnabled"},
      {"NMEA", "VDPosTalker"}, {"NMEA", "VDSndTalker"}, {"NMEA", "VDSndTalker2"},
      {"NMEA", "VDDateTime"}, {"NMEA", "VDHeading"}, {"NMEA", "VDCOG"}, {"NMEA", "VDSOG"},
      {"NMEA", "VDDepth"}, {"NMEA", "VDDepth2"}, {"NMEA", "NDPosTalker"},
      {"NMEA", "NDHeightTalker"}, {"NMEA", "NDDepthTalker"}, {"NMEA", "NDNetPos"},
      {"NMEA", "NDNetSpread"}, {"NMEA", "NDNetHeading"}, {"NMEA", "NDTemp"},
      {"NMEA", "NDNetHeight"}, {"NMEA", "NDNetDepth"}, {"NMEA", "RoughEnable"},
      {"NMEA", "RoughTalker"}, {"NMEA", "PosSource"}, {"NMEA", "BoatPosFrom"},
      {"NMEA", "SwitchDepth"}, {"NMEA", "OldJRC"},
  };
  return order;
}

// Every row gets a value here, so the getters work before the first Load and their lookups with
// at() cannot fail for a known key. The file is not read yet.
THubSettings::THubSettings(std::string iniPath) : path_(std::move(iniPath)) {
  for (const auto& k : HubKeys()) values_[&k] = k.def;
}

// Getters, setters and both Write methods resolve names here, so a misspelled name throws instead
// of quietly creating a value that no row describes.
const THubKey& THubSettings::Key(const std::string& section, const std::string& key) const {
  const THubKey* k = FindHubKey(section, key);
  if (!k) throw std::invalid_argument("Unknown hub setting " + section + "/" + key);
  return *k;
}

// Each key starts again from its default, so a reload drops changes that were set but not written.
// A missing key or a number that does not parse gives the default without a note; only a number
// that parses but lies outside its limits is reported. The notes and the corrected texts describe
// the latest load alone.
void THubSettings::Load() {
  platform::IniFile file(path_);
  const platform::IniDocument doc = file.loadOrEmpty();
  loadNotes_.clear();
  corrected_.clear();
  for (const auto& k : HubKeys()) {
    std::string v = k.def;
    if (auto text = doc.value(k.section, k.key)) {
      // A number the panel's edit would never take (the file edited by hand, or damaged) must
      // not reach the filters: the key's default stands in for it.
      const auto ranged = [&](double n, std::string canonical) {
        // With UDPPort = 20000 in the file and limits of 0 to 10000, the note is added, "20000" is
        // kept as the corrected text and the setting becomes "2000".
        if (k.InRange(n)) return canonical;
        loadNotes_.push_back("ORVKeelby.ini: " + k.key + " = " + *text + " is outside " + platform::ini::formatFloat(k.lo) +
                             " to " + platform::ini::formatFloat(k.hi) + "; " + k.def + " is used");
        // The file still holds the rejected text at this point, since nothing is written back. The
        // setters do not clear this entry; it lasts until the next Load.
        corrected_[&k] = *text;
        return k.def;
      };
      switch (k.type) {
        case T::Integer:
          if (auto i = platform::ini::parseInteger(*text)) v = ranged(static_cast<double>(*i), std::to_string(*i));
          break;
        case T::Bool:
          // Any whole number other than 0 counts as true, so -1 is stored as "1".
          if (auto i = platform::ini::parseInteger(*text)) v = *i != 0 ? "1" : "0";
          break;
        case T::Float:
          if (auto f = platform::ini::parseFloat(*text)) v = ranged(*f, platform::ini::formatFloat(*f));
          break;
        case T::String:
          v = *text;
          break;
      }
    }
    values_[&k] = v;
  }
  // A window of no points or more than 30 cannot work: the filter falls back to five.
  const int last = Int("Filtering", "DepthLast");
  // The table lets 0 through, so a file with DepthLast = 0 is changed to 5 here, without a note. A
  // value such as 45 has already become the default 5 in the loop above, with one.
  if (last > 30 || last <= 0) SetInt("Filtering", "DepthLast", 5);
  // TideOffset is a String row, so the loop took its text unchecked; text that is no whole number
  // becomes "0" in memory.
  if (!platform::ini::parseInteger(String("Tide", "TideOffset"))) SetString("Tide", "TideOffset", "0");
  const int net = Int("NET", "NetType");
  // The NetType row names no limits of its own, so its range of 0 to 8 is enforced here: -1 or 9
  // becomes 0.
  if (net < 0 || net > 8) SetInt("NET", "NetType", 0);
  // Older files chose the engine with TotalTide alone. A file without either key gets nothing
  // written: loading writes no defaults back.
  if (!doc.valueExists("Tide", "TideEngine") && doc.valueExists("Tide", "TotalTide")) {
    // TotalTide has no row in the key table, so it must be read from the document; the getters
    // would throw for it.
    const bool totalTide = doc.readBool("Tide", "TotalTide", false);
    SetInt("Tide", "TideEngine", totalTide ? 1 : 0);
    try {
      // The new key is set and the old one deleted in the same update, so the next load finds
      // TideEngine and skips this step. If the update fails, the old key is still there to be
      // converted next time.
      file.update([&](platform::IniDocument& d) {
        d.setValue("Tide", "TideEngine", totalTide ? "1" : "0");
        d.deleteKey("Tide", "TotalTide");
      });
    } catch (const platform::IniError&) {
      // The choice still holds for this run; the file is read-only.
    }
  }
}

// Values that Load replaced are stored too: a UDPPort of 20000 that was read as 2000 is
// overwritten with 2000. An IniError is not caught here, unlike in Load, so the caller has to
// handle it.
void THubSettings::SaveSettings() {
  platform::IniFile file(path_);
  file.update([&](platform::IniDocument& d) {
    for (const auto& [s, k] : SaveSettingsOrder()) d.setValue(s, k, values_.at(&Key(s, k)));
  });
}

// Stores the value now in memory, so the setter must be called first. The table's spelling of
// section and key is used, whatever letter case the caller passed.
void THubSettings::Write(const std::string& section, const std::string& key) {
  const THubKey& k = Key(section, key);
  platform::IniFile(path_).writeString(k.section, k.key, values_.at(&k));
}

// All the keys go into one update instead of one file write each. Names are resolved inside the
// callback, so an unknown one throws before the keys after it are set.
void THubSettings::Write(const std::vector<std::pair<std::string, std::string>>& keys) {
  platform::IniFile(path_).update([&](platform::IniDocument& d) {
    for (const auto& [s, k] : keys) {
      const THubKey& key = Key(s, k);
      d.setValue(key.section, key.key, values_.at(&key));
    }
  });
}

// Removes the whole file, including entries the key table does not know, and then loads again to
// reset memory. When the file cannot be removed, which includes its not being there, the result is
// false and the values in memory stay as they are.
bool THubSettings::RestoreFactoryDefaults() {
  if (::unlink(path_.c_str()) != 0) return false;
  Load();
  return true;
}

// Works on a row of any type, as long as its text is a whole number. If SwitchDepth, a String row,
// were set to "abc", this would give its default, 3200.
int THubSettings::Int(const std::string& section, const std::string& key) const {
  const THubKey& k = Key(section, key);
  auto v = platform::ini::parseInteger(values_.at(&k));
  return v ? *v : platform::ini::parseInteger(k.def).value_or(0);
}

// Goes through Int, so text that does not parse gives the key's default here too.
bool THubSettings::Bool(const std::string& section, const std::string& key) const {
  return Int(section, key) != 0;
}

double THubSettings::Float(const std::string& section, const std::string& key) const {
  const THubKey& k = Key(section, key);
  auto v = platform::ini::parseFloat(values_.at(&k));
  return v ? *v : platform::ini::parseFloat(k.def).value_or(0);
}

// Returns the stored text unparsed; for a number read from the file that is the form Load rewrote
// it in, not necessarily the characters typed there.
std::string THubSettings::String(const std::string& section, const std::string& key) const {
  return values_.at(&Key(section, key));
}

// The row's limits are not applied here, only in Load. A caller that passes a value outside them
// sees it kept in memory, and once written it is replaced by the default at the next load.
void THubSettings::SetInt(const std::string& section, const std::string& key, int v) {
  values_[&Key(section, key)] = std::to_string(v);
}

void THubSettings::SetBool(const std::string& section, const std::string& key, bool v) {
  values_[&Key(section, key)] = v ? "1" : "0";
}

// Uses the same formatting as Load, so a value has one text form whether it was set or read.
void THubSettings::SetFloat(const std::string& section, const std::string& key, double v) {
  values_[&Key(section, key)] = platform::ini::formatFloat(v);
}

void THubSettings::SetString(const std::string& section, const std::string& key, const std::string& v) {
  // One line: a line break would end the value early in the file.
  std::string clean;
  // Each break character becomes one space, so a CR LF pair leaves two.
  for (char c : v) clean.push_back(c == '\n' || c == '\r' ? ' ' : c);
  values_[&Key(section, key)] = clean;
}

// Gives the file's text for a number Load rejected as out of range; an empty result means that
// nothing was replaced for this key.
std::string THubSettings::Corrected(const std::string& section, const std::string& key) const {
  const auto it = corrected_.find(&Key(section, key));
  return it == corrected_.end() ? std::string() : it->second;
}

// Port 1 reads Device1, by default /dev/ttyS0, and port 16 reads Device16, by default /dev/ttyS15.
// The range check gives an empty path for other numbers, where the lookup would throw.
std::string THubSettings::DevicePath(int portNumber) const {
  if (portNumber < 1 || portNumber > 16) return {};
  return String("COMM", "Device" + std::to_string(portNumber));
}

}  // namespace hub
