#include "Common/components/FindFile.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Absolute(const std::string& folder) {
  std::error_code ec;
  fs::path p = fs::absolute(folder.empty() ? fs::current_path(ec) : fs::path(folder), ec);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Windows patterns: "*.*" matches every name, and "name.*" also matches "name" alone.
bool Matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  if (pattern.size() > 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    return ::fnmatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  return false;
}

unsigned AttributesOf(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return ffDirectory;
  if (!S_ISREG(st.st_mode)) return ffSystem;
  return ::access(path.c_str(), W_OK) == 0 ? 0u : unsigned(ffReadonly);
}

}  // namespace

void TFindFile::SetFilename(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    throw TFindFileError(name + "\n\rInvalid filename specified");
  filename_ = name;
}

void TFindFile::SetLocation(const std::string& folder) {
  if (folder.empty()) {
    location_.clear();
    return;
  }
  const std::string full = Absolute(folder);
  std::error_code ec;
  if (!fs::is_directory(full, ec)) throw TFindFileError(full + "\n\rdirectory does not exists");
  location_ = full;
}

void TFindFile::Execute() {
  std::string pattern = filename_;
  if (pattern.empty()) pattern = "*.*";
  else if (pattern.find('.') == std::string::npos) pattern += ".*";
  SearchFolder(Absolute(location_), pattern);
}

void TFindFile::SearchFolder(const std::string& folder, const std::string& pattern) {
  if (OnNewFolder) {
    bool ignore = false;
    OnNewFolder(*this, folder, ignore);
    if (ignore) return;
  }
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  std::vector<std::string> subfolders;
  for (const auto& n : names) {
    const std::string path = prefix + n;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;
    const unsigned attr = AttributesOf(path, st);
    struct stat lst{};
    if (S_ISDIR(st.st_mode) && ::lstat(path.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode))
      subfolders.push_back(path);  // links to folders are not entered: no loops
    if (!Matches(pattern, n)) continue;
    const bool admitted = (attr == 0 && (attributes_ & ffNormal)) || (attr & attributes_);
    if (!admitted || !OnFound) continue;
    TSearchRec rec;
    rec.Name = n;
    rec.Size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    rec.Time = st.st_mtime;
    rec.Attr = attr;
    OnFound(*this, folder, rec);
  }
  if (subfolders_)
    for (const auto& s : subfolders) SearchFolder(s, pattern);
}
