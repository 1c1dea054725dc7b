// The file list's filter: which archives the current settings would check.
#pragma once

#include <QString>

#include "check/settings_record.h"

namespace tessel {

// The pattern the file list shows, e.g. "*.LZH;*.ARJ;*.CAB"; a pattern that
// matches no ordinary file when no format is on.
QString FileFilterPattern(const Settings& settings);

}  // namespace tessel
