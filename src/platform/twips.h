// Twips (1/1440 inch) are the unit of every stored place and every layout; the
// widgets convert at the screen's logical DPI.
#pragma once

#include <QRect>

#include <cmath>

class QWidget;

namespace tessel::platform {

inline constexpr double kTwipsPerInch = 1440.0;

// Nearest whole number, a half going to the even neighbour (9.5 -> 10, 8.5 -> 8,
// -2.5 -> -2). The one rounding of every computed place, size and font size.
inline long long RoundHalfEven(double value) {
    double lower = std::floor(value);
    double fraction = value - lower;
    if (fraction > 0.5) return static_cast<long long>(lower) + 1;
    if (fraction < 0.5) return static_cast<long long>(lower);
    long long l = static_cast<long long>(lower);
    return (l % 2 == 0) ? l : l + 1;
}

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
