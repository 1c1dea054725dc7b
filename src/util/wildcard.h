// Wildcard names, as the file lists filter them.
#pragma once

#include <QString>

namespace tessel {

// Whether a file name matches a ";"-joined list of wildcard patterns ("*" any
// run, "?" one character), compared without regard to case.
bool MatchesFilePattern(const QString& fileName, const QString& pattern);

}  // namespace tessel
