#pragma once
// Globe textures: 256-colour bitmaps, the picture loader for JPEG and scrambled bitmap files,
// and the row scrambler. The scrambler only hides pictures from casual viewers: it is a fixed
// keystream, no protection.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/globe/GlobeData.h"

namespace globe {

class EGlobeException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kTextureFormatMessage[] = "Globe texture must be a 256 color RGB encoded bitmap";

// An 8-bit bitmap: rows in image order (row 0 at the top), each Stride bytes (the width rounded
// up to a multiple of 4, as in a bitmap file), and a colour table of 0x00RRGGBB entries.
struct TBitmap8 {
  int Width = 0;
  int Height = 0;
  int Stride = 0;
  std::vector<uint8_t> Bits;
  std::vector<uint32_t> Palette;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  static int StrideFor(int width) { return ((width + 3) / 4) * 4; }
  void Resize(int width, int height);
  uint8_t* Row(int y) { return Bits.data() + size_t(y) * size_t(Stride); }
  const uint8_t* Row(int y) const { return Bits.data() + size_t(y) * size_t(Stride); }
};

// The generator's constants, fixed once for every picture scrambled and unscrambled.
inline constexpr uint32_t kTextureSeed = 0x5A3C96E1u;
inline constexpr uint32_t kScrambleMultiplier = 1664525u;
inline constexpr uint32_t kScrambleIncrement = 1013904223u;

// XORs every stored byte of every row (padding included) with the keystream from `seed`;
// running it twice restores the bitmap. Raises EGlobeException("Error") for fewer than two rows.
void ScrambleBitmap(TBitmap8& bitmap, uint32_t seed);

// Reads a bitmap file held in memory. Header sizes are checked before any pixel is touched
// (rows x stride within the data, no overflow). Raises EGlobeException: kTextureFormatMessage
// for anything but 8 bits per pixel, uncompressed, with a table of 256 colours; another
// message for a damaged file.
TBitmap8 ReadBitmap8(const std::vector<uint8_t>& data);
std::vector<uint8_t> WriteBitmap8(const TBitmap8& bitmap);
std::vector<uint8_t> ReadFileBytes(const std::string& path);  // raises EGlobeException
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);

// The texture store of a globe picture.
class TTextureData {
 public:
  const TBitmap8& Data() const { return data_; }
  const std::string& FileName() const { return fileName_; }
  int TransparentColourIndex = -1;
  void Clear() {
    data_ = TBitmap8();
    fileName_.clear();
  }
  // The store's own reader: a 256-colour bitmap file in memory.
  void ReadStream(const std::vector<uint8_t>& bmpFile);
  // A plain 256-colour bitmap file (the surface texture).
  void LoadFromFile(const std::string& fileName);
  // JPEG (the name holds ".jpg" in lower case) or scrambled bitmap. A missing file loads
  // nothing and keeps what the store had.
  void LoadImageFile(const std::string& fileName);

 private:
  TBitmap8 data_;
  std::string fileName_;
};

// A picture placed on the globe.
class TBitmapObject : public TGeoDataObject {
 public:
  TTextureData Texture;
  int TransparentColourIndex = -1;
  std::string DataDirectory;
  // The stored file name (the same field BMPFilename reads).
  const std::string& ORVBMPFilename() const { return bmpFileName_; }
  const std::string& BMPFilename() const { return bmpFileName_; }
  void SetORVBMPFilename(const std::string& value);

 private:
  std::string bmpFileName_;
};

}  // namespace globe
