// The program's picture, drawn rather than stored: a stack of three archive
// boxes under a check mark.
#pragma once

#include <QPixmap>

namespace tessel::about {

QPixmap ProgramIcon(int size = 32);

}  // namespace tessel::about
