#pragma once
// The files an installation ships (palettes, textures, models, help pages), put into a test's
// scratch folder by the install step itself, so that a test never writes what the install
// should have put there.
#include <cstdlib>
#include <string>

namespace testsupport {

// Runs the build's install step for one component ("data": the shipped files; "maps": the files
// made at install from public data) into `prefix`; false when it failed.
inline bool InstallComponent(const std::string& prefix, const std::string& component = "data") {
  const std::string command = std::string("'") + BENTHORA_CMAKE_COMMAND + "' --install '" + BENTHORA_BUILD_DIR +
                              "' --prefix '" + prefix + "' --component " + component + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace testsupport
