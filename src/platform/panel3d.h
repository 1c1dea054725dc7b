// A raised 3-D panel that holds other controls.
#pragma once

#include <QFrame>

namespace tessel::platform {

class Panel3D : public QFrame {
    Q_OBJECT

public:
    explicit Panel3D(QWidget* parent = nullptr) : QFrame(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    }
};

}  // namespace tessel::platform
