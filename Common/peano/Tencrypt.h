#pragma once
// The depth scrambler: stored depths are XOR-ed with a 16-bit mask made from the cell code and
// the installation's key, the company code (0..32767, the same value everywhere: scrambling,
// unscrambling, the merge procedures' XCODE and the check values of trip files).
#include <cstdint>
#include <stdexcept>

namespace Tencrypt {

class KeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr long kMaxCompanyCode = 32767;

// The scrambling key of a company code; a code outside 0..32767 raises KeyError.
std::int16_t ScrambleKey(long companyCode);

// The 16-bit mask of a cell under a key (the XCODE handed to a merge procedure).
std::int16_t ScrambleMask(std::int16_t key, std::int32_t cell);

std::int32_t ScrambleDepth(std::int32_t depth, std::int16_t key, std::int32_t cell, std::int16_t& mask);
std::int32_t UnscrambleDepth(std::int32_t stored, std::int16_t key, std::int32_t cell);

}  // namespace Tencrypt
