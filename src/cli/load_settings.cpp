#include "cli/load_settings.h"

#include "settings/settings_store.h"

namespace tessel::cli {

FormatChoiceOutcome ParseFormatChoice(const QString& text) {
    FormatChoiceOutcome out;
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        out.choice.fill(true);
        return out;
    }
    const QStringList words = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (words.isEmpty()) out.error = QStringLiteral("--formats needs a list of formats or all");
    for (const QString& word : words) {
        bool known = false;
        for (Format f : kAllFormats) {
            if (word.trimmed().compare(QLatin1String(InfoOf(f).name), Qt::CaseInsensitive) == 0) {
                out.choice[static_cast<size_t>(f)] = true;
                known = true;
            }
        }
        if (!known) {
            out.error = QStringLiteral("unknown format: ") + word;
            return out;
        }
    }
    return out;
}

QString FormatChoiceText(const FormatChoice& choice) {
    QStringList names;
    for (Format f : kAllFormats) {
        if (choice[static_cast<size_t>(f)]) names << QString::fromLatin1(InfoOf(f).name).toLower();
    }
    return names.join(QLatin1Char(','));
}

Settings LoadCheckSettings(const std::optional<FormatChoice>& formats) {
    // Read only: the window program owns the store and writes it at its exit.
    Settings s;
    const settings::SettingsStore store;
    settings::LoadSettings(s, store);
    FormatChoice choice{};
    if (formats) {
        choice = *formats;
    } else if (!settings::StoresFormatChoice(store)) {
        choice.fill(true);
    } else {
        return s;
    }
    for (Format f : kAllFormats) OptionOf(s, f).Check = choice[static_cast<size_t>(f)];
    return s;
}

}  // namespace tessel::cli
