// Path and name helpers. Each takes the path style: Windows (backslash, "C:\")
// or POSIX (slash, "/"), the one the program uses on Linux.
#pragma once

#include <QString>

#include <optional>

namespace tessel {

enum class PathStyle { Windows, Posix };

// The style of the machine the program runs on.
constexpr PathStyle kNativeStyle = PathStyle::Posix;

QChar Separator(PathStyle style);

// The extension from the last dot on (".TAR.GZ"/".TAR.Z" taken whole), in the
// input's own case; empty when a separator comes before any dot.
QString ArchiveExtension(const QString& text, PathStyle style);

// Long paths shortened to first two pieces, "...", last two pieces.
// A path of more than 256 pieces has no display form.
std::optional<QString> DisplayPath(const QString& text, PathStyle style);

// The text after the last separator; empty when there is none or it ends the text.
QString FileNamePart(const QString& path, PathStyle style);

}  // namespace tessel
