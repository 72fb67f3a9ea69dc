#include <gtest/gtest.h>

#include "Common/peano/Tencrypt.h"

using namespace Tencrypt;

namespace {

// The unscrambling rule written out on its own: shift from the key's signed remainder by 16,
// mask from the cell and the whole (sign-extended) key.
std::int32_t referenceUnscramble(std::int32_t stored, std::int32_t key, std::int32_t cell)
{
    int r = key % 16;
    if (r < 0) r += 32;
    const std::int32_t mask =
        static_cast<std::int32_t>((static_cast<std::uint32_t>(cell) >> r) & 0x7FFFu) ^ key;
    return stored ^ mask;
}

}  // namespace

TEST(Tencrypt, RoundTripsForEverySixteenBitKey)
{
    const std::int32_t cells[] = {0, 1, 0x7FFF, 0x12345678, 0x7FFFFFFF,
                                  static_cast<std::int32_t>(0x80000000u), static_cast<std::int32_t>(0xDEADBEEFu), -1};
    const std::int32_t depths[] = {0, 1, -1, 1234, -32768, 32767, 250000};
    for (int key = -32768; key <= 32767; ++key) {
        const auto k = static_cast<std::int16_t>(key);
        for (std::int32_t cell : cells) {
            for (std::int32_t depth : depths) {
                std::int16_t mask = 0;
                const std::int32_t stored = ScrambleDepth(depth, k, cell, mask);
                ASSERT_EQ(UnscrambleDepth(stored, k, cell), depth) << key << " " << cell;
                ASSERT_EQ(referenceUnscramble(stored, key, cell), depth) << key << " " << cell;
                ASSERT_EQ(mask, ScrambleMask(k, cell));
            }
        }
    }
}

TEST(Tencrypt, MaskExamples)
{
    // Key 0: the mask is the cell code's low 15 bits.
    std::int16_t mask = 0;
    EXPECT_EQ(ScrambleDepth(0, 0, 0x0001ABCD, mask), 0x2BCD);
    EXPECT_EQ(mask, 0x2BCD);
    // Key 17 shifts by 1; key -3 by 29 (the remainder -3 counts from 32).
    EXPECT_EQ(ScrambleMask(17, 0x0000FFFE), static_cast<std::int16_t>((0x7FFF) ^ 17));
    EXPECT_EQ(ScrambleMask(-3, static_cast<std::int32_t>(0xE0000000u)),
              static_cast<std::int16_t>(0x7 ^ static_cast<std::uint16_t>(-3)));
}

TEST(Tencrypt, KeyIsTheCompanyCode)
{
    EXPECT_EQ(ScrambleKey(0), 0);
    EXPECT_EQ(ScrambleKey(12345), 12345);
    EXPECT_EQ(ScrambleKey(32767), 32767);
    EXPECT_THROW(ScrambleKey(32768), KeyError);
    EXPECT_THROW(ScrambleKey(99999), KeyError);
    EXPECT_THROW(ScrambleKey(-1), KeyError);
}
