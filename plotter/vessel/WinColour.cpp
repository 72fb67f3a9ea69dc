/*
 * Converts between Windows colour numbers, which hold red in the lowest byte, and QColor, looking
 * up system colours in the application's palette.
 */
#include "plotter/vessel/WinColour.h"

#include <QApplication>
#include <QPalette>

QColor WinColourToQColor(int32_t colour) {
  const auto u = static_cast<uint32_t>(colour);
  // Must come before the system colour test, because -1 is 0xFFFFFFFF and would pass it too.
  if (colour == -1) return Qt::white;
  if ((u & 0xFF000000u) == 0xFF000000u) {
    // The system colours the programs use, from the desktop's palette.
    const QPalette p = QApplication::palette();
    switch (u & 0xFFu) {
      case 5: return p.color(QPalette::Base);          // clWindow
      case 8: return p.color(QPalette::Text);          // clWindowText
      case 13: return p.color(QPalette::Highlight);    // clHighlight
      case 14: return p.color(QPalette::HighlightedText);
      case 15: return p.color(QPalette::Button);       // clBtnFace
      case 18: return p.color(QPalette::ButtonText);   // clBtnText
      case 20: return p.color(QPalette::Light);        // clBtnHighlight
      default: return p.color(QPalette::Window);
    }
  }
  // Red is the lowest byte, so 0x00FF0000 gives 0, 0, 255, which is blue.
  return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

int32_t QColorToWinColour(const QColor& c) {
  return int32_t(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
}
