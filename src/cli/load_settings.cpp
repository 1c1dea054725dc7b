#include "cli/load_settings.h"

#include <QDir>

namespace tessel::cli {

Settings LoadCheckSettings() {
    // Until the settings store is wired in, the defaults for the current directory.
    return DefaultSettings(QDir::currentPath());
}

}  // namespace tessel::cli
