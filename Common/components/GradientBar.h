#pragma once
// A vertical colour gradient from the top colour to the bottom colour, filling a rectangle whose
// corners are both inside it (the depth legend and the palette creator draw their bands so).
#include <QColor>
#include <QRect>

class QPainter;

void DrawGradientBar(QPainter& painter, const QRect& rect, const QColor& top, const QColor& bottom);
