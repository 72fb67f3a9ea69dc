/*
 * Paints the panel from the outside in: the parent's colour, the shadow, the face, the outer
 * bevel, the border, the inner bevel and last the caption. The bevels and the border share one
 * rectangle, which each ring shrinks by a pixel on every side, so the order of the calls sets the
 * nesting.
 */
#include "Common/components/ORVPanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cstdlib>

TORVPanel::TORVPanel(QWidget* parent) : QWidget(parent) {
  color_ = palette().color(QPalette::Button);
  resize(185, 41);
}

// The offset's sign picks the side left to the shadow: at width 185 an offset of 5 leaves columns
// 0 to 179, one of -5 leaves 5 to 184.
QRect TORVPanel::FaceRect() const {
  QRect r = rect();
  if (type_ != TPanelType::DropShadow) return r;
  if (xOff_ >= 0) r.setRight(r.right() - xOff_); else r.setLeft(r.left() - xOff_);
  if (yOff_ >= 0) r.setBottom(r.bottom() - yOff_); else r.setTop(r.top() - yOff_);
  return r;
}

void TORVPanel::DrawBevel(QPainter& p, QRect& r, TPanelBevel bevel) const {
  if (bevel == TPanelBevel::None) return;
  QColor topLeft, bottomRight;
  if (type_ == TPanelType::Borders) {
    // One colour on all four sides, so Raised and Lowered look alike here.
    topLeft = bottomRight = border_;
  } else {
    topLeft = palette().color(QPalette::Light);
    bottomRight = palette().color(QPalette::Dark);
    if (bevel == TPanelBevel::Lowered) std::swap(topLeft, bottomRight);
  }
  for (int i = 0; i < bevelWidth_ && r.width() > 0 && r.height() > 0; ++i) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    r.adjust(1, 1, -1, -1);
  }
}

void TORVPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor parentColor =
      parentWidget() ? parentWidget()->palette().color(QPalette::Window) : palette().color(QPalette::Window);
  p.fillRect(rect(), parentColor);
  QRect face = FaceRect();
  // The shadow is as large as the widget and clipped by it; the face then covers all of it but the
  // strips on the offset's sides.
  if (type_ == TPanelType::DropShadow)
    p.fillRect(QRect(xOff_, yOff_, width(), height()), shadow_);
  p.fillRect(face, color_);

  QRect r = face;
  DrawBevel(p, r, outer_);
  for (int i = 0; i < borderWidth_ && r.width() > 0; ++i) {
    p.setPen(color_);
    // drawRect with a pen reaches one pixel further right and down than its rectangle, hence the
    // adjustment.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  DrawBevel(p, r, inner_);

  if (!caption_.isEmpty()) {
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const int h = QFontMetrics(font()).height();  // the height of "W"
    QRect line(face.left(), face.top() + (face.height() - h) / 2, face.width(), h);
    p.drawText(line, static_cast<int>((align_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter |
                                      Qt::TextExpandTabs),
               caption_);
  }
}

void TORVPanel::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(e);
}
