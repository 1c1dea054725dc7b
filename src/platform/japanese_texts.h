// Qt's own texts (the buttons of a message box, a line edit's menu) and the
// formats of numbers and dates in Japanese, as every text of the program is,
// whatever the locale the program was started under.
#pragma once

namespace tessel::platform {

// Once, after the application object exists. False when Qt's Japanese
// translations are not installed (its texts then stay as they are).
bool UseJapaneseQtTexts();

}  // namespace tessel::platform
