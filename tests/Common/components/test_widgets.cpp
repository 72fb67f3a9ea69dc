/*
 * Checks custom-drawn widgets by their geometry, their state and the pixels they paint. Most tests
 * set a few properties, send mouse, key or pointer events, and then read a rendered image at
 * points chosen to lie clearly inside one region. Pointer entry is simulated with direct events,
 * while tests that depend on layouts, visibility or shortcuts show a real window first. Callback
 * counters tell whether a change or click was reported, and that it was not reported again or
 * while disabled.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QtTest/QTest>

#include "Common/components/ButtonComps.h"
#include "Common/components/ColorButton.h"
#include "Common/components/ORVLED.h"
#include "Common/components/ORVPanel.h"
#include "Common/components/ORVTransBtn.h"
#include "Common/components/Scale.h"
#include "QtApp.h"

namespace {

// sendEvent delivers at once and leaves the real pointer where it is, so the hover state can be
// checked on the next line without a visible window.
void Enter(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(w, &e);
}
void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

TEST(ORVPanel, DropShadowFallsToTheSideOfItsOffsets) {
  TestApp();
  QWidget parent;
  parent.setStyleSheet("");
  // A white parent makes the uncovered corner distinguishable from the blue face and the black
  // shadow.
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, Qt::white);
  parent.setPalette(pal);
  TORVPanel panel(&parent);
  panel.resize(40, 30);
  panel.SetPanelType(TPanelType::DropShadow);
  panel.SetBevelOuter(TPanelBevel::None);
  panel.SetColor(Qt::blue);
  struct Case { int x, y; QRect face; QPoint shadow, background; };
  // The offsets are taken off the 40 x 30 panel, leaving a 35 x 25 face on the side away from the
  // shadow. With -5, 5 the face starts at x = 5, and the shadow shows in the left 5 columns and
  // the bottom 5 rows. Point (2, 28) is therefore shadow, while (2, 2) lies left of the face but
  // above where the shadow begins, so the parent shows through.
  const Case cases[] = {
      {-5, 5, QRect(5, 0, 35, 25), QPoint(2, 28), QPoint(2, 2)},
      {5, 5, QRect(0, 0, 35, 25), QPoint(38, 28), QPoint(2, 28)},
      {5, -5, QRect(0, 5, 35, 25), QPoint(38, 2), QPoint(2, 2)},
  };
  for (const auto& c : cases) {
    panel.SetXOffSet(c.x);
    panel.SetYOffSet(c.y);
    EXPECT_EQ(panel.FaceRect(), c.face) << c.x << "," << c.y;
    QImage img(panel.size(), QImage::Format_RGB32);
    panel.render(&img);
    EXPECT_EQ(QColor(img.pixel(c.face.center())), QColor(Qt::blue));
    EXPECT_EQ(QColor(img.pixel(c.shadow)), QColor(Qt::black)) << c.x << "," << c.y;
    EXPECT_EQ(QColor(img.pixel(c.background)), QColor(Qt::white)) << c.x << "," << c.y;
  }
  panel.SetPanelType(TPanelType::Borders);
  panel.SetBevelOuter(TPanelBevel::Raised);
  panel.SetBevelWidth(2);
  // The offsets are still 5 and -5 from the last row, but outside the DropShadow type they no
  // longer shrink the face.
  EXPECT_EQ(panel.FaceRect(), panel.rect());
  QImage img(panel.size(), QImage::Format_RGB32);
  panel.render(&img);
  // With a bevel width of 2, columns 0-1 and 38-39 belong to the bevel, so x = 1 and x = 38 hit it
  // and x = 20 hits the face. Red is the border colour the panel has without being given one.
  EXPECT_EQ(QColor(img.pixel(1, 15)), QColor(Qt::red)) << "Borders draws its bevels in BorderColor";
  EXPECT_EQ(QColor(img.pixel(38, 15)), QColor(Qt::red));
  EXPECT_EQ(QColor(img.pixel(20, 15)), QColor(Qt::blue));
}

TEST(Scale, HundredChangesNothingEightyShrinksEveryControl) {
  TestApp();
  QWidget form;
  form.resize(500, 400);
  QWidget* a = new QWidget(&form);
  a->setGeometry(100, 50, 200, 100);
  // A scale that is given no percentage works as 100, so applying it must leave form and child
  // untouched.
  TScale same(&form);
  same.ApplyScale();
  EXPECT_EQ(a->geometry(), QRect(100, 50, 200, 100));
  EXPECT_EQ(form.size(), QSize(500, 400));
  TScale scale(&form);
  scale.SetScaleByPercent(80);
  scale.ApplyScale();
  // Position and size both shrink to 80 percent: 100, 50, 200, 100 becomes 80, 40, 160, 80.
  EXPECT_EQ(a->geometry(), QRect(80, 40, 160, 80));
  EXPECT_EQ(form.size(), QSize(400, 320));
  TScale notAForm(a);  // the owner must be a form
  notAForm.SetScaleByPercent(50);
  notAForm.ApplyScale();
  EXPECT_EQ(a->geometry(), QRect(80, 40, 160, 80));
}

TEST(ORVLED, LimeAtFirstRedWhenOffAndNotifiesOncePerChange) {
  TestApp();
  TORVLED led;
  int changes = 0;
  led.OnChange = [&](TORVLED&) { ++changes; };
  EXPECT_EQ(led.size(), QSize(17, 17));
  // In the 17 x 17 picture, (8, 9) lies in the lit body, (5, 5) in the white highlight and (0, 0)
  // outside the disc; the checks below keep using these points.
  EXPECT_EQ(QColor(led.Picture().pixel(8, 9)), QColor(0, 255, 0));
  EXPECT_EQ(qAlpha(led.Picture().pixel(0, 0)), 0) << "outside the disc the parent shows";
  led.SetStatus(false);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(QColor(led.Picture().pixel(8, 9)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(led.Picture().pixel(5, 5)), QColor(255, 255, 255)) << "the highlight stays";
  led.SetStatus(false);
  EXPECT_EQ(changes, 1);
  // A new colour for the current state shows after Redraw.
  led.SetColorOff(Qt::blue);
  EXPECT_EQ(QColor(led.Picture().pixel(8, 9)), QColor(255, 0, 0));
  led.Redraw();
  EXPECT_EQ(QColor(led.Picture().pixel(8, 9)), QColor(Qt::blue));
}

TEST(ORVLED, ActiveBlinksEveryInterval) {
  TestApp();
  TORVLED led;
  int changes = 0;
  led.OnChange = [&](TORVLED&) { ++changes; };
  led.SetInterval(10);
  led.SetActive(true);
  // Blinking needs a running event loop, so events are processed by hand until three changes have
  // come, with 2 seconds as the limit so that a dead timer fails the test instead of hanging it.
  QElapsedTimer t;
  t.start();
  while (changes < 3 && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_GE(changes, 3);
  led.SetActive(false);
  const int seen = changes;
  // 40 ms would be enough for about four more blinks at the interval of 10 ms, so an unchanged
  // count shows that the timer stopped.
  QTest::qWait(40);
  EXPECT_EQ(changes, seen);
}

TEST(ORVLED, AutoSizeKeepsThePictureSizeUnlessALayoutPlacesIt) {
  TestApp();
  QWidget form;
  form.resize(200, 100);
  auto* led = new TORVLED(&form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  led->SetBounds(10, 20, 40, 30);
  EXPECT_EQ(led->geometry(), QRect(10, 20, 40, 30)) << "AutoSize is off after creation";
  led->SetAutoSize(true);
  EXPECT_EQ(led->size(), QSize(17, 17));
  // With AutoSize on, the new position is taken but the 60 x 50 size is replaced by the picture's
  // 17 x 17; a plain resize is overruled in the same way.
  led->SetBounds(30, 40, 60, 50);
  EXPECT_EQ(led->geometry(), QRect(30, 40, 17, 17));
  led->resize(33, 33);
  EXPECT_EQ(led->size(), QSize(17, 17));
  led->SetAutoSize(false);
  led->resize(33, 33);
  EXPECT_EQ(led->size(), QSize(33, 33));
  // Drawn centred in the bounds it has: the lit body in the middle, the form at the corners.
  const QImage shot = led->grab().toImage();
  // Centring 17 pixels in 33 leaves (33 - 17) / 2 = 8 on each side, so the lit point (8, 9) of the
  // picture appears at (16, 17).
  EXPECT_EQ(QColor(shot.pixel(16, 17)), QColor(0, 255, 0));
  EXPECT_NE(QColor(shot.pixel(1, 1)), QColor(0, 255, 0));

  // In a layout the layout decides, as for an aligned control.
  QWidget row;
  auto* lay = new QHBoxLayout(&row);
  // Created without a parent; addWidget hands it to `row`, which then deletes it.
  auto* placed = new TORVLED;
  placed->SetAutoSize(true);
  placed->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  lay->addWidget(placed);
  row.resize(120, 60);
  row.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
  // Only a lower limit is checked, since the exact width depends on the margins of the current
  // style.
  EXPECT_GT(placed->width(), 17);
}

// An 8 x 8 test image: a 4 x 4 coloured square from (2, 2) to (5, 5) on the transparent colour,
// with one white pixel at (3, 3). The button tests read pixels at positions derived from this
// shape.
QImage Glyph() {
  QImage g(8, 8, QImage::Format_RGB32);
  g.fill(Qt::magenta);  // the transparent colour, at (0, 0)
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) g.setPixel(x, y, qRgb(200, 40, 10));
  g.setPixel(3, 3, qRgb(255, 255, 255));
  return g;
}

TEST(TransparentButton, GlyphsAndStates) {
  TestApp();
  TORVTransparentButton b;
  EXPECT_EQ(b.size(), QSize(40, 40));
  EXPECT_TRUE(b.Glyphs().empty()) << "no ActiveImage: frame and caption only";
  TImageList list(8, 8);
  list.Add(Glyph());
  b.SetActiveImage(&list);
  EXPECT_TRUE(b.Glyphs().empty()) << "ActiveIndex -1";
  b.SetActiveIndex(0);
  ASSERT_EQ(b.Glyphs().size(), 4u);
  // The 8 x 8 glyph is centred in the 40 x 40 button: (40 - 8) / 2 = 16.
  EXPECT_EQ(b.GlyphPosition(), QPoint(16, 16));
  // Explorer style with AutoGray: gray until the pointer enters.
  EXPECT_EQ(b.CurrentGlyph(), TORVTransparentButton::kGray);
  const QRgb gray = b.Glyphs()[3].pixel(2, 2);
  // Red weighs 11, green 59 and blue 30: (2200 + 2360 + 300) / 100 gives 48 after integer
  // division. The button must use the same weights and rounding for the exact match below.
  const int g = (11 * 200 + 59 * 40 + 30 * 10) / 100;
  EXPECT_EQ(QColor(gray), QColor(g, g, g));
  EXPECT_EQ(qAlpha(b.Glyphs()[0].pixel(0, 0)), 0) << "the transparent colour is masked";
  Enter(&b);
  EXPECT_EQ(b.CurrentGlyph(), TORVTransparentButton::kActive);
  EXPECT_TRUE(b.MouseOver());
  Leave(&b);
  EXPECT_EQ(b.CurrentGlyph(), TORVTransparentButton::kGray);
  // Disabled without DisabledImage: the etched silhouette (shadow in place, white and the
  // transparent colour left out).
  b.setEnabled(false);
  EXPECT_EQ(b.CurrentGlyph(), TORVTransparentButton::kDisabled);
  // The silhouette is drawn twice: in the Mid colour at its own place and in Light one pixel
  // further right and down. (2, 2) is the square's first corner, so it shows Mid; (6, 6) is
  // outside the square and is reached only by the shifted copy of (5, 5).
  const QImage& etched = b.Glyphs()[1];
  EXPECT_EQ(QColor(etched.pixel(2, 2)), QColor(QPalette().color(QPalette::Mid).rgb()));
  EXPECT_EQ(QColor(etched.pixel(6, 6)), QColor(QPalette().color(QPalette::Light).rgb()));
  EXPECT_EQ(qAlpha(etched.pixel(0, 0)), 0);
  b.setEnabled(true);
  // A removed image list is forgotten.
  {
    // The button does not own its image lists. This one is destroyed at the end of the block while
    // still set as DownImage, so the button must drop it before the glyphs are next asked for; the
    // four from the active image remain.
    TImageList gone(8, 8);
    gone.Add(Glyph());
    b.SetDownImage(&gone);
    b.SetDownIndex(0);
  }
  EXPECT_EQ(b.Glyphs().size(), 4u);
  b.SetActiveImage(nullptr);
  EXPECT_TRUE(b.Glyphs().empty());
}

TEST(TransparentButton, DownStaysPressedAndClicksFollowTheRelease) {
  TestApp();
  TORVTransparentButton b;
  int clicks = 0;
  b.OnClick = [&](TORVTransparentButton&) { ++clicks; };
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b.PressedLook());
  b.SetDown(true);
  // A button held down still reports clicks, and releasing the mouse does not lift it; only
  // SetDown(false) does.
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(b.PressedLook());
  EXPECT_EQ(clicks, 2);
  b.SetDown(false);
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
  // (60, 60) is outside the 40 x 40 button, so the press that began inside is abandoned.
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(60, 60));
  EXPECT_EQ(clicks, 2) << "released outside: no click";
  b.setEnabled(false);
  QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 2);
}

TEST(TransparentButton, TheCaptionsAcceleratorClicksWhileEnabled) {
  TestApp();
  QWidget form;
  form.resize(200, 100);
  auto* b = new TORVTransparentButton(&form);
  b->SetCaption("&Save");
  auto* other = new TORVTransparentButton(&form);
  other->move(60, 0);
  other->SetCaption("Fish && Chips");
  int clicks = 0, otherClicks = 0;
  b->OnClick = [&](TORVTransparentButton&) { ++clicks; };
  other->OnClick = [&](TORVTransparentButton&) { ++otherClicks; };
  form.show();
  // Qt delivers shortcuts only in the active window, so the key clicks below would have no effect
  // before activation.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(otherClicks, 0) << "\"&&\" is a plain ampersand, no accelerator";
  b->setEnabled(false);
  QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);
  b->setEnabled(true);
  b->SetCaption("Load");  // the old accelerator goes with the old caption
  QTest::keyClick(&form, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(clicks, 1);

  // The marked letter is underlined and the "&" itself is not drawn: the caption is as wide as
  // the plain word.
  b->SetCaption("&Save");
  b->resize(80, 40);
  TORVTransparentButton plain;
  plain.SetCaption("Save");
  plain.resize(80, 40);
  const QImage marked = b->grab().toImage(), unmarked = plain.grab().toImage();
  // Finds the leftmost and rightmost columns with dark pixels, ignoring the top and bottom five
  // rows. An image without ink leaves `first` at the width and `last` at -1.
  auto inkColumns = [](const QImage& img, int& first, int& last) {
    first = img.width(), last = -1;
    for (int x = 0; x < img.width(); ++x)
      for (int y = 5; y < img.height() - 5; ++y)
        if (qGray(img.pixel(x, y)) < 100) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
  };
  int f1, l1, f2, l2;
  inkColumns(marked, f1, l1);
  inkColumns(unmarked, f2, l2);
  // Guards the comparison: two images without any ink would otherwise agree on their limits and
  // pass the checks for nearly equal columns.
  ASSERT_LT(f2, l2);
  EXPECT_NEAR(f1, f2, 2);  // the underline may reach a pixel past the letter's ink
  EXPECT_NEAR(l1, l2, 2);
  EXPECT_NE(marked, unmarked) << "the accelerator is underlined";
}

TEST(AOLButton, CaptionLinesSettingLabelAndAction) {
  TestApp();
  TAOLButton b;
  EXPECT_EQ(b.size(), QSize(89, 23));
  EXPECT_EQ(b.Color(), QColor(0x3F, 0x3F, 0x3F));
  b.resize(50, 40);
  b.SetCaption("Mark Depthlonger");
  // Font widths differ between machines, so this makes sure the caption really is too wide for the
  // button before its wrapping is checked.
  ASSERT_GT(QFontMetrics(b.CaptionFont()).horizontalAdvance(b.Caption()), 40);
  EXPECT_EQ(b.CaptionLines(), (QStringList{"Mark", "Depthlonger"}));
  // Lines break only at blanks, so a single word stays whole even where it does not fit.
  b.SetCaption("Unbreakablecaption");
  EXPECT_EQ(b.CaptionLines(), QStringList{"Unbreakablecaption"});
  b.SetCaption("Go");
  EXPECT_EQ(b.CaptionLines(), QStringList{"Go"});
  b.SetSettingVal("5");
  EXPECT_EQ(b.SettingLabel(), "  5  ");
  b.SetCaption("");
  EXPECT_EQ(b.SettingVal(), "") << "an empty caption clears the setting value";

  QWidget parent;
  TAOLButton loose;
  loose.setObjectName("btnLock");
  loose.setParent(&parent);
  EXPECT_EQ(loose.Caption(), "btnLock") << "placed on a form, it shows its name";
  loose.setParent(nullptr);
  // Created before the parent is shown, since Qt shows existing children along with their parent
  // but leaves later ones hidden. isVisible() below also needs the parent on screen.
  TAOLButton* child = new TAOLButton(&parent);
  parent.show();
  int clicks = 0;
  child->OnClick = [&](TAOLButton&) { ++clicks; };
  child->SetAction(1);
  QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  child->SetAction(-1);
  EXPECT_TRUE(child->isVisible());
  QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1) << "Action -1: visible but ignores clicks";
  child->SetAction(0);
  EXPECT_FALSE(child->isVisible());
  // Setting the raise colour brings back a button that Action 0 has hidden.
  child->SetRaiseColor(Qt::gray);
  EXPECT_TRUE(child->isVisible());
  child->SetCaption("Hide me");
  // Hiding this way also empties the caption, unlike Action 0, so a caller who shows the button
  // again must set the caption anew.
  child->SetHide(true);
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(child->Caption(), "");
}

TEST(ColorButton, HoverColourWhileThePointerIsOver) {
  TestApp();
  TColorButton b;
  b.SetBackColor(Qt::darkBlue);
  b.SetHoverColor(Qt::yellow);
  Enter(&b);
  // While the pointer is over it, BackColor() returns the hover colour, so the button has to keep
  // the normal colour aside to restore it on leaving.
  EXPECT_EQ(b.BackColor(), QColor(Qt::yellow));
  Leave(&b);
  EXPECT_EQ(b.BackColor(), QColor(Qt::darkBlue));
  b.setText("Step");
  b.resize(60, 24);
  QImage img(b.size(), QImage::Format_RGB32);
  b.render(&img);
  // The point is near the left edge at half height, chosen to hit the background and not the
  // letters of "Step".
  EXPECT_EQ(QColor(img.pixel(5, 12)), QColor(Qt::darkBlue));
}

}  // namespace
