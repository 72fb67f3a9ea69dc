/*
 * Checks the scrambling of 8-bit bitmaps, the reading of their files, and the two classes that
 * load pictures from disk. The tests build a small known bitmap, scramble it, write it out and
 * expect the loaders to give back the plain bytes. Refusals arrive as EGlobeException, while a
 * missing file is passed over quietly and leaves the earlier picture in place.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <unistd.h>

#include "platform/globe/TextureData.h"

using namespace globe;
namespace fs = std::filesystem;

namespace {
TBitmap8 pattern(int w, int h, int salt = 0) {
  TBitmap8 b;
  b.Resize(w, h);
  // Runs over the whole buffer, so the padding bytes at the row ends get known values too.
  for (size_t i = 0; i < b.Bits.size(); ++i) b.Bits[i] = uint8_t(i * 7 + salt);
  for (int i = 0; i < 256; ++i) b.Palette[i] = uint32_t(i * 0x010101);
  return b;
}

// Removes the folder on any way out of a test, including an early return from a failed ASSERT. The
// name depends only on the process, so two of these alive at once would share a folder and the
// first to go would empty it for both.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("globe_tex_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const std::string& n) const { return (path / n).string(); }
};
}  // namespace

TEST(ScrambleBitmap, TwiceRestoresPaddingIncluded) {
  TBitmap8 b = pattern(3, 5);  // rows of 4 bytes: one padding byte each
  ASSERT_EQ(b.Stride, 4);
  const auto original = b.Bits;
  ScrambleBitmap(b, kTextureSeed);
  int paddingChanged = 0;
  for (int y = 0; y < b.Height; ++y) paddingChanged += b.Row(y)[3] != original[size_t(y) * 4 + 3];
  // Not all 5 rows are required, since a scrambled byte may happen to equal its old value.
  EXPECT_GE(paddingChanged, 3);  // the fourth byte of the rows is scrambled too
  EXPECT_NE(b.Bits, original);
  ScrambleBitmap(b, kTextureSeed);
  EXPECT_EQ(b.Bits, original);
}

TEST(ScrambleBitmap, SameKeystreamForEveryFileAndOneRowRefused) {
  TBitmap8 a = pattern(8, 3, 1), c = pattern(8, 3, 9);
  const auto a0 = a.Bits, c0 = c.Bits;
  ScrambleBitmap(a, 77);
  ScrambleBitmap(c, 77);
  // XOR with the old bytes leaves just what the scrambling applied. It is the same for both
  // bitmaps, so it depends on the seed and not on the contents.
  for (size_t i = 0; i < a.Bits.size(); ++i) EXPECT_EQ(uint8_t(a.Bits[i] ^ a0[i]), uint8_t(c.Bits[i] ^ c0[i]));
  TBitmap8 one = pattern(8, 1);
  const auto before = one.Bits;
  try {
    ScrambleBitmap(one, 77);
    FAIL();
  } catch (const EGlobeException& e) {
    EXPECT_STREQ(e.what(), "Error");
  }
  // The refusal must come before any byte is changed.
  EXPECT_EQ(one.Bits, before);
}

TEST(Bitmap8File, HeaderChecks) {
  const TBitmap8 b = pattern(5, 4);
  auto file = WriteBitmap8(b);
  const TBitmap8 back = ReadBitmap8(file);
  EXPECT_EQ(back.Bits, b.Bits);
  EXPECT_EQ(back.Palette, b.Palette);
  // A null message accepts any text, as long as the exception is an EGlobeException.
  auto expectRefused = [](std::vector<uint8_t> d, const char* message) {
    try {
      ReadBitmap8(d);
      ADD_FAILURE() << message;
    } catch (const EGlobeException& e) {
      if (message) EXPECT_STREQ(e.what(), message);
    }
  };
  // Works on a copy of the good file and writes the value low byte first, so 24 in 2 bytes becomes
  // 0x18, 0x00.
  auto patched = [&](size_t at, uint32_t v, int bytes) {
    auto d = file;
    for (int i = 0; i < bytes; ++i) d[at + i] = uint8_t(v >> (8 * i));
    return d;
  };
  expectRefused(patched(28, 24, 2), kTextureFormatMessage);  // 24 bits per pixel
  expectRefused(patched(30, 1, 4), kTextureFormatMessage);   // RLE
  expectRefused(patched(46, 16, 4), kTextureFormatMessage);  // 16 colours
  expectRefused(patched(18, 0x7FFFFFFF, 4), nullptr);       // width far beyond the file
  expectRefused(patched(22, 0x80000000u, 4), nullptr);      // height INT_MIN
  expectRefused(patched(10, 0xFFFFFFF0u, 4), nullptr);      // pixels past the end
  expectRefused(std::vector<uint8_t>(file.begin(), file.end() - 1), nullptr);
  expectRefused({'B', 'M'}, nullptr);
}

TEST(TextureData, LoadImageFileRouting) {
  TempDir dir;
  TBitmap8 plain = pattern(6, 4);
  TBitmap8 scrambled = plain;
  ScrambleBitmap(scrambled, kTextureSeed);
  ASSERT_TRUE(WriteFileBytes(dir / "pic.bmp", WriteBitmap8(scrambled)));
  QImage jpeg(16, 8, QImage::Format_RGB32);
  jpeg.fill(QColor(200, 30, 30));
  ASSERT_TRUE(jpeg.save(QString::fromStdString(dir / "pic.jpg"), "JPG"));
  // JPEG data under a name that ends in .bmp: the load below succeeds, so the last extension alone
  // does not choose the reader.
  ASSERT_TRUE(jpeg.save(QString::fromStdString(dir / "a.jpg.bmp"), "JPG"));
  ASSERT_TRUE(jpeg.save(QString::fromStdString(dir / "PIC.JPG"), "JPG"));

  TTextureData store;
  store.LoadImageFile(dir / "pic.bmp");  // unscrambled on the way in
  EXPECT_EQ(store.Data().Bits, plain.Bits);
  EXPECT_EQ(store.FileName(), dir / "pic.bmp");

  store.LoadImageFile(dir / "missing.bmp");  // nothing happens
  EXPECT_EQ(store.Data().Bits, plain.Bits);

  for (const char* name : {"pic.jpg", "a.jpg.bmp"}) {
    store.LoadImageFile(dir / name);
    EXPECT_EQ(store.Data().Width, 16) << name;
    EXPECT_EQ(store.Data().Height, 8) << name;
    // Looks the pixel's index up in the palette and takes red from bits 16 up. The margin of 12
    // allows for JPEG loss and the reduction to a palette.
    const uint32_t c = store.Data().Palette[store.Data().Row(3)[5]];
    EXPECT_NEAR(int(c >> 16), 200, 12) << name;
  }
  // Capital letters go the bitmap road, where a JPEG is no bitmap.
  EXPECT_THROW(store.LoadImageFile(dir / "PIC.JPG"), EGlobeException);
  // Unlike a missing file, one that fails while being read leaves the store empty.
  EXPECT_TRUE(store.Data().Empty());

  // A plain 24-bit bitmap file is refused with the texture message.
  QImage rgb(4, 4, QImage::Format_RGB888);
  rgb.fill(Qt::green);
  ASSERT_TRUE(rgb.save(QString::fromStdString(dir / "rgb.bmp"), "BMP"));
  try {
    store.LoadImageFile(dir / "rgb.bmp");
    FAIL();
  } catch (const EGlobeException& e) {
    EXPECT_STREQ(e.what(), kTextureFormatMessage);
  }
}

TEST(BitmapObject, OrvBmpFilename) {
  TempDir dir;
  TBitmap8 b = pattern(4, 4);
  ScrambleBitmap(b, kTextureSeed);
  ASSERT_TRUE(WriteFileBytes(dir / "mark.bmp", WriteBitmap8(b)));
  TBitmapObject o;
  o.DataDirectory = dir.path.string();
  // Set before the file name, as the load is expected to hand this index on to the texture.
  o.TransparentColourIndex = 3;
  const auto rev = o.Revision;
  o.SetORVBMPFilename("mark.bmp");  // found in the data directory
  EXPECT_EQ(o.ORVBMPFilename(), "mark.bmp");
  EXPECT_EQ(o.BMPFilename(), "mark.bmp");
  EXPECT_EQ(o.Title, "mark.bmp");
  EXPECT_EQ(o.Texture.TransparentColourIndex, 3);
  // Compared with a fresh pattern because b was scrambled in place.
  EXPECT_EQ(o.Texture.Data().Bits, pattern(4, 4).Bits);
  EXPECT_GT(o.Revision, rev);
  o.SetORVBMPFilename("gone.bmp");  // missing: the object still takes the name
  // From here the name and the picture differ: the object says gone.bmp but still holds the pixels
  // of mark.bmp.
  EXPECT_EQ(o.ORVBMPFilename(), "gone.bmp");
  EXPECT_EQ(o.Texture.Data().Bits, pattern(4, 4).Bits);
}
