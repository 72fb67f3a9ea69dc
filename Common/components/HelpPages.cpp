#include "Common/components/HelpPages.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "Common/settings/uORV_Functions.h"

namespace helppages {

std::string PagePath(const std::string& installPath, const std::string& program, const std::string& page) {
  std::string install = installPath;
  if (install.empty() || install.front() != '/') install = uORV_Functions::kDefaultInstallPath;
  while (install.size() > 1 && install.back() == '/') install.pop_back();
  return install + "/help/" + (program.empty() ? "" : program + "/") + page;
}

std::string NotInstalledText(const std::string& path) { return "The help pages are not installed: " + path; }

std::string Open(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (!QFileInfo(file).isFile()) return NotInstalledText(path);
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    return "No browser could open the help page: " + path;
  return {};
}

}  // namespace helppages
