// The help pages the install step ships: every program's contents page is there, every link of
// every page leads to an installed page, and the page paths never depend on the current folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/components/HelpPages.h"
#include "support/HelpPages.h"
#include "support/Installation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(HelpPages, TheInstallShipsEveryProgramsContentsAndTheirLinksLeadToInstalledPages) {
  testsupport::TempDir prefix;
  ASSERT_TRUE(testsupport::InstallComponent(prefix.path().string()));
  const std::string help = prefix.file("help");
  for (const char* program : {"", "benthora", "benthoranav", "vaultkeeper", "gridwright", "quaymaster"}) {
    const std::string page = helppages::PagePath(prefix.path().string(), program);
    EXPECT_TRUE(fs::is_regular_file(page)) << page;
  }
  EXPECT_EQ(testsupport::BadHelpLinks(help), std::vector<std::string>{});

  // The checker itself: a dead link, a web link and a script are each reported.
  testsupport::TempDir other;
  testsupport::writeText(other.file("index.html"),
                         "<a href=\"index.html#top\">ok</a><a href=\"gone.html\">x</a>"
                         "<a href=\"https://example.org/\">y</a><script>z</script>");
  EXPECT_EQ(testsupport::BadHelpLinks(other.path().string()).size(), 3u);
}

TEST(HelpPages, PagePathsAreAbsoluteBelowTheInstallFolder) {
  struct Case {
    const char *install, *program, *page, *path;
  } cases[] = {
      {"/opt/B", "gridwright", "index.html", "/opt/B/help/gridwright/index.html"},
      {"/opt/B/", "benthora", "12.html", "/opt/B/help/benthora/12.html"},
      {"/opt/B", "", "index.html", "/opt/B/help/index.html"},
      {"", "quaymaster", "index.html", "/opt/Benthora3D/help/quaymaster/index.html"},
      {"relative", "vaultkeeper", "index.html", "/opt/Benthora3D/help/vaultkeeper/index.html"},
  };
  for (const Case& c : cases) EXPECT_EQ(helppages::PagePath(c.install, c.program, c.page), c.path) << c.install;
  // A missing page is not handed to the desktop; the user reads why.
  EXPECT_EQ(helppages::Open("/nonexistent/help/index.html"),
            "The help pages are not installed: /nonexistent/help/index.html");
}
