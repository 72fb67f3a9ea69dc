#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scene/Viewer.h"
#ifdef BENTHORA_PRIVATE_DISPLAY
#include "support/PrivateDisplay.h"
#endif

namespace {

// Mesa's software GL driver keeps a little one-time state that only its own globals point to.
// The display connection unloads the driver at exit, before the leak check runs; the check then
// reports that state with no module name left to suppress it by. Kept loaded, it stays reachable.
void KeepGLDriversLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &drivers);
  for (const std::string& d : drivers) dlopen(d.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef BENTHORA_PRIVATE_DISPLAY
  // Tests that bring their own window manager, or move the real pointer over their windows, run
  // on a display of their own; listing them needs none.
  const auto display = testsupport::TestProgramDisplay(argc, argv);
#endif
  QSurfaceFormat::setDefaultFormat(SceneSurfaceFormat());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  KeepGLDriversLoaded();
  return result;
}
