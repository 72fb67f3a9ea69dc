#pragma once
// Colour values as text, both ways: the standard names of the Windows programs ("clRed",
// "clBtnFace"), "$" and eight hex digits, and plain decimal. Colour values are the Windows ones
// (0x00BBGGRR, red in the low byte; 0xFF0000nn a system colour).

#include <cstdint>
#include <string>

namespace colourtext {

// "clRed" for a named colour, else "$" and eight hex digits.
std::string ColourName(int32_t colour);
// Reads a name (any case), "$" hex or a decimal (optionally negative) value; false for anything
// else, the value untouched.
bool ColourFromText(const std::string& text, int32_t& colour);

}  // namespace colourtext
