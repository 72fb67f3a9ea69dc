/*
 * Reads and writes the navigator's settings in the all-users store. The colour functions only add
 * a key and a default to GetNavInt and SetNavInt.
 */
#include "navigator/core/uNavFunctions.h"

#include "Common/settings/uORV_Functions.h"

namespace uNavFunctions {
using namespace uORV_Functions;

int GetOutlineColour() { return GetNavInt("OutLineColour", kDefaultOutlineColour); }
void SetOutlineColour(int colour) { SetNavInt("OutLineColour", colour); }
int GetTracklineColour() { return GetNavInt("TracklineColour", kDefaultTracklineColour); }
void SetTracklineColour(int colour) { SetNavInt("TracklineColour", colour); }

// Getter and setter of a kind must pass the same type letter, "b" here and "i" for integers.
bool GetNavBool(const std::string& key, bool def) { return VarToBool(ReadAllUsersValue(key, "b", def), def); }
void SetNavBool(const std::string& key, bool value) { WriteAllUsersValue(key, "b", value); }
int GetNavInt(const std::string& key, int def) { return VarToInt(ReadAllUsersValue(key, "i", def), def); }
void SetNavInt(const std::string& key, int value) { WriteAllUsersValue(key, "i", value); }

}  // namespace uNavFunctions
