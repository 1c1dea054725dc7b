// Creates a named control at its design place given in twips.
#pragma once

#include <QRect>
#include <QWidget>

#include "platform/twips.h"

namespace tessel::platform {

template <typename W>
W* MakeAtTwips(QWidget* parent, const char* name, const QRect& twips) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    SetGeometryTwips(w, twips);
    return w;
}

}  // namespace tessel::platform
