#include "platform/text_codec.h"

namespace tessel::platform {

// Characters the locale cannot represent become '?' (Qt's replacement), as the
// ANSI functions do on Windows.
QByteArray ToAnsi(const QString& text) { return text.toLocal8Bit(); }

QString FromAnsi(const char* bytes) { return QString::fromLocal8Bit(bytes); }

QString FromAnsi(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

}  // namespace tessel::platform
