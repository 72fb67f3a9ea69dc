#include "Common/components/ColourMenuItems.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <utility>

namespace {
const char* const kColourProperty = "benthoraItemColour";

int swatchWidth(const QFontMetrics& fm) { return fm.horizontalAdvance(" Clr "); }

// An item's text is its caption, then after a tab its shortcut.
std::pair<QString, QString> captionAndShortcut(const QString& text) {
  const auto tab = text.indexOf('\t');
  return tab < 0 ? std::pair{text, QString()} : std::pair{text.left(tab), text.mid(tab + 1)};
}
}  // namespace

void TColourMenuItems::Install(QMenu* menu) {
  if (!menu || dynamic_cast<TColourMenuItems*>(menu->style())) return;
  auto* style = new TColourMenuItems;
  style->setParent(menu);
  menu->setStyle(style);
}

void TColourMenuItems::SetItemColour(QAction* action, const QColor& colour) {
  action->setProperty(kColourProperty, colour);
}

QColor TColourMenuItems::ItemColour(const QAction* action) {
  const QVariant v = action ? action->property(kColourProperty) : QVariant();
  return v.isValid() ? v.value<QColor>() : QColor();
}

void TColourMenuItems::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  const auto* menu = qobject_cast<const QMenu*>(widget);
  const QColor colour = element == CE_MenuItem && item && menu && item->menuItemType == QStyleOptionMenuItem::Normal
                            ? ItemColour(menu->actionAt(item->rect.center()))
                            : QColor();
  if (!colour.isValid()) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const QRect r = item->rect;
  const QFontMetrics fm(item->font);
  const int swatch = swatchWidth(fm), margin = fm.horizontalAdvance(' ');
  const bool selected = item->state & State_Selected;
  const bool enabled = item->state & State_Enabled;
  const auto [caption, shortcut] = captionAndShortcut(item->text);
  painter->save();
  painter->setFont(item->font);
  painter->fillRect(r, selected ? item->palette.highlight() : item->palette.light());
  painter->setPen(!enabled    ? item->palette.color(QPalette::Disabled, QPalette::Text)
                  : selected ? item->palette.highlightedText().color()
                             : QColor(Qt::black));
  const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs | Qt::TextShowMnemonic;
  painter->drawText(r.adjusted(swatch, 0, -margin, 0), flags | Qt::AlignLeft, caption);
  if (!shortcut.isEmpty()) painter->drawText(r.adjusted(swatch, 0, -margin, 0), flags | Qt::AlignRight, shortcut);
  const QRect box(r.left(), r.top(), swatch, r.height());
  painter->fillRect(box, colour);
  painter->setPen((colour.rgb() & 0xFFFFFF) == 0xFFFFFF ? Qt::black : Qt::white);
  painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, " Clr");
  painter->restore();
}

// The size asked for carries no action: every plain item of the menu gets room for the swatch.
QSize TColourMenuItems::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                         const QWidget* widget) const {
  QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Normal) return s;
  const QFontMetrics fm(item->font);
  const auto [caption, shortcut] = captionAndShortcut(item->text);
  const int space = fm.horizontalAdvance(' ');
  const int own = swatchWidth(fm) + fm.horizontalAdvance(caption) + (shortcut.isEmpty() ? 0 : 4 * space) +
                  fm.horizontalAdvance(shortcut) + space;
  return {std::max(s.width(), own), std::max(s.height(), fm.height() + 4)};
}
