#include "platform/shm/NamedSharedMemory.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform::shm {

namespace {

constexpr mode_t kMode = 0660;
constexpr std::uint32_t kMutexMagic = 0x4D534D42;  // "BMSM"
constexpr std::size_t kMaxName = 200;               // leaves room below NAME_MAX for suffixes

struct MutexObject {
  std::uint32_t magic;
  std::uint32_t reserved;
  pthread_mutex_t mutex;
};

gid_t SuiteGroupId(bool& exists) {
  static const auto id = [] {
    std::vector<char> buf(16384);
    group g {}, *found = nullptr;
    const bool ok = getgrnam_r(kSuiteGroup, &g, buf.data(), buf.size(), &found) == 0 && found;
    return std::make_pair(ok, ok ? found->gr_gid : gid_t{0});
  }();
  exists = id.first;
  return id.second;
}

int ShmOpen(const std::string& name, int flags) {
  int fd;
  do {
    fd = shm_open(name.c_str(), flags | O_CLOEXEC, kMode);
  } while (fd < 0 && errno == EINTR);
  // shm_open honours the umask; the suite's objects are group-shared on purpose, with the
  // suite's group where there is one, so that its other users' programs trust them.
  if (fd >= 0 && (flags & O_CREAT)) {
    fchmod(fd, kMode);
    bool groupExists = false;
    const gid_t suite = SuiteGroupId(groupExists);
    if (groupExists && fchown(fd, static_cast<uid_t>(-1), suite) != 0) {
      // not a member: the object keeps this user's group, and this user's name vouches for it
    }
  }
  return fd;
}

// Only an object made here is given the suite's mode; one that was there is checked as it is.
int OpenObject(const std::string& name, int flags) {
  if (!(flags & O_CREAT) || (flags & O_EXCL)) return ShmOpen(name, flags);
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ShmOpen(name, flags | O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = ShmOpen(name, flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  errno = EAGAIN;  // made and removed by others all the while
  return -1;
}

// Empty when the object may be used: it belongs to this user, to root or to the suite's group,
// and nobody outside may write it. Otherwise the reason, for the refusal message.
std::string Distrust(const struct stat& st, const std::string& obj) {
  bool groupExists = false;
  const gid_t suite = SuiteGroupId(groupExists);
  const bool owner = st.st_uid == geteuid() || st.st_uid == 0 || (groupExists && st.st_gid == suite);
  if (owner && (st.st_mode & S_IWOTH) == 0) return {};
  return "The shared memory object \"" + obj + "\" is refused: " +
         (owner ? std::string("every user may write it")
                : "it belongs to user " + std::to_string(st.st_uid) + ", not to this user, root or the group \"" +
                      kSuiteGroup + "\"") +
         ". Another program may be posing as the suite; remove the object (as its owner or root) and start again.";
}

std::string Distrust(int fd, const std::string& obj) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "The shared memory object \"" + obj + "\" cannot be checked";
  return Distrust(st, obj);
}

// For an object this process could not open or replace: who holds the name. POSIX shared
// memory objects are files of /dev/shm on this system.
std::string DistrustByName(const std::string& obj) {
  struct stat st {};
  if (stat(("/dev/shm" + obj).c_str(), &st) != 0) return {};
  return Distrust(st, obj);
}

int Flock(int fd, int op) {
  int rc;
  do {
    rc = flock(fd, op);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

bool SameFile(int fd, const std::string& name) {
  int other = OpenObject(name, O_RDWR);
  if (other < 0) return false;
  struct stat a {}, b {};
  bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
              a.st_ino == b.st_ino;
  close(other);
  return same;
}

// Takes the per-block guard. The last closer removes the guard object while holding it, so a
// waiter that then gets the lock on the removed object starts over on the current one. A guard
// of someone else is refused before it is waited on: it could be held for ever.
int AcquireGuard(const std::string& guardObj, std::string& refusal) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = OpenObject(guardObj, O_RDWR | O_CREAT);
    if (fd < 0) {
      if (errno == EACCES) refusal = DistrustByName(guardObj);
      return -1;
    }
    if (refusal = Distrust(fd, guardObj); !refusal.empty()) {
      close(fd);
      return -1;
    }
    if (Flock(fd, LOCK_EX) != 0) {
      close(fd);
      return -1;
    }
    if (SameFile(fd, guardObj)) return fd;
    close(fd);
  }
  return -1;
}

void ReleaseGuard(int fd) {
  if (fd >= 0) close(fd);  // closing drops the flock
}

// Under the guard: drops this hold on `refFd`; when nobody else holds the block, removes it
// with its mutex and companions. Closes `refFd`.
void DropHold(int refFd, const std::string& blockObj, const std::string& mutexObj,
              const std::string& refObj, const std::string& guardObj) {
  Flock(refFd, LOCK_UN);
  if (Flock(refFd, LOCK_EX | LOCK_NB) == 0) {
    shm_unlink(blockObj.c_str());
    shm_unlink(mutexObj.c_str());
    shm_unlink(refObj.c_str());
    shm_unlink(guardObj.c_str());
  }
  close(refFd);
}

bool InitMutex(MutexObject* mo) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&mo->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (ok) mo->magic = kMutexMagic;
  return ok;
}

void* MapMutex(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < sizeof(MutexObject))
    return nullptr;
  void* p = mmap(nullptr, sizeof(MutexObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool ValidNamespaceChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

std::string ObjectName(std::string_view blockName) {
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (blockName.substr(0, prefix.size()) == prefix) {
      blockName.remove_prefix(prefix.size());
      break;
    }
  }
  if (blockName.empty()) return {};
  std::string name = "/";
  if (const char* ns = std::getenv("BENTHORA3D_SHM_NAMESPACE"); ns && *ns) {
    for (const char* c = ns; *c; ++c)
      if (!ValidNamespaceChar(*c)) return {};
    name += ns;
    name += '.';
  }
  for (char c : blockName) {
    if (c == '\0') return {};
    name += (c == '\\' || c == '/') ? '_' : c;
  }
  if (name.size() > kMaxName) return {};
  return name;
}

NamedSharedMemory::~NamedSharedMemory() { Close(); }

CreateResult NamedSharedMemory::Create(std::string_view blockName, std::string_view mutexName,
                                       std::size_t size, bool readOnlyPages) {
  if (IsOpen() || size == 0) return CreateResult::Failed;
  refusal_.clear();
  std::string blockObj = ObjectName(blockName), mutexObj = ObjectName(mutexName);
  if (blockObj.empty() || mutexObj.empty()) return CreateResult::Failed;
  CreateResult result = CreateResult::Failed;
  if (Attach(blockObj, mutexObj, true, size)) {
    readOnlyPages_ = readOnlyPages;
    result = CreateResult::Created;
  } else if (errno == EEXIST && refusal_.empty()) {
    result = CreateResult::AlreadyExists;
  }
  return result;
}

bool NamedSharedMemory::Open(std::string_view blockName, std::string_view mutexName) {
  if (IsOpen()) return true;
  if (blockName != probeName_) {
    probeName_ = blockName;
    probeObj_ = ObjectName(blockName);
  }
  const std::string& blockObj = probeObj_;
  refusal_.clear();
  if (blockObj.empty()) return false;
  // Cheap check first: programs poll for a block that is not there yet, often every frame.
  int probe = OpenObject(blockObj, O_RDWR);
  if (probe < 0) {
    if (errno == EACCES) refusal_ = DistrustByName(blockObj);
    return false;
  }
  close(probe);
  std::string mutexObj = ObjectName(mutexName);
  if (mutexObj.empty()) return false;
  readOnlyPages_ = false;
  return Attach(blockObj, mutexObj, false, 0);
}

// Leaves errno at EEXIST when a create met a block that someone holds.
bool NamedSharedMemory::Attach(const std::string& blockObj, const std::string& mutexObj,
                               bool create, std::size_t size) {
  const std::string refObj = blockObj + ".ref";
  const std::string guardObj = blockObj + ".lock";
  int guard = AcquireGuard(guardObj, refusal_);
  if (guard < 0) return false;
  int ref = OpenObject(refObj, O_RDWR | O_CREAT);
  if (ref >= 0)
    refusal_ = Distrust(ref, refObj);
  else if (errno == EACCES)
    refusal_ = DistrustByName(refObj);
  if (ref < 0 || !refusal_.empty()) {
    if (ref >= 0) close(ref);
    ReleaseGuard(guard);
    errno = EACCES;
    return false;
  }
  // Exclusive means nobody holds the block: whatever is left of it belongs to programs that died.
  const bool alone = Flock(ref, LOCK_EX | LOCK_NB) == 0;
  if (alone) {
    shm_unlink(blockObj.c_str());
    shm_unlink(mutexObj.c_str());
  }
  if (alone && !create) {
    DropHold(ref, blockObj, mutexObj, refObj, guardObj);
    ReleaseGuard(guard);
    errno = ENOENT;
    return false;
  }
  Flock(ref, LOCK_SH);  // no conflicting lock can be pending while we hold the guard

  int fd = -1, mfd = -1;
  void* mview = nullptr;
  int err = 0;
  if (create) {
    fd = OpenObject(blockObj, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) {
      err = errno;
      // Nobody holds the block, yet a block of that name is left that we could not remove.
      if (alone && err == EEXIST) refusal_ = DistrustByName(blockObj);
    } else if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      err = errno;
    } else {
      mfd = OpenObject(mutexObj, O_RDWR | O_CREAT | O_EXCL);
      if (mfd < 0 && errno == EEXIST) {
        shm_unlink(mutexObj.c_str());
        mfd = OpenObject(mutexObj, O_RDWR | O_CREAT | O_EXCL);
      }
      if (mfd < 0) refusal_ = DistrustByName(mutexObj);
      if (mfd < 0 || ftruncate(mfd, sizeof(MutexObject)) != 0 || !(mview = MapMutex(mfd)) ||
          !InitMutex(static_cast<MutexObject*>(mview)))
        err = EIO;
    }
    if (err != 0 && fd >= 0) {
      // Remove what this failed create made, so the name is free again.
      shm_unlink(blockObj.c_str());
      shm_unlink(mutexObj.c_str());
    }
  } else {
    fd = OpenObject(blockObj, O_RDWR);
    if (fd < 0) {
      err = errno;
      if (err == EACCES) refusal_ = DistrustByName(blockObj);
    } else if (refusal_ = Distrust(fd, blockObj); !refusal_.empty()) {
      err = EACCES;
    } else {
      mfd = OpenObject(mutexObj, O_RDWR);
      if (mfd < 0)
        refusal_ = errno == EACCES ? DistrustByName(mutexObj) : std::string();
      else
        refusal_ = Distrust(mfd, mutexObj);
      if (!refusal_.empty())
        err = EACCES;
      else if (mfd < 0 || !(mview = MapMutex(mfd)) ||
               static_cast<MutexObject*>(mview)->magic != kMutexMagic)
        err = EIO;
    }
  }
  if (mfd >= 0) close(mfd);  // the mapping stays valid without the descriptor

  if (err != 0) {
    if (mview) munmap(mview, sizeof(MutexObject));
    if (fd >= 0) close(fd);
    DropHold(ref, blockObj, mutexObj, refObj, guardObj);
    ReleaseGuard(guard);
    errno = err;
    return false;
  }
  blockObj_ = blockObj;
  mutexObj_ = mutexObj;
  refObj_ = refObj;
  guardObj_ = guardObj;
  blockFd_ = fd;
  refFd_ = ref;
  mutexView_ = mview;
  ReleaseGuard(guard);
  return true;
}

void NamedSharedMemory::Close() {
  if (!IsOpen()) return;
  std::string refusal;
  int guard = AcquireGuard(guardObj_, refusal);
  ReleaseAll();
  if (guard >= 0) {
    DropHold(refFd_, blockObj_, mutexObj_, refObj_, guardObj_);
    ReleaseGuard(guard);
  } else {
    close(refFd_);  // without the guard we cannot tell who is last; leave the objects
  }
  refFd_ = -1;
}

void NamedSharedMemory::ReleaseAll() {
  if (mutexView_) munmap(mutexView_, sizeof(MutexObject));
  mutexView_ = nullptr;
  if (blockFd_ >= 0) close(blockFd_);
  blockFd_ = -1;
}

void* NamedSharedMemory::Map(std::size_t size, bool readOnly) {
  if (!IsOpen() || size == 0) return nullptr;
  struct stat st {};
  // A view past the end of the object would fault on first touch; refuse it here instead.
  if (fstat(blockFd_, &st) != 0 || static_cast<std::size_t>(st.st_size) < size) return nullptr;
  int prot = (readOnly || readOnlyPages_) ? PROT_READ : PROT_READ | PROT_WRITE;
  void* p = mmap(nullptr, size, prot, MAP_SHARED, blockFd_, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool NamedSharedMemory::Unmap(void* view, std::size_t size) {
  return view && size > 0 && munmap(view, size) == 0;
}

LockResult NamedSharedMemory::Lock(int timeoutMs) {
  if (!mutexView_) return LockResult::Error;
  pthread_mutex_t* m = &static_cast<MutexObject*>(mutexView_)->mutex;
  int rc;
  if (timeoutMs < 0) {
    rc = pthread_mutex_lock(m);
  } else {
    timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
  }
  switch (rc) {
    case 0:
      return LockResult::Acquired;
    case EOWNERDEAD:
      // The holder died inside its critical section. Make the mutex usable again and let the
      // caller know the contents may be half-written.
      pthread_mutex_consistent(m);
      return LockResult::Abandoned;
    case ETIMEDOUT:
      return LockResult::TimedOut;
    default:
      return LockResult::Error;
  }
}

bool NamedSharedMemory::Unlock() {
  if (!mutexView_) return false;
  return pthread_mutex_unlock(&static_cast<MutexObject*>(mutexView_)->mutex) == 0;
}

}  // namespace platform::shm
