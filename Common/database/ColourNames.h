#pragma once
// Colours as the Windows programs wrote them in text files: a colour constant name ("clBlack",
// "clBtnFace") or a number ("$00FF8000" in hexadecimal, or decimal). Values are Windows colours
// (0x00BBGGRR, red in the low byte); system colours are 0xFF000000 + their index.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace colournames {

// "clRed" for 0x000000FF, "$00123456" for a colour without a name.
std::string ColourName(std::int32_t colour);
// A name (without regard to case) or a number that fits 32 bits; nothing for any other text.
std::optional<std::int32_t> ColourFromText(std::string_view text);

}  // namespace colournames
