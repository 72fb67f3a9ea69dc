#include "Common/components/GradientBar.h"

#include <QLinearGradient>
#include <QPainter>

void DrawGradientBar(QPainter& painter, const QRect& rect, const QColor& top, const QColor& bottom) {
  if (rect.isEmpty()) return;
  // Colours as plain RGB: no alpha is carried into the bar.
  const QColor a = QColor(top.red(), top.green(), top.blue()), b = QColor(bottom.red(), bottom.green(), bottom.blue());
  if (rect.height() == 1) {
    painter.fillRect(rect, a);
    return;
  }
  QLinearGradient g(QPointF(0, rect.top() + 0.5), QPointF(0, rect.bottom() + 0.5));
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  painter.fillRect(rect, g);
}
