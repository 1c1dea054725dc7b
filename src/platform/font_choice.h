// A font as the program's settings and the font dialog name it.
#pragma once

#include <QString>

namespace tessel::platform {

struct FontChoice {
    QString name;
    double size = 0;  // points; the dialog accepts a fraction such as 9.5
    bool bold = false;
    bool italic = false;

    friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

}  // namespace tessel::platform
