/*
 * Multiplies the geometry of a window's child widgets, its font and its own size by one
 * percentage; a second call scales the result again, so 80 percent applied twice leaves 64.
 */
#include "Common/components/Scale.h"

#include <QLayout>
#include <algorithm>
#include <cmath>

namespace {

// Halves go to the even neighbour in the default rounding mode: 5 at 50 percent is 2.5 and becomes
// 2, while 7 gives 3.5 and becomes 4.
int Scaled(int v, int percent) { return static_cast<int>(std::nearbyint(v * percent / 100.0)); }

void ScaleFont(QWidget* w, int percent) {
  QFont f = w->font();
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * percent / 100.0);
  else if (f.pixelSize() > 0) f.setPixelSize(std::max(1, Scaled(f.pixelSize(), percent)));
  w->setFont(f);
}

}  // namespace

void TScale::ApplyScale() {
  if (!owner_ || !owner_->isWindow() || percent_ == 100 || percent_ <= 0) return;
  // Every control's place and size, then the form's; fonts follow (variable pitch, as the
  // scaled form uses).
  for (QWidget* w : owner_->findChildren<QWidget*>()) {
    if (w->isWindow()) continue;
    const QRect g = w->geometry();
    w->setGeometry(Scaled(g.x(), percent_), Scaled(g.y(), percent_), Scaled(g.width(), percent_),
                   Scaled(g.height(), percent_));
  }
  QFont f = owner_->font();
  f.setFixedPitch(false);
  owner_->setFont(f);
  ScaleFont(owner_, percent_);
  owner_->resize(Scaled(owner_->width(), percent_), Scaled(owner_->height(), percent_));
}
