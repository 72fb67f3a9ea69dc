/*
 * Checks that reading a navigator setting that is not there yet writes its default to
 * AllUsers.profile, and that a key is found again whatever the case of its letters, in a folder
 * made for the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "navigator/core/uNavFunctions.h"

namespace fs = std::filesystem;
using namespace uNavFunctions;

class NavSettingsTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("nav_settings_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    uORV_Classes::ConfigRecord.DataPath = dir.string();
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string profileText() {
    std::ifstream f(dir / "AllUsers.profile");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(NavSettingsTest, DefaultsWrittenBackAndOneOutlineKey) {
  // These reads must come before the profile text is taken, as they are what puts the keys into
  // it.
  EXPECT_EQ(GetOutlineColour(), 12582869);
  EXPECT_EQ(GetTracklineColour(), 0);
  EXPECT_TRUE(GetNavBool("OutLineActive", true));
  EXPECT_EQ(GetNavInt("Projection", 0), 0);
  const std::string text = profileText();
  for (const char* key : {"OutLineColour=12582869", "TracklineColour=0", "OutLineActive=", "Projection=0"})
    EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
  // Written as OutlineActive, read back as OutLineActive: one key.
  SetNavBool("OutlineActive", false);
  // The default passed is true, so false can only be the stored value, found under the other
  // spelling.
  EXPECT_FALSE(GetNavBool("OutLineActive", true));
  SetTracklineColour(255);
  EXPECT_EQ(GetTracklineColour(), 255);
  SetNavInt("Projection", 2);
  EXPECT_EQ(GetNavInt("projection", 0), 2);
}
