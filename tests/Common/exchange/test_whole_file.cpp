/*
 * Checks that a copy made block by block equals its source and reports rising percentages, and
 * that a copy which fails throws instead of damaging the target.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Common/exchange/WholeFile.h"
#include "support/TempDir.h"

// The percentages are rounded, not cut off: 16384 of 40000 bytes is 40.96, reported as 41, and
// 32768 is 81.92, reported as 82.
TEST(CopyFileBlocks, WholeCopiesOrNothing) {
  testsupport::TempDir dir;
  struct Case {
    std::size_t size;
    std::vector<int> progress;
  } cases[] = {
      {0, {}},                       // an empty file never divides by its size
      {16384, {100}},
      {40000, {41, 82, 100}},
  };
  for (const Case& c : cases) {
    const std::string src = dir.file("src"), dst = dir.file("dst");
    std::string content(c.size, '\0');
    // Varying bytes let the comparison notice a lost byte.
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 7);
    exchange::WriteFileAtomic(src, content);
    std::vector<int> seen;
    exchange::CopyFileBlocks(src, dst, [&](int p) {
      seen.push_back(p);
      return true;
    });
    EXPECT_EQ(exchange::ReadWholeFile(dst), content) << c.size;
    EXPECT_EQ(seen, c.progress) << c.size;
  }
  // A stopped copy and a missing source leave the old target, and no temporary.
  exchange::WriteFileAtomic(dir.file("dst"), "old");
  // The source still holds the 40000 bytes of the last case, so the callback is reached and its
  // false stops the copy.
  EXPECT_THROW(exchange::CopyFileBlocks(dir.file("src"), dir.file("dst"), [](int) { return false; }),
               exchange::FileError);
  EXPECT_THROW(exchange::CopyFileBlocks(dir.file("none"), dir.file("dst")), exchange::FileError);
  EXPECT_EQ(exchange::ReadWholeFile(dir.file("dst")), "old");
  // The two entries are src and dst.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}
