// The settings the headless checker works with: the window program's stored
// settings, read only, with the formats chosen for one run.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "check/archiver.h"
#include "check/settings_record.h"

namespace tessel::cli {

// Which formats a run checks, one flag per row of the format table.
using FormatChoice = std::array<bool, kFormatCount>;

// "all", or a comma-separated list of format names in any case ("7z,tar,zip");
// an error names the word that is no format.
struct FormatChoiceOutcome {
    FormatChoice choice{};
    QString error;
};
FormatChoiceOutcome ParseFormatChoice(const QString& text);

// The words of the chosen formats, as ParseFormatChoice reads them: "lzh,cab".
QString FormatChoiceText(const FormatChoice& choice);

// The stored settings. Formats: the given choice; else the stored one; and when
// the store holds no choice of formats at all (a new user), every format: the
// checker is asked about the archives it is given, not about the window's defaults.
Settings LoadCheckSettings(const std::optional<FormatChoice>& formats = std::nullopt);

}  // namespace tessel::cli
