/*
 * Keeps square tiles of height samples in a table searched by position, size and type. GetData
 * finds or creates a tile and has StartPreparingData fill it, the user counts itself in with
 * RegisterUse, and Release puts a tile without users into the pool of unused ones. CleanUp then
 * frees dirty tiles and trims that pool. The table and the pool share one recursive mutex.
 */
#include "platform/heightdata/HeightData.h"

#include <algorithm>
#include <cmath>

THeightData::THeightData(THeightDataSource* owner, int left, int top, int size, THeightDataType type)
    : owner_(owner), left_(left), top_(top), size_(std::max(size, 1)), type_(type) {
  allocate();
}

THeightData::~THeightData() {
  if (OnDestroy) {
    // Runs from a local with the member already cleared, so the callback may reassign OnDestroy
    // without destroying itself.
    auto f = std::move(OnDestroy);
    OnDestroy = nullptr;
    f(this);
  }
}

// Only the vectors of the current type are filled, with zeros; the rest end empty. The row
// pointers point into the sample vector, so they must be rebuilt whenever it is assigned anew.
void THeightData::allocate() {
  const std::size_t n = std::size_t(size_) * std::size_t(size_);
  small_.clear();
  bytes_.clear();
  singles_.clear();
  smallRows_.clear();
  byteRows_.clear();
  singleRows_.clear();
  switch (type_) {
    case THeightDataType::hdtSmallInt:
      small_.assign(n, 0);
      for (int y = 0; y < size_; ++y) smallRows_.push_back(small_.data() + std::size_t(y) * size_);
      break;
    case THeightDataType::hdtByte:
      bytes_.assign(n, 0);
      for (int y = 0; y < size_; ++y) byteRows_.push_back(bytes_.data() + std::size_t(y) * size_);
      break;
    case THeightDataType::hdtSingle:
      singles_.assign(n, 0.f);
      for (int y = 0; y < size_; ++y) singleRows_.push_back(singles_.data() + std::size_t(y) * size_);
      break;
  }
}

float THeightData::Height(int x, int y) const {
  const std::size_t i = std::size_t(y) * size_ + x;
  switch (type_) {
    case THeightDataType::hdtSmallInt: return small_[i];
    // Byte 130 gives (130 - 128) * 128 = 256, and SetDataType turns 256 back into 2 + 128 = 130.
    case THeightDataType::hdtByte: return float((int(bytes_[i]) - 128) * 128);
    case THeightDataType::hdtSingle: return singles_[i];
  }
  return 0.f;
}

void THeightData::SetDataType(THeightDataType t) {
  if (t == type_) return;
  const std::size_t n = std::size_t(size_) * size_;
  // The heights are read out first, because allocate clears the old samples and Height depends on
  // the old type_.
  std::vector<float> v(n);
  for (int y = 0; y < size_; ++y)
    for (int x = 0; x < size_; ++x) v[std::size_t(y) * size_ + x] = Height(x, y);
  type_ = t;
  allocate();
  for (std::size_t i = 0; i < n; ++i) {
    switch (t) {
      case THeightDataType::hdtSmallInt:
        small_[i] = int16_t(std::clamp(std::nearbyint(v[i]), -32768.f, 32767.f));
        break;
      case THeightDataType::hdtByte:
        // Rounding down keeps the steps even below zero: -1 becomes -1 + 128 = 127, and 200
        // becomes 1 + 128 = 129.
        bytes_[i] = uint8_t(std::clamp(int(std::floor(v[i] / 128.f)) + 128, 0, 255));
        break;
      case THeightDataType::hdtSingle: singles_[i] = v[i]; break;
    }
  }
}

float THeightData::InterpolatedHeight(float x, float y) const {
  if (size_ < 2) return Height(0, 0);
  x = std::clamp(x, 0.f, float(size_ - 1));
  y = std::clamp(y, 0.f, float(size_ - 1));
  int i = int(x), j = int(y);
  // On the far edge the cell steps back so that i + 1 exists: with 33 samples and x = 32, i is 31
  // and fx is 1.
  if (i > size_ - 2) i = size_ - 2;
  if (j > size_ - 2) j = size_ - 2;
  const float fx = x - i, fy = y - j;
  // Past the diagonal the height is built from the opposite corner. With corners 0, 10 (right), 20
  // (below) and 40 (opposite), fx = 0.75 and fy = 0.5 give 0.5 * -30 + 0.25 * -20 + 40 = 20.
  if (fx + fy > 1.f) {
    const float h = Height(i + 1, j + 1);
    return (1 - fy) * (Height(i + 1, j) - h) + (1 - fx) * (Height(i, j + 1) - h) + h;
  }
  const float h = Height(i, j);
  return (Height(i, j + 1) - h) * fy + (Height(i + 1, j) - h) * fx + h;
}

std::size_t THeightData::MemorySize() const {
  return small_.size() * sizeof(int16_t) + bytes_.size() + singles_.size() * sizeof(float) + sizeof(*this);
}

std::size_t THeightDataSource::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t h = std::size_t(uint32_t(k.left)) * 73856093u;
  h ^= std::size_t(uint32_t(k.top)) * 19349663u;
  h ^= std::size_t(uint32_t(k.size)) * 83492791u;
  return h ^ std::size_t(k.type);
}

THeightDataSource::THeightDataSource() = default;

THeightDataSource::~THeightDataSource() {
  // The list is moved out so that a callback may call RemoveFreeNotification without changing the
  // vector being walked. The tiles still exist at this point.
  auto notes = std::move(freeNotes_);
  for (auto& [id, f] : notes)
    if (f) f(this);
  Clear();
}

int THeightDataSource::AddFreeNotification(std::function<void(THeightDataSource*)> f) {
  std::lock_guard lock(mutex_);
  freeNotes_.emplace_back(nextNote_, std::move(f));
  return nextNote_++;
}

void THeightDataSource::RemoveFreeNotification(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(freeNotes_, [id](const auto& p) { return p.first == id; });
}

THeightData* THeightDataSource::GetData(int left, int top, int size, THeightDataType type) {
  THeightData* tile = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Several tiles can share a key: a dirty one stays beside its clean replacement until CleanUp.
    auto [b, e] = tiles_.equal_range(Key{left, top, size, type});
    for (auto it = b; it != e; ++it)
      if (!it->second->Dirty) {
        tile = it->second.get();
        break;
      }
    if (!tile) {
      auto t = std::make_unique<THeightData>(this, left, top, size, type);
      tile = t.get();
      tiles_.emplace(Key{left, top, size, type}, std::move(t));
    } else if (tile->useCounter_ == 0) {
      // A reused tile leaves the pool, so trimming can't take it; counting the use is left to the
      // caller.
      std::erase(unused_, tile);
    }
  }
  if (tile->DataState == THeightDataState::hdsQueued) {
    tile->DataState = THeightDataState::hdsPreparing;
    StartPreparingData(tile);
    // An override that leaves the state at preparing counts as finished; one without data has to
    // set hdsNone.
    if (tile->DataState == THeightDataState::hdsPreparing) tile->DataState = THeightDataState::hdsReady;
  }
  return tile;
}

void THeightDataSource::Release(THeightData* tile) {
  if (!tile) return;
  std::lock_guard lock(mutex_);
  if (tile->useCounter_ > 0 && --tile->useCounter_ == 0) unused_.push_back(tile);
}

void THeightDataSource::StartPreparingData(THeightData* tile) {
  if (tile->DataState != THeightDataState::hdsNone) tile->DataState = THeightDataState::hdsReady;
}

void THeightDataSource::MarkDirty(const TAreaRect& a) {
  std::lock_guard lock(mutex_);
  for (auto& [k, t] : tiles_) {
    // Both bounds are inclusive: a tile at 0 with 33 samples ends at 32, so an area starting at 32
    // still touches it.
    const int r = k.left + k.size - 1, b = k.top + k.size - 1;
    if (k.left <= a.Right && r >= a.Left && k.top <= a.Bottom && b >= a.Top) t->Dirty = true;
  }
}

void THeightDataSource::MarkDirtyAll() {
  std::lock_guard lock(mutex_);
  for (auto& [k, t] : tiles_) t->Dirty = true;
}

void THeightDataSource::destroyTile(THeightData* tile) {
  // OnDestroy may call back into the source (Release), so the tile leaves the table first.
  std::unique_ptr<THeightData> owned;
  for (auto it = tiles_.begin(); it != tiles_.end(); ++it)
    if (it->second.get() == tile) {
      owned = std::move(it->second);
      tiles_.erase(it);
      break;
    }
  std::erase(unused_, tile);
  owned.reset();
}

void THeightDataSource::CleanUp() {
  std::lock_guard lock(mutex_);
  // Collected first, because destroyTile erases from tiles_ and would break the loop over it.
  std::vector<THeightData*> dirty;
  for (auto& [k, t] : tiles_)
    if (t->Dirty) dirty.push_back(t.get());
  for (auto* t : dirty) destroyTile(t);
  std::size_t pool = 0;
  for (auto* t : unused_) pool += t->MemorySize();
  while (!unused_.empty() && pool > MaxPoolSize) {
    THeightData* t = unused_.front();
    pool -= t->MemorySize();
    destroyTile(t);
  }
}

void THeightDataSource::Clear() {
  std::lock_guard lock(mutex_);
  while (!tiles_.empty()) destroyTile(tiles_.begin()->second.get());
  unused_.clear();
}

std::size_t THeightDataSource::TileCount() const {
  std::lock_guard lock(mutex_);
  return tiles_.size();
}

float THeightDataSource::InterpolatedHeight(float x, float y, int tileSize) {
  // Neighbouring tiles share their border samples, hence a step of size - 1. With 33 samples, x =
  // 40 falls in the tile at 32 (local 8), and x = -1 in the tile at -32 (local 31).
  const int step = std::max(tileSize - 1, 1);
  const int left = int(std::floor(x / step)) * step, top = int(std::floor(y / step)) * step;
  THeightData* t = GetData(left, top, tileSize, THeightDataType::hdtSmallInt);
  t->RegisterUse();
  const float h = t->DataState == THeightDataState::hdsNone ? 0.f : t->InterpolatedHeight(x - left, y - top);
  Release(t);
  return h;
}
