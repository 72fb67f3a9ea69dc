#pragma once
// One round of the palette readers on untrusted bytes: the roughness/hardness palette reader and
// the classifier it fills, and the depth palette text. Shared by the fuzz target and the seeded
// mutation test. The first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Common/exchange/RHPalette2D.h"
#include "Common/terrain/DepthPalette.h"
#include "plotter/dialogs/RHGridModel.h"

namespace palettefuzz {

inline void Fail(const char* why) {
  (void)why;
  std::abort();
}

inline void One(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    for (const TPaletteBand& b : ParsePaletteText(std::string(bytes)))
      if (b.From == b.To && b.From > 2147483000) Fail("unreachable");
    return;
  }
  rhpalette::Slot slot;
  std::string message;
  if (!rhpalette::ParsePalette(bytes, "fuzz.rh", slot, message)) {
    if (message.rfind("Invalid palette file. Error=", 0) != 0) Fail("a refusal without its message");
    return;
  }
  rhgrid::TRHGridModel m;
  m.ApplySlot(slot, message);
  m.DrawPalette();
  if (!(m.Rspan > 0) || !(m.Hspan > 0)) Fail("an axis without span");
  for (int r : {-5, 0, 17, 5000, 10000, 40000})
    for (int h : {-5, 0, 3, 9999, 1 << 30}) {
      (void)m.LookupColour(r, h);
      (void)m.GetClassDescription(r, h);
      (void)m.ShowCursorPoint(r, h);
    }
  // What the editor shows, saved, reads back.
  std::string text;
  if (rhpalette::FormatPalette(m.ToSlot(), "01/01/2027", text, message)) {
    rhpalette::Slot again;
    if (!rhpalette::ParsePalette(text, "again.rh", again, message)) Fail("a saved palette does not read back");
  }
}

}  // namespace palettefuzz
