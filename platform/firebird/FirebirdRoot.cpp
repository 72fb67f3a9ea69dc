/*
 * Prepares the folder from which the embedded engine loads its settings and modules, and reads the
 * login for a database server. InitEngine picks a folder when none is in use; UseRootFolder builds
 * it, checks its ownership and then exports FIREBIRD. The client library takes its root from that
 * variable, so this has to happen ahead of the first database call. The choice is kept in g_root
 * under g_rootMutex, and PinLoadedEngine does nothing until it is made. The server name and
 * credentials functions share none of that state.
 */
#include "platform/firebird/FirebirdRoot.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef BENTHORA_FIREBIRD_SYSTEM_ROOT
// A build may define its own folder here; SystemRootFolder tries it before the built-in places.
#define BENTHORA_FIREBIRD_SYSTEM_ROOT ""
#endif

namespace fs = std::filesystem;

namespace benthora::fb {
namespace {

// RootFolderComplete searches for the ServerMode line word for word. If the setting changes here
// and not there, a freshly built root still counts as incomplete and is built again on the next
// call.
constexpr const char* kConfText =
    "# Firebird root of the Benthora suite, written by the suite. SuperClassic lets several\n"
    "# programs open one database file with the embedded engine at the same time.\n"
    "ServerMode = SuperClassic\n";

// Guards g_root. UseRootFolder holds it through the whole build, so other threads of this process
// wait until the root is ready or has failed.
std::mutex g_rootMutex;
std::string g_root;  // the root in use, empty until chosen

// A variable that is set but empty counts as not set.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// A file that cannot be opened counts as not holding the text, so a missing firebird.conf simply
// makes a root incomplete.
bool FileHas(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str().find(text) != std::string::npos;
}

void CopyFile(const fs::path& from, const fs::path& to) {
  // A real copy (links followed): the engine resolves its intl module relative to the root.
  fs::copy_file(fs::canonical(from), to, fs::copy_options::overwrite_existing);
}

// Needs a folder without earlier contents, because creating a link fails when its name is taken;
// EnsureRootFolder passes a new temporary one. A missing source throws, except for plugins.conf,
// which is optional here and in RootFolderComplete.
void BuildRoot(const fs::path& dir, const fs::path& sys) {
  fs::create_directories(dir / "intl");
  CopyFile(sys / "intl" / "fbintl.conf", dir / "intl" / "fbintl.conf");
  CopyFile(sys / "intl" / "libfbintl.so", dir / "intl" / "libfbintl.so");
  // The link targets are canonical, hence absolute, so they still hold after the folder is renamed
  // into place.
  fs::create_directory_symlink(fs::canonical(sys / "plugins"), dir / "plugins");
  fs::create_symlink(fs::canonical(sys / "firebird.msg"), dir / "firebird.msg");
  if (fs::exists(sys / "plugins.conf")) CopyFile(sys / "plugins.conf", dir / "plugins.conf");
  {
    std::ofstream conf(dir / "firebird.conf", std::ios::trunc);
    conf << kConfText;
    // The flush brings out a write error, such as a full disk, while it can still be reported; the
    // stream's destructor would swallow it.
    if (!conf.flush()) throw std::runtime_error("cannot write " + (dir / "firebird.conf").string());
  }
  // Whatever the umask: a root that others may write is refused (RootFolderDistrust).
  const auto folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
  // That is 0755 for folders and 0644 for files. Under umask 000 a new folder would be 0777, which
  // carries the S_IWOTH bit that RootFolderDistrust refuses.
  const auto file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read;
  // The plugins folder and firebird.msg are left out on purpose: they are links, and setting
  // permissions through them would change the system's own files.
  for (const char* f : {"firebird.conf", "intl/fbintl.conf", "intl/libfbintl.so", "plugins.conf"})
    if (fs::exists(dir / f)) fs::permissions(dir / f, file);
  fs::permissions(dir / "intl", folder);
  fs::permissions(dir, folder);
}

// With HOME=/home/u and no XDG_CACHE_HOME this gives /home/u/.cache/benthora3d/firebird.
std::string UserCacheRoot() {
  std::string base = EnvOr("XDG_CACHE_HOME", "");
  if (base.empty()) base = EnvOr("HOME", "/tmp") + "/.cache";
  return base + "/benthora3d/firebird";
}

}  // namespace

std::string SystemRootFolder() {
  std::string configured = BENTHORA_FIREBIRD_SYSTEM_ROOT;
  const std::string candidates[] = {configured, "/usr/lib/x86_64-linux-gnu/firebird/3.0",
                                    "/usr/lib/aarch64-linux-gnu/firebird/3.0",
                                    "/usr/lib/firebird/3.0", "/opt/firebird"};
  // The first folder that holds the engine wins. An empty candidate is skipped because it would
  // make the path relative to the working folder.
  for (const auto& c : candidates)
    if (!c.empty() && fs::exists(fs::path(c) / "plugins" / "libEngine12.so")) return c;
  throw std::runtime_error("The Firebird 3 engine is not installed (no plugins/libEngine12.so found)");
}

// Paths that do not exist pass, since completeness is a separate question. For a process of user
// 1000, a file of user 1001 is refused for its owner, and a file of root with mode 0666 because
// everyone may write it.
std::string RootFolderDistrust(const std::string& folder) {
  const fs::path d(folder);
  for (const fs::path& p : {d, d / "firebird.conf", d / "plugins.conf", d / "intl", d / "intl" / "fbintl.conf",
                            d / "intl" / "libfbintl.so", d / "plugins", d / "plugins" / "libEngine12.so"}) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) continue;  // links followed: what the engine really loads
    const bool owner = st.st_uid == 0 || st.st_uid == geteuid();
    if (owner && (st.st_mode & S_IWOTH) == 0) continue;
    return "The Firebird root " + folder + " is refused: " + p.string() +
           (owner ? " may be written by every user"
                  : " belongs to user " + std::to_string(st.st_uid) + ", not to root or this user") +
           ". The database engine loads its code from there.";
  }
  return {};
}

// The error codes turn an unreadable folder into "incomplete" instead of an exception. Links are
// followed, so a root whose plugins link points nowhere, say after the system's engine was
// removed, is incomplete too.
bool RootFolderComplete(const std::string& folder) {
  const fs::path d(folder);
  std::error_code ec;
  return FileHas(d / "firebird.conf", "ServerMode = SuperClassic") &&
         fs::is_regular_file(d / "intl" / "fbintl.conf", ec) &&
         fs::is_regular_file(d / "intl" / "libfbintl.so", ec) &&
         fs::exists(d / "plugins" / "libEngine12.so", ec) && fs::exists(d / "firebird.msg", ec);
}

void EnsureRootFolder(const std::string& folder) {
  if (RootFolderComplete(folder)) return;
  const fs::path dir(folder);
  const fs::path sys(SystemRootFolder());
  std::error_code ec;
  // An error is ignored here because opening the lock file next fails in the same case and reports
  // it.
  fs::create_directories(dir.parent_path(), ec);
  // Programs starting together build the root one at a time; the others find it complete.
  const std::string lockName = dir.string() + ".lock";
  const int lock = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0)
    throw std::runtime_error("cannot create the Firebird root " + folder + ": " + std::strerror(errno));
  // A signal can interrupt the wait for the lock; that case is tried again.
  while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Closing the descriptor gives up the lock, on return and on an exception alike. The lock file
  // itself stays for the next program.
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  // Asked again under the lock: while this program waited, another may have finished the same
  // root.
  if (RootFolderComplete(folder)) return;

  std::random_device rd;
  // The temporary folder sits beside the final one, so the rename stays within one file system and
  // takes effect in a single step. Process number and random number keep the names of two builders
  // apart.
  const std::string suffix = ".tmp." + std::to_string(getpid()) + "." + std::to_string(rd());
  const fs::path tmp = dir.string() + suffix;
  try {
    fs::remove_all(tmp);
    BuildRoot(tmp, sys);
    if (fs::exists(dir)) {
      // An incomplete root (an older layout, an interrupted copy): move it aside first.
      const fs::path old = dir.string() + ".old" + suffix;
      // A rename cannot replace a folder that has entries, so the name must be free before the new
      // root takes it.
      fs::rename(dir, old);
      // This deletes the links, not the system folders behind them. A failure is ignored, as the
      // new root needs nothing from the old one.
      fs::remove_all(old, ec);
    }
    fs::rename(tmp, dir);
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(tmp, ec);
    throw std::runtime_error("cannot create the Firebird root " + folder + ": " + e.what());
  }
}

std::string DefaultRootFolder() {
  if (const char* env = std::getenv("BENTHORA3D_FIREBIRD_ROOT"); env && *env) return env;
  const std::string shared = "/opt/Benthora3D/firebird";
  if (RootFolderComplete(shared)) {
    if (RootFolderDistrust(shared).empty()) return shared;
    return UserCacheRoot();  // one of someone else: the user's own root instead
  }
  // Building the shared root is tried where its parent is writable, or where that parent does not
  // exist yet and /opt is writable.
  if (access("/opt/Benthora3D", W_OK) == 0 ||
      (access("/opt", W_OK) == 0 && !fs::exists("/opt/Benthora3D"))) {
    try {
      EnsureRootFolder(shared);
      return shared;
    } catch (const std::exception&) {
      // fall through to the user's own root
    }
  }
  return UserCacheRoot();
}

void UseRootFolder(const std::string& folder) {
  std::lock_guard lock(g_rootMutex);
  if (!g_root.empty()) {
    if (fs::path(g_root).lexically_normal() == fs::path(folder).lexically_normal()) return;
    throw std::runtime_error("The Firebird root is already " + g_root + "; cannot switch to " + folder);
  }
  EnsureRootFolder(folder);
  // Checked after the build, because paths that do not exist would pass. g_root is set last, so
  // after a failure another folder may still be chosen.
  if (std::string why = RootFolderDistrust(folder); !why.empty()) throw std::runtime_error(why);
  setenv("FIREBIRD", folder.c_str(), 1);
  g_root = folder;
}

void InitEngine() {
  {
    // The lock must be released before UseRootFolder, which takes the same non-recursive mutex. If
    // two threads both find g_root empty, the second returns quietly there when both chose the
    // same folder.
    std::lock_guard lock(g_rootMutex);
    if (!g_root.empty()) return;
  }
  UseRootFolder(DefaultRootFolder());
}

void PinLoadedEngine() {
  // Each module until it is held. The engine stays loaded once a first attachment has made it;
  // the intl module it loads for each character-set look-up and drops again, so it is loaded
  // here (a plain library: its loading starts nothing) to be held before it is ever dropped.
  static std::atomic<bool> engineHeld{false}, intlHeld{false};
  // A flag is set only once its module is held. The call before the first attachment normally
  // finds no engine loaded and leaves engineHeld false; the call after it succeeds.
  if (engineHeld && intlHeld) return;
  std::string root;
  {
    std::lock_guard lock(g_rootMutex);
    root = g_root;
  }
  if (root.empty()) return;
  // RTLD_NOLOAD: only marks the engine once the client library has loaded it.
  if (!engineHeld && dlopen((root + "/plugins/libEngine12.so").c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
    engineHeld = true;
  if (!intlHeld && dlopen((root + "/intl/libfbintl.so").c_str(), RTLD_NOW | RTLD_NODELETE)) intlHeld = true;
}

// "db1:/data/a.fdb" and "db1/3051:/data/a.fdb" are server names. "/data/a:b.fdb" is not, because
// its slash comes first, and neither is "dir/a:b.fdb", because "a" is no port.
bool IsServerName(std::string_view name) {
  const auto colon = name.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;  // "C:..." is a drive
  auto host = name.substr(0, colon);
  if (const auto slash = host.find('/'); slash != std::string_view::npos) {
    // "host/port": a port of digits, nothing else after the host
    const auto port = host.substr(slash + 1);
    if (slash == 0 || port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    host = host.substr(0, slash);
  }
  return host.find('\\') == std::string_view::npos;
}

// "db1:/data/a.fdb" with port 3051 becomes "db1/3051:/data/a.fdb", or "db1/3051" without the path.
// A port already in the name is kept. With withPath the name must contain a colon, otherwise
// substr throws.
std::string ServerAddress(std::string_view name, int port, bool withPath) {
  const auto colon = name.find(':');
  std::string host(name.substr(0, colon));
  if (port > 0 && host.find('/') == std::string::npos) host += "/" + std::to_string(port);
  if (!withPath) return host;
  return host + std::string(name.substr(colon));
}

std::string CredentialsFile() {
  if (const char* env = std::getenv("BENTHORA3D_DBSERVER_AUTH"); env && *env) return env;
  std::string base = EnvOr("XDG_CONFIG_HOME", "");
  if (base.empty()) base = EnvOr("HOME", "") + "/.config";
  return base + "/benthora3d/dbserver.conf";
}

ServerCredentials ReadServerCredentials(const std::string& file) {
  // O_NOFOLLOW refuses a link as the last part of the path. The later checks use this open
  // descriptor, so they apply to the very file that is read, even if the name is given to another
  // file meanwhile.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("The database server's credentials file " + file +
                             " cannot be read: " + std::strerror(errno));
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0;
  std::string text;
  if (ok && S_ISREG(st.st_mode)) {
    // Reading stops once 64 KiB have been gathered, so a huge file cannot fill the memory.
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, n);
  }
  close(fd);
  if (!ok || !S_ISREG(st.st_mode))
    throw std::runtime_error("The database server's credentials file " + file + " is not a file");
  // The mask 077 covers the rights of group and others: 0600 passes, while 0640 leaves 040 and is
  // refused. Nothing of the text is used before this check.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error("The database server's credentials file " + file +
                             " must belong to this user and be readable by nobody else (chmod 600)");
  ServerCredentials c;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Split at the first "=", so a password may contain more of them: "Password = a=b" gives
    // "a=b". Lines without "=" are skipped, and a repeated key takes its last value.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string t) {
      const auto b = t.find_first_not_of(" \t");
      const auto e = t.find_last_not_of(" \t");
      return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    std::string key = trim(line.substr(0, eq));
    std::string value = trim(line.substr(eq + 1));
    for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "user") c.user = value;
    else if (key == "password") c.password = value;
    else if (key == "port") {
      char* end = nullptr;
      const long p = std::strtol(value.c_str(), &end, 10);
      // The test of end refuses trailing characters, as in "3050x"; a number too large for long
      // comes back as its limit and fails the range.
      if (value.empty() || *end != '\0' || p < 1 || p > 65535)
        throw std::runtime_error("The database server's credentials file " + file +
                                 " gives no valid Port (1 to 65535)");
      c.port = static_cast<int>(p);
    }
  }
  // User is the one required key; a missing password stays empty and a missing port stays 0.
  if (c.user.empty())
    throw std::runtime_error("The database server's credentials file " + file + " names no User");
  return c;
}

}  // namespace benthora::fb
