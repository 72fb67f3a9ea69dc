/*
 * Pops up a menu with one plain and three coloured items, grabs it as an image and checks the
 * drawing by reading pixels. The expected places come from the menu's own action geometry and font
 * metrics, and the expected backgrounds from its palette, so the checks follow the style in use.
 * Text is not recognised, only counted as ink: enough dark or light pixels in the rectangle where
 * it belongs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QtTest/QTest>

#include "Common/components/ColourMenuItems.h"
#include "QtApp.h"

namespace {

// The loops include the last row and column, because QRect's bottom and right lie inside the
// rectangle. An empty rectangle counts 0.
int countIn(const QImage& img, const QRect& r, const std::function<bool(QColor)>& f) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += f(img.pixelColor(x, y));
  return n;
}
// Lightness between 90 and 200 counts as neither dark nor light. The pure blue and yellow swatches
// have 127, so their background is never mistaken for text.
bool dark(QColor c) { return c.lightness() < 90; }
bool light(QColor c) { return c.lightness() > 200; }

// Each colour item: its swatch in its colour with " Clr" black on white and white on any other
// colour, the caption in black on the button-highlight colour right of the swatch, the shortcut
// at the right; the selected item on the highlight colour; a plain item without a swatch.
TEST(ColourMenuItems, SwatchCaptionAndShortcutAreDrawnInTheirColours) {
  TestApp();
  QMenu menu;
  menu.addAction("plain");
  TColourMenuItems::Install(&menu);
  struct Case { QString caption; QColor colour; bool textDark; };
  const Case cases[] = {{"Drop fish", Qt::white, true}, {"Drop cone", QColor(0, 0, 255), false},
                        {"Drop sphere", QColor(255, 255, 0), false}};
  std::vector<QAction*> items;
  for (const Case& c : cases) {
    QAction* a = menu.addAction(c.caption);
    // The shortcuts become F2, F3 and F4, one for each item already in the list.
    a->setShortcut(QKeySequence(Qt::Key_F2 + int(items.size())));
    TColourMenuItems::SetItemColour(a, c.colour);
    items.push_back(a);
  }
  menu.popup(QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  const QPalette pal = menu.palette();
  const QFontMetrics fm(menu.font());
  // The expected swatch is as wide as " Clr " in the menu font; the positions of caption and
  // background below depend on it.
  const int swatch = fm.horizontalAdvance(" Clr ");
  // Set before the grab, so that the third item is drawn as selected.
  menu.setActiveAction(items[2]);
  const QImage img = menu.grab().toImage();
  // The image is saved only when the variable is set; the checks do not depend on it.
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty()) img.save(dir + "/colour_menu_items.png");
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(cases[i].caption.toStdString());
    const QRect r = menu.actionGeometry(items[i]);
    const QRect box(r.left(), r.top(), swatch, r.height());
    // One pixel in from the corner, clear of the text.
    EXPECT_EQ(img.pixelColor(box.left() + 1, box.top() + 1), cases[i].colour);
    EXPECT_GT(countIn(img, box, cases[i].textDark ? dark : light), 5) << "\" Clr\" in the swatch";
    const bool selected = i == 2;
    const QColor background = selected ? pal.highlight().color() : pal.light().color();
    EXPECT_EQ(img.pixelColor(r.left() + swatch + 1, r.top() + 1), background);
    const QRect caption(r.left() + swatch, r.top(), fm.horizontalAdvance(cases[i].caption), r.height());
    EXPECT_GT(countIn(img, caption, selected ? light : dark), 10) << "the caption, black, on the highlight white";
    // The shortcut: ink in the right part, none between it and the caption.
    const int shortcutWidth = fm.horizontalAdvance(items[i]->shortcut().toString(QKeySequence::NativeText));
    const QRect right(r.right() - shortcutWidth - fm.horizontalAdvance(' ') - 2, r.top(), shortcutWidth + 3, r.height());
    EXPECT_GT(countIn(img, right, [&](QColor c) { return c != background; }), 5) << "the shortcut";
    const QRect gap(caption.right() + 3, r.top(), right.left() - caption.right() - 4, r.height());
    // In a narrow menu the caption may reach the shortcut, which leaves no gap to check.
    if (gap.width() > 0) EXPECT_EQ(countIn(img, gap, [&](QColor c) { return c != background; }), 0);
  }
  // Only blue and yellow are looked for, since white may be the plain item's own background.
  const QRect plain = menu.actionGeometry(menu.actions().front());
  EXPECT_EQ(countIn(img, QRect(plain.left(), plain.top(), swatch, plain.height()),
                    [](QColor c) { return c == QColor(0, 0, 255) || c == QColor(255, 255, 0); }),
            0)
      << "no swatch on an item without a colour";
  menu.close();
}

}  // namespace
