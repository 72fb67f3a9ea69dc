/*
 * Draws the LED by recolouring a shared 17 x 17 template. TemplateImage and MaskImage are each
 * built once; Redraw copies the template, swaps its lime for ledColor_ and clears what the mask
 * leaves out, and paintEvent centres the result. A status change, by the caller or by the blink
 * timer, sets the colour and redraws. With auto size on and no layout in charge, resizing snaps
 * back to the picture.
 */
#include "Common/components/ORVLED.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>

namespace {

constexpr int kSize = 17;
// 8 is the middle of pixels 0 to 16; a radius of 6.5 reaches from 2 to 14, 13 pixels across.
constexpr double kCentre = 8.0, kRadius = 6.5;

bool InDisc(int x, int y, double r = kRadius) {
  double dx = x - kCentre, dy = y - kCentre;
  return dx * dx + dy * dy <= r * r;
}

}  // namespace

const QImage& TORVLED::TemplateImage() {
  static const QImage img = [] {
    QImage t(kSize, kSize, QImage::Format_RGB32);
    t.fill(Qt::black);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (!InDisc(x, y)) continue;
        QRgb c = qRgb(0, 255, 0);
        // Pixels between radius 5.5 and 6.5 form the rim. Rim and highlight must differ from pure
        // lime, or Redraw would recolour them.
        if (!InDisc(x, y, kRadius - 1.0)) c = qRgb(128, 128, 128);
        else if ((x == 5 || x == 6) && (y == 5 || y == 6)) c = qRgb(255, 255, 255);
        t.setPixel(x, y, c);
      }
    return t;
  }();
  return img;
}

const QImage& TORVLED::MaskImage() {
  static const QImage img = [] {
    QImage m(kSize, kSize, QImage::Format_RGB32);
    m.fill(Qt::white);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (InDisc(x, y)) m.setPixel(x, y, qRgb(0, 0, 0));
    return m;
  }();
  return img;
}

TORVLED::TORVLED(QWidget* parent) : QWidget(parent) {
  resize(kSize, kSize);
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, [this] { SetStatus(!status_); });
  // status_ starts true, so SetStatus(true) would return early; the colour is set directly.
  ledColor_ = colorOn_;
  Redraw();
}

void TORVLED::SetStatus(bool s) {
  if (s == status_) return;
  status_ = s;
  ledColor_ = s ? colorOn_ : colorOff_;
  // The handler sees the new LedColor but the old picture; a colour it sets for the present state
  // is still used by the Redraw that follows.
  if (OnChange) OnChange(*this);
  Redraw();
}

void TORVLED::SetColorOn(const QColor& c) {
  colorOn_ = c;
  if (status_) ledColor_ = c;
}

void TORVLED::SetColorOff(const QColor& c) {
  colorOff_ = c;
  if (!status_) ledColor_ = c;
}

void TORVLED::SetActive(bool a) {
  active_ = a;
  // Stopping leaves the LED in the state the last tick gave it.
  if (a) timer_.start(); else timer_.stop();
}

void TORVLED::Redraw() {
  // The lime body takes the LED's colour; the mask keeps the parent's background around it.
  QImage pic = TemplateImage().convertToFormat(QImage::Format_ARGB32);
  const QImage& mask = MaskImage();
  const QRgb lime = qRgb(0, 255, 0), led = ledColor_.rgb();
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) {
      if (mask.pixel(x, y) != qRgb(0, 0, 0)) pic.setPixel(x, y, qRgba(0, 0, 0, 0));
      else if (pic.pixel(x, y) == lime) pic.setPixel(x, y, led);
    }
  picture_ = pic;
  update();
}

void TORVLED::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage((width() - picture_.width()) / 2, (height() - picture_.height()) / 2, picture_);
}

void TORVLED::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange) Redraw();
  QWidget::changeEvent(e);
}

// A layout places and sizes its widgets itself, as an aligned control is.
bool TORVLED::FitsPicture() const {
  const QWidget* parent = parentWidget();
  const bool inLayout = parent && parent->layout() && parent->layout()->indexOf(const_cast<TORVLED*>(this)) >= 0;
  return autoSize_ && !inLayout && !picture_.isNull();
}

void TORVLED::SetAutoSize(bool on) {
  autoSize_ = on;
  if (FitsPicture()) resize(picture_.size());
}

void TORVLED::SetBounds(int x, int y, int w, int h) {
  if (FitsPicture()) {
    w = picture_.width();
    h = picture_.height();
  }
  setGeometry(x, y, w, h);
}

void TORVLED::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // resize brings another resizeEvent; the size test ends the chain.
  if (FitsPicture() && size() != picture_.size()) resize(picture_.size());
}
