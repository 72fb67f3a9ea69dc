#pragma once
// The depth scrambler as the cell writes need it: stored depths are XOR-ed with a mask made of
// the cell code and the installation's key. Kept here, small, until the Peano unit of the core
// library provides it; the formulas are the same.

#include <cstdint>

namespace benthora::dbscramble {

// Returns the stored value and the 16-bit mask the merge procedures get as XCODE.
int32_t ScrambleDepth(int32_t value, int32_t key, int32_t cell, int16_t& mask);
int32_t UnscrambleDepth(int32_t stored, int32_t key, int32_t cell);

}  // namespace benthora::dbscramble
