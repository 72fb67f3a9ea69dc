/*
 * XORs a depth with a mask mixed from the key and a 15-bit window of its cell code.
 */
#include "Common/database/DepthScrambling.h"

namespace benthora::dbscramble {
namespace {

// Key 35 gives 3, while -3 leaves remainder -3 and becomes 29, so negative keys give 17 to 31, or
// 0.
unsigned Shift(int32_t key) {
  int32_t r = key % 16;  // remainder takes the sign of the key
  if (r < 0) r += 32;
  return static_cast<unsigned>(r) & 31u;
}

}  // namespace

int32_t ScrambleDepth(int32_t value, int32_t key, int32_t cell, int16_t& mask) {
  const uint32_t bits = (static_cast<uint32_t>(cell) >> Shift(key)) & 0x7FFFu;
  mask = static_cast<int16_t>(static_cast<uint16_t>(bits ^ (static_cast<uint32_t>(key) & 0xFFFFu)));
  return value ^ static_cast<int32_t>(mask);
}

int32_t UnscrambleDepth(int32_t stored, int32_t key, int32_t cell) {
  const int32_t bits = static_cast<int32_t>((static_cast<uint32_t>(cell) >> Shift(key)) & 0x7FFFu);
  return stored ^ (bits ^ key);
}

}  // namespace benthora::dbscramble
