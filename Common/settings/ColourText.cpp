/*
 * Turns colour values into text and back by means of two tables, one of fixed values and one of
 * system colours whose position is their index. Both directions try the names first and fall back
 * to numbers, so that text written by ColourName is read back by ColourFromText as the same value.
 */
#include "Common/settings/ColourText.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <strings.h>

namespace colourtext {
namespace {

struct NamedColour {
  int32_t value;
  const char* name;
};

constexpr NamedColour kColourNames[] = {
    {0x000000, "clBlack"},     {0x000080, "clMaroon"},    {0x008000, "clGreen"},
    {0x008080, "clOlive"},     {0x800000, "clNavy"},      {0x800080, "clPurple"},
    {0x808000, "clTeal"},      {0x808080, "clGray"},      {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},       {0x00FF00, "clLime"},      {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},      {0xFF00FF, "clFuchsia"},   {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},     {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},     {0xA4A0A0, "clMedGray"},   {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
};

// System colours are 0xFF000000 + index.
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

}  // namespace

std::string ColourName(int32_t colour) {
  for (const auto& c : kColourNames)
    if (c.value == colour) return c.name;
  const auto u = static_cast<uint32_t>(colour);
  // 0xFF00000F has index 15 and gives "clBtnFace". An index past the table, or the unnamed entry
  // 25, falls through to hex: 0xFF000019 gives "$FF000019".
  if ((u & 0xFF000000u) == 0xFF000000u) {
    const uint32_t index = u & 0x00FFFFFFu;
    if (index < std::size(kSystemColourNames) && kSystemColourNames[index])
      return kSystemColourNames[index];
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%08X", u);
  return buf;
}

bool ColourFromText(const std::string& text, int32_t& colour) {
  // Blanks around the text are ignored; text of blanks alone is refused.
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  const std::string t = text.substr(b, e - b);
  if (t.empty()) return false;
  for (const auto& c : kColourNames)
    if (strcasecmp(t.c_str(), c.name) == 0) return colour = c.value, true;
  for (size_t i = 0; i < std::size(kSystemColourNames); ++i)
    if (kSystemColourNames[i] && strcasecmp(t.c_str(), kSystemColourNames[i]) == 0)
      return colour = static_cast<int32_t>(0xFF000000u | i), true;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (t[0] == '$') {
    uint32_t u = 0;
    // One to eight digits after the "$", so the value fits 32 bits. The check of p below refuses
    // anything left over after the digits, as in "$12G".
    if (t.size() < 2 || t.size() > 9) return false;
    auto [p, ec] = std::from_chars(first + 1, last, u, 16);
    if (ec != std::errc() || p != last) return false;
    colour = static_cast<int32_t>(u);
    return true;
  }
  // Read in 64 bits so that the signed and the unsigned way of writing a 32-bit value both fit:
  // -16777201 and 4278190095 each give 0xFF00000F. Values beyond either range are refused.
  int64_t v = 0;
  auto [p, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || p != last || v < INT32_MIN || v > UINT32_MAX) return false;
  colour = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

}  // namespace colourtext
