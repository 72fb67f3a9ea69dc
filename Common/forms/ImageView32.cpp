/*
 * Keeps the full bitmap and a scaled copy that Fit rebuilds when the bitmap or the widget size
 * changes, so painting only draws the ready copy with the selection on top. Mouse events pass to
 * whichever handlers the owner has set.
 */
#include "Common/forms/ImageView32.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "Common/exchange/AreaSelection.h"

TImageView32::TImageView32(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, and OnMouseMove would miss plain
  // hovering.
  setMouseTracking(true);
  // Qt no longer clears the background, so paintEvent must fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageView32::SetBitmap(const QImage& image) {
  image_ = image;
  Fit();
  update();
}

void TImageView32::Fit() {
  if (image_.isNull()) {
    shown_ = QSize(0, 0);
    scaled_ = QImage();
    return;
  }
  // Fitted exactly as the selector's frame counts it.
  int w, h;
  TAreaSelection::Displayed(image_.width(), image_.height(), w, h);
  shown_ = QSize(w, h);
  scaled_ = image_.scaled(shown_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage TImageView32::Shown() const {
  QImage out(size(), QImage::Format_ARGB32);
  QWidget* self = const_cast<TImageView32*>(this);
  self->render(&out);
  return out;
}

void TImageView32::SetSelection(const QRect& r) {
  selection_ = r;
  update();
}

void TImageView32::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (!scaled_.isNull()) p.drawImage(0, 0, scaled_);
  if (!selection_.isEmpty()) {
    // White dashes on a black line: plain on any colour of the map or the relief.
    const QRect r = selection_.adjusted(0, 0, -1, -1);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(r);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawRect(r);
  }
}

void TImageView32::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(e);
}
void TImageView32::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(e);
}
void TImageView32::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp) OnMouseUp(e);
}
void TImageView32::resizeEvent(QResizeEvent*) { Fit(); }
