// The pictures of the check list's five buttons, drawn so that they need no image files.
#pragma once

#include <QIcon>

namespace tessel {

enum class ButtonPicture { AddOne, AddAll, RemoveOne, RemoveAll, GoToFolder };

QIcon PictureOf(ButtonPicture picture);

}  // namespace tessel
