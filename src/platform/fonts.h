// The font of every window, from the four font settings.
#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include "check/settings_record.h"

class QWidget;

namespace tessel::platform {

// Registers installed Japanese faces as substitutes for the Windows face names
// that Linux lacks ("ＭＳ 明朝", "ＭＳ ゴシック", ...). A font keeps the Windows
// name as its family; only the drawing uses the substitute. Runs once.
void InstallFaceSubstitutes();

// True when the face can be drawn: installed, or a Windows name with an installed substitute.
bool IsFaceAvailable(const QString& face);

// The rule every window follows: the window itself, then each control in order,
// gets name = Font_Name, size = Font_Size, bold = Font_Bold, italic = Font_Italic.
// A step that cannot be taken (a face nobody has, a size that is not positive,
// a null control) is skipped and the next one runs.
void ApplyFontRule(QWidget* window, const QList<QWidget*>& controls, const Settings& settings);

// The font the rule gives a widget whose font is base.
QFont FontFromSettings(const QFont& base, const Settings& settings);

}  // namespace tessel::platform
