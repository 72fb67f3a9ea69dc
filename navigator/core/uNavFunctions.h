#pragma once
// The navigator's settings, kept in the all-users profile; a missing key reads as its default,
// which is written back.
#include <string>

namespace uNavFunctions {

inline constexpr int kDefaultOutlineColour = 12582869;  // red 213, green 255, blue 191
inline constexpr int kDefaultTracklineColour = 0;

int GetOutlineColour();
void SetOutlineColour(int colour);
int GetTracklineColour();
void SetTracklineColour(int colour);
bool GetNavBool(const std::string& key, bool def);
void SetNavBool(const std::string& key, bool value);
int GetNavInt(const std::string& key, int def);
void SetNavInt(const std::string& key, int value);

}  // namespace uNavFunctions
