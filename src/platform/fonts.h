// The font of every window, from the four font settings.
#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include "platform/font_choice.h"

class QWidget;

namespace tessel::platform {

// Registers installed Japanese faces as substitutes for the Windows face names
// that Linux lacks ("ＭＳ 明朝", "ＭＳ ゴシック", ...). A font keeps the Windows
// name as its family; only the drawing uses the substitute. Runs once.
void InstallFaceSubstitutes();

// True when the face can be drawn: installed, or a Windows name with an installed substitute.
bool IsFaceAvailable(const QString& face);

// The rule every window follows: the window itself, then each control in order,
// gets the font's name, size, bold and italic. A step that cannot be taken (a
// face nobody has, a size that is not positive, a null control) is skipped and
// the next one runs.
void ApplyFontRule(QWidget* window, const QList<QWidget*>& controls, const FontChoice& font);

// The font the rule gives a widget whose font is base.
QFont FontFromChoice(const QFont& base, const FontChoice& font);

}  // namespace tessel::platform
