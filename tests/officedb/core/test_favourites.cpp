/*
 * Pins the fixed-size binary record of a favourite and the file made of such records laid end to
 * end. The first test compares encoded bytes and the limits on names; the second goes through a
 * real file with Append, Remove and Load.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Common/exchange/WholeFile.h"
#include "officedb/core/Favourites.h"
#include "support/TempDir.h"

using namespace favourites;

TEST(Favourites, RecordBytesArePinned) {
  TFavourite f{"North Sea", {56, 30.5f, 1}, {-1, 0.0f, 0}, {6, 15.25f, 1}, {2, 0.5f, 0}};
  const auto r = EncodeRecord(f);
  ASSERT_EQ(r.size(), 92u);
  std::vector<std::uint8_t> want(92, 0);
  want[0] = 9;
  std::memcpy(want.data() + 1, "North Sea", 9);
  const std::uint8_t edges[] = {
      0x38, 0, 0, 0, 0x00, 0x00, 0xF4, 0x41, 1, 0, 0, 0,           // 56, 30.5, N
      0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,               // -1, 0, S
      6, 0, 0, 0, 0x00, 0x00, 0x74, 0x41, 1, 0, 0, 0,               // 6, 15.25, E
      2, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F, 0, 0, 0, 0,               // 2, 0.5, W
  };
  // One length byte, 40 name bytes and three zero bytes come first; four edges of 12 bytes then
  // end at 44 + 48 = 92.
  std::memcpy(want.data() + 44, edges, sizeof edges);
  EXPECT_EQ(r, want);
  EXPECT_EQ(DecodeRecord(r.data()), f);

  // A length above 40 reads as 40; the bytes after the length are not part of the name.
  auto long_ = r;
  long_[0] = 200;
  EXPECT_EQ(DecodeRecord(long_.data()).name.size(), 40u);
  TFavourite cut{std::string(50, 'x'), {}, {}, {}, {}};
  EXPECT_EQ(EncodeRecord(cut)[0], 40);
  // The cut to 40 comes before the trim: two blanks and 38 letters remain, then the blanks go.
  EXPECT_EQ(FavouriteName("  " + std::string(45, 'y')), std::string(38, 'y'));
  EXPECT_EQ(FavouriteName(" Dogger Bank  "), "Dogger Bank");
}

TEST(Favourites, AppendRemoveKeepOrder) {
  testsupport::TempDir dir;
  const std::string path = dir.file(kFileName);
  EXPECT_TRUE(Load(path).empty());
  for (const char* n : {"a", "b", "c", "d"}) Append(path, {n, {1, 2.5f, 1}, {}, {}, {}});
  Remove(path, "b");
  std::vector<std::string> names;
  for (auto& f : Load(path)) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d"}));
  // Remove shortens the file to 276 bytes instead of leaving a gap.
  EXPECT_EQ(exchange::ReadWholeFile(path).size(), 3u * 92u);
  // A torn tail is not a favourite.
  std::string bytes = exchange::ReadWholeFile(path) + std::string(50, '\0');
  EXPECT_EQ(Decode(bytes).size(), 3u);
}
