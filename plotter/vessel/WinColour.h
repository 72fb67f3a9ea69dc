#pragma once
// Windows colour values (0x00BBGGRR; 0xFF0000nn system colours; -1 none) and QColor.
#include <QColor>
#include <cstdint>

QColor WinColourToQColor(int32_t colour);
int32_t QColorToWinColour(const QColor& c);
