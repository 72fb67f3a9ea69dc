#pragma once
// Reader of "HTF100" height-tile files: a raster of 16-bit heights cut into square tiles, each
// compressed row by row, with the tile index at the end of the file. Read only.
//
// Every offset, size and count read from the file is checked against the file's length and sane
// bounds before use: a damaged header or index raises; a tile record that does not fit is left
// out of the index, and a tile whose data does not decode is answered as missing, each with a
// line in Errors.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct THeightTileInfo {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int16_t min = 0;
  int16_t max = 0;
  int16_t average = 0;
  int64_t offset = 0;  // of the compressed data
  int64_t length = 0;  // compressed bytes (up to the next record's offset, or the index)
};

struct THeightTile {
  THeightTileInfo info;
  std::vector<int16_t> data;  // row-major, info.width samples a row
};

class THeightTileFile {
public:
  static constexpr int kMaxTileSize = 4096;
  static constexpr int64_t kMaxRasterSide = 1 << 24;

  // Opens and checks the file; raises std::runtime_error ("Invalid file type" for another
  // version, a clear message for a damaged header or index).
  explicit THeightTileFile(const std::string& fileName);
  // The same over a file image held in memory (tests, fuzzing).
  static std::unique_ptr<THeightTileFile> FromMemory(std::vector<uint8_t> bytes);
  ~THeightTileFile();
  THeightTileFile(const THeightTileFile&) = delete;
  THeightTileFile& operator=(const THeightTileFile&) = delete;

  int32_t SizeX() const { return SizeX_; }
  int32_t SizeY() const { return SizeY_; }
  int32_t TileSize() const { return TileSize_; }
  int16_t DefaultZ() const { return DefaultZ_; }
  const std::vector<THeightTileInfo>& Index() const { return Tiles_; }
  // Problems met: skipped index records, tiles that did not decode.
  const std::vector<std::string>& Errors() const { return Errors_; }

  // Every tile overlapping the sample rectangle (inclusive bounds), each once.
  void TilesInRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                   std::vector<THeightTileInfo>& list);
  // The tile with exactly that left and top made current, or nullptr when there is none or its
  // data is damaged. The pointer stays valid until the next GetTile.
  const THeightTile* GetTile(int32_t left, int32_t top);
  // Index of the tile with exactly that left and top, or -1.
  int FindTile(int32_t left, int32_t top) const;

private:
  THeightTileFile();
  struct TSource;
  void Open();
  bool Decode(const THeightTileInfo& info, std::vector<int16_t>& out, std::string& why);
  static unsigned Bucket(int32_t left, int32_t top);
  int QuadX(int64_t x) const;
  int QuadY(int64_t y) const;

  std::unique_ptr<TSource> Source_;
  int32_t SizeX_ = 0, SizeY_ = 0, TileSize_ = 0;
  int16_t DefaultZ_ = 0;
  int64_t IndexOffset_ = 0;
  std::vector<THeightTileInfo> Tiles_;
  std::vector<std::vector<int>> Hash_;     // 1024 buckets of tile indices
  std::vector<std::vector<int>> Quads_;    // 32 x 32 regions of tile indices
  std::vector<uint32_t> Marks_;
  uint32_t Query_ = 0;
  THeightTile Current_;
  bool HasCurrent_ = false;
  std::vector<uint8_t> Buffer_;
  std::vector<std::string> Errors_;
};
