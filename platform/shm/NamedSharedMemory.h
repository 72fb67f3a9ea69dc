// Named shared memory with a guarding mutex, on POSIX shared-memory objects.
//
// A block is one shm object; its mutex is a robust, process-shared, recursive pthread mutex in
// an object of its own. A block lives while any process holds it open: every holder keeps a
// shared flock on a companion ".ref" object, and the last one to close removes the block, so a
// creator after that gets a zeroed block. Creation, opening and closing are serialised per block
// by an exclusive flock on a companion ".lock" object. Objects are created with mode 0660.
//
// An object is used only when it belongs to this user, to root or to the suite's group, and
// nobody else may write it: a local user who made it first could otherwise stop the live data
// or read and rewrite the vessel's position. A refused object makes Create and Open fail with a
// message in Refusal().
//
// Block names are Windows-style kernel object names: a leading "Global\" or "Local\" is dropped
// and any other "\" or "/" becomes "_". When the environment variable BENTHORA3D_SHM_NAMESPACE is
// set, every object name is prefixed with it, so that test runs (and their child processes) keep
// to their own objects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::shm {

// The users' group of an installed suite: besides root and the user, objects of this group are
// trusted, and objects made here are given it where the system has it.
inline constexpr const char* kSuiteGroup = "benthora";

// The shm object name ("/...") for a block or mutex name; empty when the name is unusable.
std::string ObjectName(std::string_view blockName);

enum class LockResult {
  Acquired,   // the mutex is now held
  Abandoned,  // held too, but its previous holder died holding it: the block may be half-written
  TimedOut,
  Error       // no mutex, or the system refused
};

enum class CreateResult { Created, AlreadyExists, Failed };

class NamedSharedMemory {
 public:
  NamedSharedMemory() = default;
  ~NamedSharedMemory();
  NamedSharedMemory(const NamedSharedMemory&) = delete;
  NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;

  // Creates the block (zero-filled, `size` bytes) and its mutex. An existing block that some
  // process still holds is never taken over. `readOnlyPages`: views are read-only for everyone
  // who maps through this handle.
  CreateResult Create(std::string_view blockName, std::string_view mutexName, std::size_t size,
                      bool readOnlyPages);
  // Opens an existing block and its mutex; false when there is none.
  bool Open(std::string_view blockName, std::string_view mutexName);
  // Drops this process's hold; the last holder removes the block and its mutex.
  void Close();
  bool IsOpen() const { return blockFd_ >= 0; }
  // Why the last Create or Open refused an object; empty when it refused none.
  const std::string& Refusal() const { return refusal_; }

  // Maps `size` bytes from offset 0; nullptr when closed, when the block is smaller than `size`
  // or when the system refuses. Views stay valid after Close until unmapped.
  void* Map(std::size_t size, bool readOnly);
  static bool Unmap(void* view, std::size_t size);

  // Negative `timeoutMs` waits for ever. The mutex is recursive, as a Windows mutex is.
  LockResult Lock(int timeoutMs);
  bool Unlock();

 private:
  bool Attach(const std::string& blockObj, const std::string& mutexObj, bool create,
              std::size_t size);
  void ReleaseAll();

  std::string blockObj_, mutexObj_, refObj_, guardObj_;
  std::string refusal_;
  std::string probeName_, probeObj_;  // the last name polled for, and its object
  int blockFd_ = -1;
  int refFd_ = -1;
  void* mutexView_ = nullptr;
  bool readOnlyPages_ = false;
};

}  // namespace platform::shm
