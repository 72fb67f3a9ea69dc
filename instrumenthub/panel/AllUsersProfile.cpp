/*
 * Reads and writes whole numbers and flags in the all-users profile, each under a type letter.
 * Reads hand the caller's default to both the lookup and the conversion of its result.
 */
#include "instrumenthub/panel/AllUsersProfile.h"

#include "Common/settings/uORV_Functions.h"

namespace hub {

using namespace uORV_Functions;

int TAllUsersProfile::ReadInt(const std::string& key, int def) {
  return VarToInt(ReadAllUsersValue(key, "i", def, true), def);
}

bool TAllUsersProfile::ReadBool(const std::string& key, bool def) {
  return VarToBool(ReadAllUsersValue(key, "b", def, true), def);
}

void TAllUsersProfile::WriteInt(const std::string& key, int value) { WriteAllUsersValue(key, "i", value); }
void TAllUsersProfile::WriteBool(const std::string& key, bool value) { WriteAllUsersValue(key, "b", value); }

}  // namespace hub
