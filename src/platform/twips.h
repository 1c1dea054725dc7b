// Twips (1/1440 inch) are the unit of every stored place and every layout; the
// widgets convert at the screen's logical DPI.
#pragma once

#include <QRect>

#include <cmath>

#include "util/rounding.h"

class QWidget;

namespace tessel::platform {

inline constexpr double kTwipsPerInch = 1440.0;

using tessel::RoundHalfEven;

inline int TwipsToPixels(double twips, double dpi) {
    return static_cast<int>(RoundHalfEven(twips * dpi / kTwipsPerInch));
}

inline int PixelsToTwips(double pixels, double dpi) {
    return static_cast<int>(RoundHalfEven(pixels * kTwipsPerInch / dpi));
}

// The primary screen's logical DPI; 96 when there is no screen (no GUI application).
double ScreenLogicalDpi();

inline int TwipsToPixels(double twips) { return TwipsToPixels(twips, ScreenLogicalDpi()); }
inline int PixelsToTwips(double pixels) { return PixelsToTwips(pixels, ScreenLogicalDpi()); }

// Sets a widget's place and size given in twips (left, top, width, height), at its own screen's DPI.
void SetGeometryTwips(QWidget* widget, const QRect& twips);
// A widget's place and size in twips.
QRect GeometryTwips(const QWidget* widget);

}  // namespace tessel::platform
