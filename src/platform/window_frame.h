// A top-level window placed by its outer frame, the rectangle the user sees,
// under a window manager that draws the frame itself.
#pragma once

#include <QRect>

class QWidget;

namespace tessel::platform {

// Places the window so that its outer frame has the frame's left and top edge,
// and with withSize its outer width and height. The window manager tells the
// frame only once it shows the window; until then the frame counts as nothing,
// and the window is fitted once, when it is first shown on screen (not later,
// so that the user's own first move or resize stays).
void PlaceWindowFrame(QWidget* window, const QRect& frame, bool withSize);

// The outer frame as the window reports it now. A placement still waiting for
// the window to be shown is carried out first, so that a window that was never
// shown (one started minimised) reports the place it was given.
QRect WindowFrame(QWidget* window);

}  // namespace tessel::platform
