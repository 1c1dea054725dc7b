// Command-line options of the headless checker, from one table: the parser,
// --help and the bash completion are made from it, and a test holds the
// manual page's option list to it.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>

#include "check/engine.h"
#include "cli/cli_result.h"
#include "cli/load_settings.h"

namespace tessel::cli {

enum class OutputFormat { Log, Jsonl, Csv };

// How long a worker's check may read nothing before it is ended: longer than
// a slow disk or a network share takes to answer, and than a member that
// honestly expands takes between two reads of its archive.
constexpr int kDefaultStallSeconds = 300;

struct CliOptions {
    QStringList paths;
    std::optional<QString> filesFrom;  // a file listing more paths; "-" is standard input
    bool nulSeparated = false;         // that list is NUL-separated (find -print0)
    bool recursive = false;
    std::optional<FormatChoice> formats;  // the formats of this run, over the stored choice
    InspectLevel level = kLevelNormal;
    std::optional<QString> moveTo;
    std::array<bool, 3> moveKinds{};  // indexed like Settings::Move
    OutputFormat format = OutputFormat::Log;
    int jobs = 0;  // 0: one worker per core
    int stallSeconds = kDefaultStallSeconds;
    std::optional<QString> record;  // the record of verdicts to keep
    bool skipUnchanged = false;
    bool help = false;
    bool version = false;
};

enum class OptionId {
    Recursive,
    Formats,
    FilesFrom,
    Null,
    Level,
    MoveTo,
    Move,
    Format,
    Jobs,
    StallTimeout,
    Record,
    SkipUnchanged,
    Help,
    Version,
};

// What the shell completes after an option.
enum class Completes { Nothing, Words, WordList, Directory, File };

struct OptionSpec {
    OptionId id;
    const char* shortName;  // "-r", or nullptr
    const char* longName;   // "--recursive"
    const char* argument;   // its value as the help shows it ("FILE"); nullptr when it takes none
    const char* help;       // one line of help per "\n"
    Completes completes = Completes::Nothing;
    const char* words = nullptr;  // the values completion offers, space-separated
};

std::span<const OptionSpec> Options();

CliResult<CliOptions> ParseArguments(const QStringList& arguments);
QString UsageText();
// The bash completion script, as data/completion/tesselvar-check holds it.
QString CompletionScript();

}  // namespace tessel::cli
