#pragma once
// The hub's own settings file "ORVKeelby.ini": every key with its type, default and control,
// loading with the file's rules, the batch save and the keys written at once.
#include <map>
#include <string>
#include <vector>

namespace hub {

enum class THubKeyType { Integer, Bool, Float, String };

struct THubKey {
  std::string section;
  std::string key;
  THubKeyType type;
  std::string def;      // the default, as the file would hold it
  std::string control;  // objectName of the panel's control; empty when none
  // The permitted values of a number typed into an edit (both ends included); none when lo > hi.
  double lo = 1, hi = 0;
  bool Ranged() const { return lo <= hi; }
  bool InRange(double v) const { return !Ranged() || (v >= lo && v <= hi); }
};

// Every key of the file, section by section.
const std::vector<THubKey>& HubKeys();
const THubKey* FindHubKey(const std::string& section, const std::string& key);
// The key a panel control shows; nullptr when none.
const THubKey* FindHubKeyOfControl(const std::string& control);
// The keys SaveSettings writes, in its order (the others have writers of their own).
const std::vector<std::pair<std::string, std::string>>& SaveSettingsOrder();

class THubSettings {
 public:
  explicit THubSettings(std::string iniPath);
  const std::string& Path() const { return path_; }

  // Reads every key; a missing or unreadable value takes its default, and so does a number
  // outside its key's range (LoadNotes() then says which). Nothing is written back, except
  // that an older file's `TotalTide` becomes `TideEngine`.
  void Load();
  // What the last Load() put right, one line per key.
  const std::vector<std::string>& LoadNotes() const { return loadNotes_; }
  // The file's text of a number the last Load() put right (outside its range); empty when none.
  std::string Corrected(const std::string& section, const std::string& key) const;
  // Writes the keys of SaveSettingsOrder().
  void SaveSettings();
  // Writes one key at once (the keys with their own writers).
  void Write(const std::string& section, const std::string& key);
  // Several keys in one step.
  void Write(const std::vector<std::pair<std::string, std::string>>& keys);
  // "Restore Factory Defaults": deletes the file and, when that succeeded, loads again.
  bool RestoreFactoryDefaults();

  int Int(const std::string& section, const std::string& key) const;
  bool Bool(const std::string& section, const std::string& key) const;
  double Float(const std::string& section, const std::string& key) const;
  std::string String(const std::string& section, const std::string& key) const;
  void SetInt(const std::string& section, const std::string& key, int v);
  void SetBool(const std::string& section, const std::string& key, bool v);
  void SetFloat(const std::string& section, const std::string& key, double v);
  void SetString(const std::string& section, const std::string& key, const std::string& v);

  // The device behind "Comm<n>" (section COMM, keys Device1..Device16).
  std::string DevicePath(int portNumber) const;

 private:
  const THubKey& Key(const std::string& section, const std::string& key) const;
  std::string path_;
  std::map<const THubKey*, std::string> values_;  // canonical text of each key
  std::vector<std::string> loadNotes_;
  std::map<const THubKey*, std::string> corrected_;
};

}  // namespace hub
