// Path and name helpers. Each takes the path style: Windows (backslash, "C:\")
// or POSIX (slash, "/"), the one the program uses on Linux.
#pragma once

#include <QString>

#include <functional>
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

// The text before the last separator; a file in a drive root gives the root
// ("C:\A.LZH" gives "C:\", "/A.LZH" gives "/"). Empty without a separator.
QString DirectoryPart(const QString& path, PathStyle style);

// The key by which two check-list entries count as the same. Windows style
// upper-cases all but full-width small Latin, small Greek and small Cyrillic
// letters; POSIX names are case-sensitive, so the key is the text itself.
QString PathKey(const QString& text, PathStyle style);

// The directory-entry look-up behind LongFormPath: for a path, the name under
// which the file system stores its last component, or nothing when no entry matches.
using EntryLookup = std::function<std::optional<QString>(const QString& path)>;

// Every component of a drive-absolute path as the file system stores it (long
// names in their stored case), the trailing separator dropped; empty for any
// other form of path or when a component cannot be found.
QString LongFormPath(const QString& path, PathStyle style, const EntryLookup& lookup);

}  // namespace tessel
