/*
 * Makes a mask from the cell code and the key and XORs it into the depth; the same XOR takes it
 * out again, so both directions must use the same key and cell.
 */
#include "Common/peano/Tencrypt.h"

#include <string>

namespace Tencrypt {
namespace {

unsigned shiftOf(std::int16_t key)
{
    // The remainder keeps the key's sign; a negative one counts from 32.
    const int r = key % 16;
    return static_cast<unsigned>(r) & 31u;
}

}  // namespace

std::int16_t ScrambleKey(long companyCode)
{
    if (companyCode < 0 || companyCode > kMaxCompanyCode)
        throw KeyError("Company code " + std::to_string(companyCode) + " is outside 0..32767");
    return static_cast<std::int16_t>(companyCode);
}

std::int16_t ScrambleMask(std::int16_t key, std::int32_t cell)
{
    // With key 5 and cell 4096 the shift is 5, giving 128, and 128 ^ 5 = 133. Depth 100 is then
    // stored as 225, and 225 ^ 133 is 100 again.
    const std::uint32_t bits = (static_cast<std::uint32_t>(cell) >> shiftOf(key)) & 0x7FFFu;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits ^ static_cast<std::uint16_t>(key)));
}

std::int32_t ScrambleDepth(std::int32_t depth, std::int16_t key, std::int32_t cell, std::int16_t& mask)
{
    mask = ScrambleMask(key, cell);
    return depth ^ static_cast<std::int32_t>(mask);
}

std::int32_t UnscrambleDepth(std::int32_t stored, std::int16_t key, std::int32_t cell)
{
    return stored ^ static_cast<std::int32_t>(ScrambleMask(key, cell));
}

}  // namespace Tencrypt
