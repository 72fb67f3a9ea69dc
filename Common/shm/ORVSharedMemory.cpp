/*
 * Manages one named shared memory block, the mutex that goes with it and the views mapped from it.
 * The name and a positive size must be set before CreateMapping; MapView then gives access to the
 * memory, with Lock and Unlock around its use. Failed calls return false or null, and some leave a
 * reason in lastError_.
 */
#include "Common/shm/ORVSharedMemory.h"

using platform::shm::CreateResult;
using platform::shm::LockResult;

TORVSharedMemory::~TORVSharedMemory() { CloseMapping(); }

void TORVSharedMemory::SetName(const std::string& name) {
  name_ = name;
  shareName_ = name;
}

bool TORVSharedMemory::CreateMapping(bool readOnlyPages) {
  if (block_.IsOpen()) {
    lastError_ = "MEMORY_ALREADY_OPEN";
    return false;
  }
  // Also keeps a negative size from becoming a huge one in the cast below.
  if (size_ <= 0) return false;
  switch (block_.Create(shareName_, MutexName(), static_cast<std::size_t>(size_), readOnlyPages)) {
    case CreateResult::Created:
      owner_ = true;
      return true;
    case CreateResult::AlreadyExists:
      lastError_ = "MEMORY_ALREADY_EXISTS";
      CloseMapping();
      return false;
    case CreateResult::Failed:
      if (block_.Refusal().size()) lastError_ = block_.Refusal();
      break;
  }
  CloseMapping();
  return false;
}

bool TORVSharedMemory::OpenMapping() {
  if (block_.IsOpen()) return true;
  if (block_.Open(shareName_, MutexName())) return true;
  if (block_.Refusal().size()) lastError_ = block_.Refusal();
  return false;
}

void* TORVSharedMemory::MapView() {
  if (!block_.IsOpen() || size_ <= 0) return nullptr;
  void* view = block_.Map(static_cast<std::size_t>(size_), readOnly_);
  if (!view) {
    // A caller that maps while holding the lock must not keep it after a failure.
    Unlock();
    return nullptr;
  }
  // Unmapping needs the length the view was mapped with, so it is kept per view.
  views_[view] = static_cast<std::size_t>(size_);
  return view;
}

bool TORVSharedMemory::UnmapView(void* view) {
  if (!block_.IsOpen()) return false;
  auto it = views_.find(view);
  if (it == views_.end()) return false;  // not ours: its length is unknown
  platform::shm::NamedSharedMemory::Unmap(view, it->second);
  views_.erase(it);
  return true;
}

bool TORVSharedMemory::Lock() {
  if (!block_.IsOpen()) {
    lastLock_ = LockResult::Error;
    return false;
  }
  lastLock_ = block_.Lock(timeout_);
  // Abandoned means the last holder ended without unlocking: the lock is now held here and must be
  // released as usual, but the data may be half written.
  return lastLock_ == LockResult::Acquired || lastLock_ == LockResult::Abandoned;
}

bool TORVSharedMemory::Unlock() { return block_.IsOpen() && block_.Unlock(); }

bool TORVSharedMemory::CloseMapping() {
  block_.Close();
  owner_ = false;
  return true;
}
