// The one conversion between the program's text (UTF-16) and the locale's
// byte encoding used at every call into a module or the operating system.
#pragma once

#include <QByteArray>
#include <QString>

namespace tessel::platform {

QByteArray ToAnsi(const QString& text);
QString FromAnsi(const char* bytes);
QString FromAnsi(const QByteArray& bytes);

}  // namespace tessel::platform
