#pragma once
// Menu items that stand for a colour: a swatch as wide as " Clr " at the left, filled with the
// item's colour and with " Clr" written in it (black on white, white on any other colour), the
// caption after it and the shortcut right-aligned, over the button-highlight colour with black
// text while the item is not selected. Items without a colour are drawn as usual.

#include <QColor>
#include <QProxyStyle>

class QAction;
class QMenu;

class TColourMenuItems : public QProxyStyle {
public:
  // Draws the menu's items that carry a colour this way (once per menu; the menu owns the style).
  static void Install(QMenu* menu);
  static void SetItemColour(QAction* action, const QColor& colour);
  static QColor ItemColour(const QAction* action);  // invalid when the item has none

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
};
