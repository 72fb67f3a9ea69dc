#include "Common/components/ColorButton.h"

#include <QPainter>
#include <QStyleOptionButton>

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {
  back_ = hover_ = palette().color(QPalette::Button);
  fore_ = palette().color(QPalette::ButtonText);
}

void TColorButton::enterEvent(QEnterEvent* e) {
  if (!hovering_) {
    hovering_ = true;
    saved_ = back_;
    back_ = hover_;
    update();
  }
  QPushButton::enterEvent(e);
}

void TColorButton::leaveEvent(QEvent* e) {
  if (hovering_) {
    hovering_ = false;
    back_ = saved_;
    update();
  }
  QPushButton::leaveEvent(e);
}

void TColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = rect();
  const bool focused = hasFocus(), isDefault = this->isDefault();
  if (focused || isDefault) {
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  QRect inner = r;
  const bool pressed = isDown();
  if (pressed) {
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Button));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    inner = r.adjusted(1, 1, -1, -1).translated(1, 1);
  } else {
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = r;
    if (!isEnabled()) opt.state &= ~QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    inner = r.adjusted(2, 2, -2, -2);
  }
  p.fillRect(inner, back_);
  p.setPen(isEnabled() ? fore_ : palette().color(QPalette::Disabled, QPalette::ButtonText));
  p.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text());
  if (focused && isDefault) {
    QStyleOptionFocusRect fr;
    fr.initFrom(this);
    fr.rect = rect().adjusted(4, 4, -4, -4);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fr, &p, this);
  }
}
