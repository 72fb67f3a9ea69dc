// One named shared-memory block with the mutex that guards it ("<ShareName>_SMMutex").
//
// Failures are reported by results only: nothing is raised or shown. The component takes no lock
// on its own; callers bracket their work on a mapped view with Lock and Unlock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/shm/NamedSharedMemory.h"

class TORVSharedMemory {
 public:
  TORVSharedMemory() = default;
  ~TORVSharedMemory();
  TORVSharedMemory(const TORVSharedMemory&) = delete;
  TORVSharedMemory& operator=(const TORVSharedMemory&) = delete;

  const std::string& Name() const { return name_; }
  // Naming the component names the block too.
  void SetName(const std::string& name);
  const std::string& ShareName() const { return shareName_; }
  void SetShareName(const std::string& name) { shareName_ = name; }
  std::int32_t Size() const { return size_; }
  void SetSize(std::int32_t size) { size_ = size; }
  // Milliseconds to wait for the mutex; negative waits for ever.
  std::int32_t Timeout() const { return timeout_; }
  void SetTimeout(std::int32_t ms) { timeout_ = ms; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // True when this instance created the block.
  bool Owner() const { return owner_; }
  // "MEMORY_ALREADY_OPEN" or "MEMORY_ALREADY_EXISTS" after a refused create, or the message of
  // an object that is not the suite's (see Refused), else empty.
  const std::string& LastError() const { return lastError_; }
  // True when the last create or open met an object of someone else and left it alone.
  bool Refused() const { return !block_.Refusal().empty(); }

  // Creates the block and its mutex; never takes over a block that already exists.
  bool CreateMapping(bool readOnlyPages);
  bool OpenMapping();
  // A view of Size bytes from offset 0, read-only when ReadOnly is set; nullptr on failure.
  void* MapView();
  bool UnmapView(void* view);
  // True when the mutex is now held, also when its previous holder died holding it (then
  // LastLockResult() is Abandoned and the block may be half-written).
  bool Lock();
  platform::shm::LockResult LastLockResult() const { return lastLock_; }
  bool Unlock();
  bool CloseMapping();
  void SetMutexSuffix(const std::string& suffix) { mutexSuffix_ = suffix; }
  bool IsOpen() const { return block_.IsOpen(); }

 private:
  std::string MutexName() const { return shareName_ + "_SMMutex"; }

  std::string name_;
  std::string shareName_;
  std::int32_t size_ = 0;
  std::int32_t timeout_ = -1;
  bool readOnly_ = false;
  bool owner_ = false;
  std::string mutexSuffix_ = "_SMMutex";  // kept for callers; the mutex name is fixed
  std::string lastError_;
  platform::shm::LockResult lastLock_ = platform::shm::LockResult::Error;
  platform::shm::NamedSharedMemory block_;
  std::map<void*, std::size_t> views_;
};
