/*
 * Keeps one yes/no flag in the all-users settings; a missing or unreadable value reads as false.
 */
#include "Common/settings/LicenceSetting.h"

#include "Common/settings/uORV_Functions.h"

namespace uORV_Functions {

bool LicenceRead() { return VarToBool(ReadAllUsersValue("LicenceRead", "b", false)); }
void SetLicenceRead(bool read) { WriteAllUsersValue("LicenceRead", "b", read); }

}  // namespace uORV_Functions
