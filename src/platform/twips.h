// Twips (1/1440 inch) and pixels, at the logical DPI of the widget's screen.
#pragma once

#include <QRect>

class QWidget;

namespace tessel::platform {

inline constexpr int kTwipsPerInch = 1440;

int TwipsToPixels(int twips, double dpi);
int PixelsToTwips(int pixels, double dpi);

// Sets a widget's place and size given in twips (left, top, width, height).
void SetGeometryTwips(QWidget* widget, const QRect& twips);
// A widget's place and size in twips.
QRect GeometryTwips(const QWidget* widget);

}  // namespace tessel::platform
