#include "cli/load_settings.h"

#include "settings/settings_store.h"

namespace tessel::cli {

Settings LoadCheckSettings() {
    // Read only: the window program owns the store and writes it at its exit.
    Settings s;
    const settings::SettingsStore store;
    settings::LoadSettings(s, store);
    return s;
}

}  // namespace tessel::cli
