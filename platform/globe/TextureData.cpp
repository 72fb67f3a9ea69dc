/*
 * Reads and writes 8-bit palette bitmaps in memory and on disk, and loads them or JPEG images as
 * globe textures. Both kinds of image are brought to one TBitmap8, written out as a bitmap stream
 * and read back through ReadStream, so a texture's pixels come in by a single checked path. Bad
 * input is reported by EGlobeException, while WriteFileBytes returns false.
 */
#include "platform/globe/TextureData.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/Files.h"

namespace globe {
namespace {

// These four helpers use little-endian order whatever the machine, and check no bounds: the caller
// must have made sure the bytes exist.
uint32_t rd32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t rd16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }
void wr32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
}
void wr16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  d[at] = uint8_t(v);
  d[at + 1] = uint8_t(v >> 8);
}

constexpr int kMaxSide = 32768;

}  // namespace

void TBitmap8::Resize(int width, int height) {
  Width = width;
  Height = height;
  Stride = StrideFor(width);
  Bits.assign(size_t(Stride) * size_t(height), 0);
  Palette.assign(256, 0);
}

// XORs each byte with the top byte of a running generator, so a second run with the same seed
// restores the bitmap. The state carries on from row to row and covers the padding bytes too; a
// change of stride or row order would therefore alter the result.
void ScrambleBitmap(TBitmap8& bitmap, uint32_t seed) {
  if (bitmap.Height < 2 || bitmap.Stride <= 0 ||
      bitmap.Bits.size() < size_t(bitmap.Stride) * size_t(bitmap.Height))
    throw EGlobeException("Error");
  uint32_t state = seed;
  for (int y = 0; y < bitmap.Height; ++y) {
    uint8_t* row = bitmap.Row(y);
    for (int i = 0; i < bitmap.Stride; ++i) {
      state = state * kScrambleMultiplier + kScrambleIncrement;
      row[i] ^= uint8_t(state >> 24);
    }
  }
}

TBitmap8 ReadBitmap8(const std::vector<uint8_t>& d) {
  if (d.size() < 14 + 40 || d[0] != 'B' || d[1] != 'M') throw EGlobeException("Not a bitmap file");
  const uint32_t offBits = rd32(d, 10);
  const uint32_t infoSize = rd32(d, 14);
  // Widened to 64 bits so that a huge header size cannot wrap round and pass the test.
  if (infoSize < 40 || uint64_t(14) + infoSize > d.size()) throw EGlobeException("Damaged bitmap header");
  const int32_t width = int32_t(rd32(d, 18));
  const int32_t height = int32_t(rd32(d, 22));
  const uint16_t planes = rd16(d, 26), bpp = rd16(d, 28);
  const uint32_t compression = rd32(d, 30), clrUsed = rd32(d, 46);
  // A colour count of 0 means the full table for this depth, so 0 and 256 are the same here.
  if (planes != 1 || bpp != 8 || compression != 0 || (clrUsed != 0 && clrUsed != 256))
    throw EGlobeException(kTextureFormatMessage);
  // The lower bound on height also rules out the one negative value that cannot be negated below.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    throw EGlobeException("Damaged bitmap header");
  const bool topDown = height < 0;
  const int rows = topDown ? -height : height;
  const uint64_t tableAt = 14 + uint64_t(infoSize);
  // All 256 colours must fit in the file, and the pixels may not begin inside the table.
  if (tableAt + 256 * 4 > d.size() || uint64_t(offBits) < tableAt + 256 * 4)
    throw EGlobeException(kTextureFormatMessage);
  TBitmap8 b;
  b.Resize(width, rows);
  const uint64_t need = uint64_t(b.Stride) * uint64_t(rows);
  if (uint64_t(offBits) > d.size() || d.size() - offBits < need) throw EGlobeException("Damaged bitmap: pixel rows missing");
  for (int i = 0; i < 256; ++i) {
    const size_t at = size_t(tableAt) + size_t(i) * 4;
    // The file stores blue, green, red; bytes 16, 32, 48 become 0x302010.
    b.Palette[i] = uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 1]) << 8 | d[at];
  }
  for (int y = 0; y < rows; ++y) {
    // A positive height means the bottom row comes first: with 4 rows, row 0 is read from file row
    // 3.
    const int fileRow = topDown ? y : rows - 1 - y;
    std::memcpy(b.Row(y), d.data() + offBits + size_t(fileRow) * b.Stride, size_t(b.Stride));
  }
  return b;
}

std::vector<uint8_t> WriteBitmap8(const TBitmap8& b) {
  const size_t pixels = size_t(b.Stride) * size_t(b.Height);
  // 1078 bytes: file header, info header and a full colour table. Fields not set below,
  // compression among them, stay zero from the fill.
  const size_t off = 14 + 40 + 256 * 4;
  std::vector<uint8_t> d(off + pixels, 0);
  d[0] = 'B';
  d[1] = 'M';
  wr32(d, 2, uint32_t(d.size()));
  wr32(d, 10, uint32_t(off));
  wr32(d, 14, 40);
  wr32(d, 18, uint32_t(b.Width));
  wr32(d, 22, uint32_t(b.Height));
  wr16(d, 26, 1);
  wr16(d, 28, 8);
  wr32(d, 34, uint32_t(pixels));
  wr32(d, 46, 256);
  for (int i = 0; i < 256; ++i) {
    // A short palette is filled up with black, as the header promises 256 colours.
    const uint32_t c = size_t(i) < b.Palette.size() ? b.Palette[i] : 0;
    d[54 + i * 4] = uint8_t(c);
    d[54 + i * 4 + 1] = uint8_t(c >> 8);
    d[54 + i * 4 + 2] = uint8_t(c >> 16);
  }
  for (int y = 0; y < b.Height; ++y)
    std::memcpy(d.data() + off + size_t(b.Height - 1 - y) * b.Stride, b.Row(y), size_t(b.Stride));
  return d;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw EGlobeException("Cannot open " + path);
  f.seekg(0, std::ios::end);
  const auto size = f.tellg();
  // A failed tellg gives -1, caught here before it could become a huge allocation. Files over 512
  // MiB are refused.
  if (size < 0 || size > (std::streamoff(512) << 20)) throw EGlobeException("Cannot read " + path);
  std::vector<uint8_t> d(static_cast<size_t>(size));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(d.data()), size);
  if (!f) throw EGlobeException("Cannot read " + path);
  return d;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  // The data goes to a temporary file beside the target and is then renamed over it, so readers do
  // not meet a half-written file. The process number keeps two programs from sharing one temporary
  // name. The inner block closes the stream before the rename.
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  platform::giveFolderMode(tmp);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

void TTextureData::ReadStream(const std::vector<uint8_t>& bmpFile) {
  // Emptied first, so a file that ReadBitmap8 rejects leaves no old picture behind.
  data_ = TBitmap8();
  data_ = ReadBitmap8(bmpFile);
}

void TTextureData::LoadFromFile(const std::string& fileName) {
  Clear();
  ReadStream(ReadFileBytes(fileName));
  // Set last: if reading throws, the name is not recorded.
  fileName_ = fileName;
}

void TTextureData::LoadImageFile(const std::string& fileName) {
  struct stat st {};
  // An empty name, a missing file or a directory returns quietly and keeps the present texture;
  // only a file that exists but cannot be read throws.
  if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  Clear();
  TBitmap8 bitmap;
  if (fileName.find(".jpg") != std::string::npos) {
    QImage img;
    if (!img.load(QString::fromStdString(fileName), "JPG")) throw EGlobeException("Cannot read JPEG image " + fileName);
    const QImage q = img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (q.isNull()) throw EGlobeException("Cannot read JPEG image " + fileName);
    bitmap.Resize(q.width(), q.height());
    const auto table = q.colorTable();
    // The mask drops Qt's alpha byte, leaving the same colour layout that ReadBitmap8 produces.
    // Entries beyond Qt's table stay black from Resize.
    for (int i = 0; i < 256 && i < table.size(); ++i) bitmap.Palette[i] = table[i] & 0xFFFFFFu;
    // Only the width is copied because Qt's row padding may differ from the stride here; the
    // padding stays zero.
    for (int y = 0; y < q.height(); ++y) std::memcpy(bitmap.Row(y), q.constScanLine(y), size_t(q.width()));
  } else {
    bitmap = ReadBitmap8(ReadFileBytes(fileName));
    // Bitmap files hold scrambled pixels, and this pass with the fixed seed restores them. JPEG
    // images skip it.
    ScrambleBitmap(bitmap, kTextureSeed);
  }
  const std::vector<uint8_t> stream = WriteBitmap8(bitmap);
  fileName_.clear();
  ReadStream(stream);
  fileName_ = fileName;
}

void TBitmapObject::SetORVBMPFilename(const std::string& value) {
  const std::string resolved = ResolveDataFile(value, DataDirectory);
  bmpFileName_ = resolved;
  if (!resolved.empty()) {
    Texture.LoadImageFile(resolved);
    // Set after loading, since the load replaces the texture's contents.
    Texture.TransparentColourIndex = TransparentColourIndex;
    if (Title.empty()) Title = value;
    Redraw();
  }
  // The name is kept as given, not as resolved, so a relative name stays relative to the data
  // directory.
  bmpFileName_ = value;
}

}  // namespace globe
