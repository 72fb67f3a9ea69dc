#pragma once
// Whether the disclaimer was accepted for good: the all-users key LicenceRead, read by the
// plotter's start and written by the disclaimer's "Do not show this again at startup".
namespace uORV_Functions {

bool LicenceRead();
void SetLicenceRead(bool read);

}  // namespace uORV_Functions
