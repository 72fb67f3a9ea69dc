#include "Common/components/ButtonComps.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TAOLButton::TAOLButton(QWidget* parent) : QWidget(parent) {
  resize(89, 23);
  font_ = QFont("Arial", 8, QFont::Bold);
  valueFont_ = QFont("Arial", 8);
  setMouseTracking(true);
}

void TAOLButton::SetCaption(const QString& s) {
  caption_ = s;
  if (s.isEmpty()) settingVal_.clear();
  update();
}

void TAOLButton::SetRaiseColor(const QColor& c) {
  raiseColor_ = c;
  setVisible(true);
  update();
}

void TAOLButton::SetAction(int a) {
  action_ = a;
  setVisible(a != 0);
  setEnabled(a != -1);
}

void TAOLButton::SetHide(bool h) {
  hide_ = h;
  if (h) {
    SetCaption(QString());
    setVisible(false);
  } else {
    setVisible(true);
  }
}

QStringList TAOLButton::CaptionLines(int extra) const {
  const int tw = QFontMetrics(font_).horizontalAdvance(caption_) + extra;
  const int blank = caption_.indexOf(' ');
  if (tw > width() - 10 && blank >= 0) return {caption_.left(blank), caption_.mid(blank + 1)};
  return {caption_};
}

void TAOLButton::DrawNormal(QPainter& p) {
  const int W = width(), H = height();
  p.fillRect(QRect(1, 1, W - 2, H - 2), color_);
  p.fillRect(QRect(0, 0, 2, H), raiseColor_);
  p.fillRect(QRect(0, 0, W, 2), raiseColor_);
  p.fillRect(QRect(W - 2, 0, 2, H), Qt::black);
  p.fillRect(QRect(0, H - 2, W, 2), Qt::black);

  p.setFont(font_);
  p.setPen(Qt::white);
  QFontMetrics fm(font_);
  const int th = fm.height();
  const QStringList lines = CaptionLines();
  auto centred = [&](const QString& s, int cy) {
    p.drawText(QRect(0, cy - th / 2, W, th), Qt::AlignHCenter | Qt::AlignVCenter, s);
  };
  if (settingVal_.isEmpty()) {
    if (lines.size() == 1) centred(lines[0], H / 2);
    else { centred(lines[0], H / 3); centred(lines[1], 2 * (H / 3)); }
  } else {
    if (lines.size() == 1) centred(lines[0], H / 3);
    else { centred(lines[0], H / 4); centred(lines[1], 2 * (H / 4)); }
    p.setFont(valueFont_);
    QFontMetrics vm(valueFont_);
    const QString label = SettingLabel();
    const int lw = vm.horizontalAdvance(label);
    QRect box((W - lw) / 2, H - th - 6, lw, th);
    QPainterPath path;
    path.addRoundedRect(box, 3, 3);
    p.fillPath(path, QColor(192, 192, 192));
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, label);
  }
  p.setPen(Qt::black);
  p.drawRect(0, 0, W - 1, H - 1);
}

void TAOLButton::DrawPressed(QPainter& p) {
  const int W = width(), H = height();
  p.fillRect(rect(), color_);
  p.fillRect(QRect(0, 1, W, 1), Qt::black);
  p.setFont(font_);
  p.setPen(Qt::white);
  QFontMetrics fm(font_);
  const int dash = fm.horizontalAdvance("--"), th = fm.height();
  const QStringList lines = CaptionLines(dash);
  if (lines.size() == 1) {
    const int x = W / 2 + 2 - (fm.horizontalAdvance(lines[0]) + dash) / 2;
    p.drawText(QRect(x, H / 2 - th / 2, W, th), Qt::AlignLeft | Qt::AlignVCenter, lines[0]);
  } else {
    const int ys[2] = {H / 3 + 2, 2 * (H / 3)};
    for (int i = 0; i < 2; ++i) {
      const int x = W / 2 + 2 - fm.horizontalAdvance(lines[i]) / 2;
      p.drawText(QRect(x, ys[i] - th / 2, W, th), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
  }
  p.setPen(Qt::black);
  p.drawRect(0, 0, W - 1, H - 1);
}

void TAOLButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (isDown_ && isEnabled()) DrawPressed(p);
  else DrawNormal(p);
}

void TAOLButton::mousePressEvent(QMouseEvent* e) {
  isDown_ = true;
  if (e->button() == Qt::LeftButton && isEnabled()) {
    if (OnMouseDown) OnMouseDown(*this, e);
    update();
  }
}

void TAOLButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool wasDown = isDown_;
  isDown_ = false;
  if (e->button() != Qt::LeftButton || !isEnabled()) return;
  if (OnMouseUp) OnMouseUp(*this, e);
  const QPoint pt = e->position().toPoint();
  const bool inside = pt.x() >= 0 && pt.x() < width() && pt.y() >= 0 && pt.y() < height();
  update();
  if (inside && wasDown && OnClick) OnClick(*this);
}

void TAOLButton::mouseMoveEvent(QMouseEvent* e) {
  if (isEnabled() && OnMouseMove) OnMouseMove(*this, e);
  if (isDown_ && !rect().contains(e->position().toPoint())) {
    isDown_ = false;
    update();
  }
}

void TAOLButton::leaveEvent(QEvent*) { update(); }

void TAOLButton::changeEvent(QEvent* e) {
  // Placed on a form, the button first shows its own name.
  if (e->type() == QEvent::ParentChange && parentWidget()) SetCaption(objectName());
  QWidget::changeEvent(e);
}
