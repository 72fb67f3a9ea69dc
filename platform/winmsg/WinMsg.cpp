/*
 * Passes small fixed-size messages between programs of one user and tells whether a program is
 * running, using Unix datagram sockets and flock. A window is a pair of files in the runtime
 * folder: a socket that receives messages, and an info file holding class and caption, which its
 * owner keeps locked. Finders list the info files, test the locks and derive the socket path that
 * PostMessage sends to. Program presence uses lock files too, one per user and one shared by the
 * machine. The kernel drops a lock when its holder dies, so liveness never rests on a file merely
 * existing.
 */
#include "platform/winmsg/WinMsg.h"

#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/services/Services.h"

namespace winmsg {
namespace {

std::string ErrText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Folds byte by byte. The unsigned char parameter matters, because tolower is undefined for
// negative char values.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void EnsurePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw WinMsgError(ErrText("Cannot create runtime folder " + path));
  struct stat st{};
  // lstat rather than stat: a symbolic link planted under this name is seen as a link and fails
  // the folder test below, instead of being followed.
  if (::lstat(path.c_str(), &st) != 0) throw WinMsgError(ErrText("Cannot read runtime folder " + path));
  if (!S_ISDIR(st.st_mode)) throw WinMsgError("Runtime folder " + path + " is not a folder");
  if (st.st_uid != ::getuid()) throw WinMsgError("Runtime folder " + path + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    throw WinMsgError(ErrText("Cannot make runtime folder private " + path));
}

// The name becomes part of a file name, so slashes are refused, and the leading-dot rule also
// shuts out "." and "..".
bool ValidProgramName(const std::string& n) {
  if (n.empty() || n.size() > 64 || n[0] == '.') return false;
  return std::all_of(n.begin(), n.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The >= keeps one byte for the terminating zero: with a 108-byte sun_path, the longest path
  // accepted has 107 characters.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

// A window entry is alive while its owner holds the exclusive lock on its info file.
bool EntryAlive(int fd) {
  // The shared lock is only a probe. Getting it proves that nobody holds the exclusive one, so it
  // is dropped at once; EWOULDBLOCK is the one failure that counts as alive.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

std::string MachinePresencePath(const std::string& programName) {
  return platform::services::runFolder() + "/" + programName + ".present";
}

// The run folder is the group's to write: only a plain file is taken, never followed or waited on.
int OpenMachinePresence(const std::string& path, int create) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then rejects. The
  // create argument is O_CREAT for an announcing program and 0 for one that only asks.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | create, 0644);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The shared lock that tells every user the program runs; -1 without the installation's run
// folder (the program runs on, seen by its own user only). Everyone may read the file; nobody
// writes it.
int AnnounceOnMachine(const std::string& programName) {
  const std::string path = MachinePresencePath(programName);
  const int fd = OpenMachinePresence(path, O_CREAT);
  if (fd < 0) return -1;
  struct stat st{};
  // The umask may have narrowed the mode given to open, which would hide the file from other
  // users. Only the owner can change it, so others leave it alone.
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0644) ::fchmod(fd, 0644);
  // This may block briefly while IsProgramRunningForAnyUser holds its exclusive probe. Several
  // users can share the lock, and it lasts as long as the returned descriptor stays open.
  if (::flock(fd, LOCK_SH) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::atomic<unsigned> g_windowSeq{0};

// Guards HandleTable. Entries are only ever appended, so an id once given out keeps its meaning
// for the life of the process.
std::mutex g_handleMutex;
std::vector<std::string>& HandleTable() {
  static std::vector<std::string> table;
  return table;
}

}  // namespace

std::string RuntimeFolder() {
  if (const char* own = std::getenv("BENTHORA3D_RUNTIME_DIR"); own && *own) {
    EnsurePrivateFolder(own);
    return own;
  }
  // Every program of the user must land in the same folder, whether started from the desktop
  // session or not: the session's runtime folder, else the user's /run/user folder when it
  // exists, else one in /tmp.
  std::string base;
  const std::string userRun = "/run/user/" + std::to_string(::getuid());
  struct stat st{};
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    base = std::string(xdg) + "/benthora3d";
  } else if (::stat(userRun.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
    base = userRun + "/benthora3d";
  } else {
    base = "/tmp/benthora3d-" + std::to_string(::getuid());
  }
  EnsurePrivateFolder(base);
  return base;
}

// An empty class or caption matches anything, but both empty finds nothing. Comparison ignores
// case, and the first live match wins.
WindowHandle FindWindow(const std::string& className, const std::string& caption) {
  if (className.empty() && caption.empty()) return {};
  std::string folder;
  try {
    folder = RuntimeFolder();
  } catch (const WinMsgError&) {
    return {};
  }
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {};
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind("w-", 0) == 0 && EndsWith(n, ".win")) names.push_back(n);
  }
  ::closedir(d);
  // readdir gives no fixed order, so sorting makes the choice among several matches repeatable.
  // The order is textual, not by age: w-100-0.win comes before w-99-0.win.
  std::sort(names.begin(), names.end());
  const std::string wantClass = Lower(className), wantCaption = Lower(caption);
  for (const auto& n : names) {
    const std::string info = folder + "/" + n;
    int fd = ::open(info.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (!EntryAlive(fd)) {
      // Left behind by a program that died: clear it away.
      ::close(fd);
      ::unlink(info.c_str());
      ::unlink((info.substr(0, info.size() - 4) + ".sock").c_str());
      continue;
    }
    char buf[2048];
    ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) continue;
    std::string text(buf, static_cast<size_t>(got));
    auto nl = text.find('\n');
    if (nl == std::string::npos) continue;
    std::string cls = text.substr(0, nl);
    std::string cap = text.substr(nl + 1);
    if (!cap.empty() && cap.back() == '\n') cap.pop_back();
    if (!wantClass.empty() && Lower(cls) != wantClass) continue;
    if (!wantCaption.empty() && Lower(cap) != wantCaption) continue;
    // The handle is the socket path: w-100-0.win loses its four-character ending and becomes
    // w-100-0.sock.
    return {info.substr(0, info.size() - 4) + ".sock"};
  }
  return {};
}

bool IsWindow(const WindowHandle& h) {
  if (!h) return false;
  // Reverses the naming used by FindWindow: the five characters of ".sock" give way to ".win",
  // whose lock tells whether the owner lives.
  std::string info = h.socketPath.substr(0, h.socketPath.size() - 5) + ".win";
  int fd = ::open(info.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool alive = EntryAlive(fd);
  ::close(fd);
  return alive;
}

// True means the datagram was queued, not that it was handled. A full queue or a vanished receiver
// gives false at once, since MSG_DONTWAIT rules out waiting.
bool PostMessage(const WindowHandle& h, uint32_t msg, int32_t wParam, int32_t lParam) {
  sockaddr_un addr;
  if (!h || !FillAddress(h.socketPath, addr)) return false;
  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  unsigned char rec[kMessageSize];
  std::memcpy(rec, &msg, 4);
  std::memcpy(rec + 4, &wParam, 4);
  std::memcpy(rec + 8, &lParam, 4);
  ssize_t sent = ::sendto(s, rec, sizeof rec, MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(s);
  return sent == static_cast<ssize_t>(sizeof rec);
}

TWindowRegistration::TWindowRegistration(const std::string& className, const std::string& caption) {
  // A newline separates class from caption in the info file, so one inside either would shift the
  // fields FindWindow reads.
  if (className.find('\n') != std::string::npos || caption.find('\n') != std::string::npos)
    throw WinMsgError("Window class and caption must be one line");
  const std::string folder = RuntimeFolder();
  // Process id plus counter keeps stems apart among live windows, such as w-1234-0 and w-1234-1. A
  // reused process id can still meet leftovers, hence the unlink before bind.
  const std::string stem =
      folder + "/w-" + std::to_string(::getpid()) + "-" + std::to_string(g_windowSeq++);
  sockPath_ = stem + ".sock";
  infoPath_ = stem + ".win";
  sockaddr_un addr;
  if (!FillAddress(sockPath_, addr)) throw WinMsgError("Runtime folder path too long: " + folder);

  sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (sock_ < 0) throw WinMsgError(ErrText("Cannot create window socket"));
  ::unlink(sockPath_.c_str());
  if (::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The text is built before close and unlink, which could overwrite errno. Cleanup is by hand
    // because a throwing constructor never runs its destructor.
    std::string e = ErrText("Cannot bind window socket " + sockPath_);
    ::close(sock_);
    throw WinMsgError(e);
  }
  ::chmod(sockPath_.c_str(), 0600);
  int on = 1;
  ::setsockopt(sock_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);

  // The info file is locked before it becomes visible under its name, so a finder never takes
  // a live entry for a stale one.
  const std::string tmp = stem + ".tmp";
  // The lock belongs to the open file, not to its name, so it survives the rename. The socket is
  // already bound by then, so whoever finds the entry can post to it.
  lockFd_ = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX) != 0) {
    std::string e = ErrText("Cannot create window entry " + tmp);
    if (lockFd_ >= 0) ::close(lockFd_);
    ::close(sock_);
    ::unlink(sockPath_.c_str());
    throw WinMsgError(e);
  }
  const std::string text = className + "\n" + caption + "\n";
  bool ok = ::write(lockFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::rename(tmp.c_str(), infoPath_.c_str()) == 0;
  if (!ok) {
    std::string e = ErrText("Cannot publish window entry " + infoPath_);
    ::unlink(tmp.c_str());
    ::close(lockFd_);
    ::close(sock_);
    ::unlink(sockPath_.c_str());
    throw WinMsgError(e);
  }
}

// The names go first, while the lock is still held, so a finder does not meet this entry unlocked
// during an orderly shutdown.
TWindowRegistration::~TWindowRegistration() {
  ::unlink(infoPath_.c_str());
  ::unlink(sockPath_.c_str());
  if (lockFd_ >= 0) ::close(lockFd_);
  if (sock_ >= 0) ::close(sock_);
}

// Returns the next acceptable message, or nullopt when the queue is empty or reading fails.
// Rejected datagrams are skipped within the loop, so they never look like an empty queue to the
// caller.
std::optional<Message> TWindowRegistration::Receive() {
  for (;;) {
    // The four spare bytes expose overlong datagrams: one byte too many yields kMessageSize + 1
    // and fails the length test, where an exact buffer would cut it to a seemingly right length.
    unsigned char rec[kMessageSize + 4];
    iovec iov{rec, sizeof rec};
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(ucred))];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctrl;
    mh.msg_controllen = sizeof ctrl;
    ssize_t got = ::recvmsg(sock_, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bool sameUser = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        // The credentials come with each datagram because the constructor set SO_PASSCRED; without
        // them sameUser stays false and the message is dropped.
        sameUser = cred.uid == ::getuid();
      }
    }
    if (!sameUser || got != static_cast<ssize_t>(kMessageSize) || (mh.msg_flags & MSG_TRUNC))
      continue;  // not ours to obey
    Message m;
    std::memcpy(&m.msg, rec, 4);
    std::memcpy(&m.wParam, rec + 4, 4);
    std::memcpy(&m.lParam, rec + 8, 4);
    return m;
  }
}

// Returns nullptr when the lock is already held, even by this same process, since each open takes
// its own flock. Failing to announce on the machine does not prevent success. O_CLOEXEC keeps
// launched programs from inheriting the descriptor and prolonging the lock.
std::unique_ptr<TProgramPresence> TProgramPresence::TryAcquire(const std::string& programName) {
  if (!ValidProgramName(programName)) throw WinMsgError("Invalid program name: " + programName);
  const std::string path = RuntimeFolder() + "/" + programName + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw WinMsgError(ErrText("Cannot open presence lock " + path));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TProgramPresence>(new TProgramPresence(fd, AnnounceOnMachine(programName)));
}

TProgramPresence::~TProgramPresence() {
  if (machineFd_ >= 0) ::close(machineFd_);
  ::close(fd_);
}

// The probe must be exclusive here, unlike in EntryAlive, because holders have shared locks that a
// shared probe would pass.
bool IsProgramRunningForAnyUser(const std::string& programName) {
  if (!ValidProgramName(programName)) return false;
  const int fd = OpenMachinePresence(MachinePresencePath(programName), 0);
  if (fd < 0) return false;
  // A holder's shared lock keeps this exclusive one out; a program starting meanwhile waits the
  // moment it is held.
  const bool running = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return running;
}

bool IsProgramRunning(const std::string& programName) {
  if (!ValidProgramName(programName)) return false;
  std::string folder;
  try {
    folder = RuntimeFolder();
  } catch (const WinMsgError&) {
    return false;
  }
  int fd = ::open((folder + "/" + programName + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool running = EntryAlive(fd);
  ::close(fd);
  return running;
}

// Ids are the table position plus one, leaving 0 for no window. The first path gets 1, and asking
// again for it returns 1. They mean nothing in another process.
uintptr_t HandleToId(const WindowHandle& h) {
  if (!h) return 0;
  std::lock_guard lock(g_handleMutex);
  auto& table = HandleTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == h.socketPath) return i + 1;
  table.push_back(h.socketPath);
  return table.size();
}

WindowHandle IdToHandle(uintptr_t id) {
  std::lock_guard lock(g_handleMutex);
  auto& table = HandleTable();
  if (id == 0 || id > table.size()) return {};
  return {table[id - 1]};
}

}  // namespace winmsg
