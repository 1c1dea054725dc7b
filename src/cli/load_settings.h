// The settings the headless checker works with: the window program's stored
// settings, read only.
#pragma once

#include "check/settings_record.h"

namespace tessel::cli {

Settings LoadCheckSettings();

}  // namespace tessel::cli
