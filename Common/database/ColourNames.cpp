/*
 * Translates between colour values and their text in both directions, using two constant tables:
 * one pairs values with names, the other lists the system colours by index. ColourName tries both
 * tables and falls back to hexadecimal; ColourFromText tries the same names and then parses a
 * number. What ColourName returns, ColourFromText reads back as the same value. Nothing here keeps
 * state between calls.
 */
#include "Common/database/ColourNames.h"

#include <cstdio>
#include <iterator>
#include <strings.h>

namespace colournames {
namespace {

struct NamedColour {
  std::int32_t value;
  const char* name;
};

// The standard colour constants of the Windows programs, by value.
constexpr NamedColour kColourNames[] = {
    {0x000000, "clBlack"},     {0x000080, "clMaroon"},    {0x008000, "clGreen"},
    {0x008080, "clOlive"},     {0x800000, "clNavy"},      {0x800080, "clPurple"},
    {0x808000, "clTeal"},      {0x808080, "clGray"},      {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},       {0x00FF00, "clLime"},      {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},      {0xFF00FF, "clFuchsia"},   {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},     {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},     {0xA4A0A0, "clMedGray"},   {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
    // Older spellings, read only: a value is always named by its first entry above.
    {0xC0C0C0, "clLtGray"},    {0x808080, "clDkGray"},
};

// The position in this array is the system colour index, so the nullptr at 25 has to stay: without
// it clHotLight would move from 26 to 25, and the names after it would shift too.
constexpr const char* kSystemColourNames[] = {
    "clScrollBar",      "clBackground",      "clActiveCaption",   "clInactiveCaption",
    "clMenu",           "clWindow",          "clWindowFrame",     "clMenuText",
    "clWindowText",     "clCaptionText",     "clActiveBorder",    "clInactiveBorder",
    "clAppWorkSpace",   "clHighlight",       "clHighlightText",   "clBtnFace",
    "clBtnShadow",      "clGrayText",        "clBtnText",         "clInactiveCaptionText",
    "clBtnHighlight",   "cl3DDkShadow",      "cl3DLight",         "clInfoText",
    "clInfoBk",         nullptr,             "clHotLight",        "clGradientActiveCaption",
    "clGradientInactiveCaption", "clMenuHighlight", "clMenuBar",
};

// The lengths are compared first and bound the comparison, because the view need not end in a null
// character.
bool Equal(std::string_view a, const char* b) {
  const std::string_view bv(b);
  return a.size() == bv.size() && ::strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

std::string ColourName(std::int32_t colour) {
  for (const auto& c : kColourNames)
    if (c.value == colour) return c.name;
  const auto u = static_cast<std::uint32_t>(colour);
  // 0xFF00000F gives index 15, clBtnFace; index 25 has no name and comes out as "$FF000019".
  if ((u & 0xFF000000u) == 0xFF000000u) {
    const std::uint32_t index = u & 0x00FFFFFFu;
    if (index < std::size(kSystemColourNames) && kSystemColourNames[index]) return kSystemColourNames[index];
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", u);
  return buf;
}

std::optional<std::int32_t> ColourFromText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  for (const auto& c : kColourNames)
    if (Equal(text, c.name)) return c.value;
  for (std::size_t i = 0; i < std::size(kSystemColourNames); ++i)
    if (kSystemColourNames[i] && Equal(text, kSystemColourNames[i]))
      return static_cast<std::int32_t>(0xFF000000u + i);
  // "$1F", "0x1F", "-5", "255"
  bool negative = false;
  int base = 10;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A sign or prefix with no digits after it is refused. At most ten digits keep v far below 64
  // bits, even in hexadecimal (40 bits), so the loop can't overflow before the range check.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    v = v * base + static_cast<std::uint64_t>(d);
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  const auto u = static_cast<std::uint32_t>(v);
  // Subtracting from zero in unsigned arithmetic wraps instead of overflowing: "-16777201" becomes
  // 0xFF00000F, the value of clBtnFace.
  return static_cast<std::int32_t>(negative ? 0u - u : u);
}

}  // namespace colournames
