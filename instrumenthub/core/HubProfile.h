#pragma once
// The all-users profile values the hub shares with the plotter and the logging service.
#include <string>

namespace hub {

class IHubProfile {
 public:
  virtual ~IHubProfile() = default;
  // A missing key gives the default, which is written back at once.
  virtual int ReadInt(const std::string& key, int def) = 0;
  virtual bool ReadBool(const std::string& key, bool def) = 0;
  virtual void WriteInt(const std::string& key, int value) = 0;
  virtual void WriteBool(const std::string& key, bool value) = 0;
};

// ReadStationRange / WriteStationRange, ReadUseTide / WriteUseTide.
inline int ReadStationRange(IHubProfile& p) { return p.ReadInt("StationRange", 40000); }
inline void WriteStationRange(IHubProfile& p, int v) { p.WriteInt("StationRange", v); }
inline int ReadUseTide(IHubProfile& p) { return p.ReadInt("UseTide", 1); }
inline void WriteUseTide(IHubProfile& p, int v) { p.WriteInt("UseTide", v); }

}  // namespace hub
