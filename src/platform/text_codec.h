// The one conversion between the program's text (UTF-16) and the locale's
// byte encoding (UTF-8) used at every call into a module or the operating
// system.
//
// Linux names are bytes and old collections hold names in CP932 or Latin-1
// that are not UTF-8. FromAnsi keeps every such byte, as one character of
// U+F780..U+F7FF, and ToAnsi gives the byte back, so a name read from a
// directory reaches the file again whatever its bytes. (A valid UTF-8 sequence
// of one of those characters is kept byte by byte the same way, so the mapping
// holds for every name.) ReadableText turns such a text into something a
// person can read.
#pragma once

#include <QByteArray>
#include <QString>

namespace tessel::platform {

QByteArray ToAnsi(const QString& text);
QString FromAnsi(const char* bytes);
QString FromAnsi(const QByteArray& bytes);

// Whether the text holds bytes that are not UTF-8 (kept by FromAnsi).
bool HasRawBytes(const QString& text);
// For showing: each "/"-separated part that is not UTF-8 is read as CP932 when
// it is valid CP932, otherwise as Latin-1. Texts without such bytes come back
// as they are.
QString ReadableText(const QString& text);

}  // namespace tessel::platform
