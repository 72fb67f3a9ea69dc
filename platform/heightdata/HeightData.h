#pragma once
// Height-data tiles and their source: the part of the scene layer that hands square blocks of
// heights to the terrain renderer. No GL here, so a height source can be built and tested
// without a display.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

enum class THeightDataType { hdtByte, hdtSmallInt, hdtSingle };
enum class THeightDataState { hdsQueued, hdsPreparing, hdsReady, hdsNone };
enum class TTexCoordsMode { tcmWorld, tcmLocal };

class THeightDataSource;

// Something a tile carries for its user and frees with itself (the terrain's patch).
class THeightDataAttachment {
public:
  virtual ~THeightDataAttachment() = default;
};

// One square tile of Size x Size heights whose top-left sample is (XLeft, YTop).
class THeightData {
public:
  THeightData(THeightDataSource* owner, int left, int top, int size, THeightDataType type);
  virtual ~THeightData();
  THeightData(const THeightData&) = delete;
  THeightData& operator=(const THeightData&) = delete;

  THeightDataSource* Owner() const { return owner_; }
  int XLeft() const { return left_; }
  int YTop() const { return top_; }
  int Size() const { return size_; }

  THeightDataType DataType() const { return type_; }
  // Switching the type converts the samples: bytes map 0..255 onto -32768..32640 in steps of
  // 128 and back; singles are rounded (halves to even) and clamped to 16 bits.
  void SetDataType(THeightDataType t);

  THeightDataState DataState = THeightDataState::hdsQueued;

  // Rows of samples of the current type (nullptr for the other types).
  int16_t** SmallIntRaster() { return type_ == THeightDataType::hdtSmallInt ? smallRows_.data() : nullptr; }
  uint8_t** ByteRaster() { return type_ == THeightDataType::hdtByte ? byteRows_.data() : nullptr; }
  float** SingleRaster() { return type_ == THeightDataType::hdtSingle ? singleRows_.data() : nullptr; }

  // Sample at (x, y) inside the tile, whatever the type, as a float in 16-bit units.
  float Height(int x, int y) const;
  // Height at a fractional position inside the tile (two triangles per cell; x + y = 1 of a
  // cell belongs to the lower one). Positions outside are clamped to the tile.
  float InterpolatedHeight(float x, float y) const;

  TTexCoordsMode TextureCoordinatesMode = TTexCoordsMode::tcmWorld;
  float TextureCoordinatesOffset[2] = {0.f, 0.f};
  float TextureCoordinatesScale[2] = {1.f, 1.f};
  std::string MaterialName;

  bool Used = false;   // a user's per-frame mark
  bool Dirty = false;  // freed at the next CleanUp
  int UseCounter() const { return useCounter_; }
  void RegisterUse() { ++useCounter_; }

  // The attached object lives and dies with the tile.
  THeightDataAttachment* ObjectTag() const { return objectTag_.get(); }
  void SetObjectTag(std::unique_ptr<THeightDataAttachment> o) { objectTag_ = std::move(o); }
  void FreeObjectTag() { objectTag_.reset(); }

  // Called once, just before the tile goes away.
  std::function<void(THeightData*)> OnDestroy;

  std::size_t MemorySize() const;

private:
  friend class THeightDataSource;
  void allocate();
  THeightDataSource* owner_;
  int left_, top_, size_;
  THeightDataType type_;
  int useCounter_ = 0;
  std::vector<int16_t> small_;
  std::vector<uint8_t> bytes_;
  std::vector<float> singles_;
  std::vector<int16_t*> smallRows_;
  std::vector<uint8_t*> byteRows_;
  std::vector<float*> singleRows_;
  std::unique_ptr<THeightDataAttachment> objectTag_;
};

struct TAreaRect {
  int Left, Top, Right, Bottom;  // inclusive sample bounds, Top <= Bottom
};

// Hands out tiles, keeps released ones in a pool for reuse, frees dirty ones at CleanUp.
class THeightDataSource {
public:
  THeightDataSource();
  virtual ~THeightDataSource();
  THeightDataSource(const THeightDataSource&) = delete;
  THeightDataSource& operator=(const THeightDataSource&) = delete;

  // The tile for the square; an existing clean tile of the same square and type is reused.
  // Returns when the tile is ready or has no data. The caller counts its use (RegisterUse) and
  // gives it back with Release.
  THeightData* GetData(int left, int top, int size, THeightDataType type);
  // Drops one use; a tile with no user stays in the pool until CleanUp trims it.
  void Release(THeightData* tile);

  // Marks every tile that overlaps the area (or all) dirty; CleanUp frees them.
  void MarkDirty(const TAreaRect& area);
  void MarkDirty(int left, int top, int right, int bottom) { MarkDirty(TAreaRect{left, top, right, bottom}); }
  void MarkDirtyAll();

  // Frees dirty tiles (their OnDestroy runs first) and trims unused tiles down to MaxPoolSize
  // bytes, the longest unused first.
  void CleanUp();
  // Frees every tile.
  void Clear();

  std::size_t TileCount() const;
  std::size_t MaxPoolSize = 0;  // bytes of unused tiles kept; 0 = keep none

  // Fills the tile and sets its state. The base marks a tile that still waits ready.
  virtual void StartPreparingData(THeightData* tile);
  // Height at a fractional sample position, from the tile of tileSize samples that holds it.
  virtual float InterpolatedHeight(float x, float y, int tileSize);

  // Free notifications: called when the source is being destroyed.
  int AddFreeNotification(std::function<void(THeightDataSource*)> f);
  void RemoveFreeNotification(int id);

private:
  struct Key {
    int left, top, size;
    THeightDataType type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  void destroyTile(THeightData* tile);
  mutable std::recursive_mutex mutex_;
  std::unordered_multimap<Key, std::unique_ptr<THeightData>, KeyHash> tiles_;
  std::vector<THeightData*> unused_;  // released tiles, oldest first
  std::vector<std::pair<int, std::function<void(THeightDataSource*)>>> freeNotes_;
  int nextNote_ = 1;
};
