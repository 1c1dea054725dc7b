/*
 * Parses the checker's command line into CliOptions and renders one option table as both the usage
 * text and a bash completion script. kOptions is the table all three read. Find matches an
 * argument against its names, Take checks and stores the value, UsageText lays out the help
 * column, and CompletionScript turns each entry's completion kind and word list into a case arm.
 * ParseArguments walks the arguments once, then checks options that need one another and fills the
 * default for moving. Every refusal is a CliError carrying kExitUsage.
 */
#include "cli/cli_options.h"

#include <string>

namespace tessel::cli {

namespace {

// One word and the enum value it stands for; the three tables below share this shape so one Lookup
// serves them all.
struct Named {
    const char* name;
    int value;
};

constexpr Named kLevelNames[] = {{"simple", kLevelSimple}, {"normal", kLevelNormal}, {"detailed", kLevelDetailed}};
constexpr Named kReportForms[] = {{"log", static_cast<int>(OutputFormat::Log)},
                                  {"jsonl", static_cast<int>(OutputFormat::Jsonl)},
                                  {"csv", static_cast<int>(OutputFormat::Csv)}};
constexpr Named kMoveKinds[] = {{"abnormal", static_cast<int>(TroubleKind::Abnormal)},
                                {"invalid-exe", static_cast<int>(TroubleKind::InvalidExe)},
                                {"too-few", static_cast<int>(TroubleKind::TooFewFiles)}};

// Exact, case-sensitive match against the table's names; no match gives nothing, so e.g. "Normal"
// is refused as a level.
template <size_t N>
std::optional<int> Lookup(const Named (&table)[N], const QString& text) {
    for (const Named& n : table) {
        if (text == QLatin1String(n.name)) return n.value;
    }
    return std::nullopt;
}

// The format table's names in lower case, as --formats takes them.
QString FormatNames(QLatin1Char separator) {
    // A choice with every format on, so FormatChoiceText names the whole table; its commas are
    // then swapped for the wanted separator.
    FormatChoice every{};
    every.fill(true);
    return FormatChoiceText(every).replace(QLatin1Char(','), separator);
}
// Built during static initialisation from the format table; kOptions keeps c_str() pointers into
// these two strings, so they must be defined above it and outlive it.
const std::string kFormatWords = "all " + FormatNames(QLatin1Char(' ')).toStdString();
const std::string kFormatsHelp = "check these formats in this run, comma-separated, or all:\n" +
                                 FormatNames(QLatin1Char(',')).toStdString() +
                                 "\n(default: the stored choice; every format when none is stored)";

// The order of entries is the order of the usage text and of the completion script's case arms.
const OptionSpec kOptions[] = {
    {OptionId::Recursive, "-r", "--recursive", nullptr, "descend into subdirectories"},
    {OptionId::Formats, nullptr, "--formats", "LIST|all", kFormatsHelp.c_str(), Completes::WordList,
     kFormatWords.c_str()},
    {OptionId::FilesFrom, nullptr, "--files-from", "FILE",
     "also check the paths listed in FILE, one per line (- for standard input)", Completes::File},
    {OptionId::Null, "-0", "--null", nullptr, "the list's paths end with NUL instead of a newline (find -print0)"},
    {OptionId::Level, nullptr, "--level", "simple|normal|detailed", "check level (default normal)", Completes::Words,
     "simple normal detailed"},
    {OptionId::MoveTo, nullptr, "--move-to", "DIR",
     "move archives that need attention into DIR (after a detailed check)", Completes::Directory},
    {OptionId::Move, nullptr, "--move", "KINDS",
     "which to move, comma-separated: abnormal,invalid-exe,too-few\n(default with --move-to: abnormal)",
     Completes::WordList, "abnormal invalid-exe too-few"},
    {OptionId::Format, nullptr, "--format", "log|jsonl|csv",
     "report form (default log: the lines of the window program's log)", Completes::Words, "log jsonl csv"},
    {OptionId::Jobs, "-j", "--jobs", "N",
     "check in N worker processes (default: one per core); each archive is\n"
     "checked apart from the run, and one whose worker ends or stalls is\n"
     "checked again in another; -j 1 checks in this process instead, where\n"
     "a module that crashes or hangs ends or holds up the whole run",
     Completes::Words, "1 2 4 8"},
    {OptionId::StallTimeout, nullptr, "--stall-timeout", "SECONDS",
     "end a worker whose check reads nothing for SECONDS (default 300); the\n"
     "archive is reported as not completed and never moved",
     Completes::Words, "60 300 900"},
    {OptionId::Record, nullptr, "--record", "FILE",
     "keep every verdict, with the archive's content hash, in the SQLite\ndatabase FILE (created when missing)",
     Completes::File},
    {OptionId::SkipUnchanged, nullptr, "--skip-unchanged", nullptr,
     "with --record: an archive whose content already passed at this level\n"
     "or a stricter one is reported from the record without decoding"},
    {OptionId::Help, "-h", "--help", nullptr, "show this text"},
    {OptionId::Version, nullptr, "--version", nullptr, "show the version and the modules found"},
};

// Linear search; every entry's long name is compared, its short name only when it has one.
const OptionSpec* Find(const QString& name) {
    for (const OptionSpec& o : kOptions) {
        if (name == QLatin1String(o.longName) || (o.shortName && name == QLatin1String(o.shortName))) return &o;
    }
    return nullptr;
}

CliError Refused(const QString& reason) { return CliError{kExitUsage, reason, true}; }

// Refuses text that is not an int and numbers outside low..high inclusive; with 1..256, "0", "300"
// and "x" all give nothing.
std::optional<int> Number(const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= low && n <= high ? std::optional<int>(n) : std::nullopt;
}

// Takes one option's value into the options; an error when the value does not fit.
std::optional<CliError> Take(const OptionSpec& spec, const QString& v, CliOptions& o) {
    // Options without a value (recursive, null, skip-unchanged, help, version) get an empty v and
    // only set their flag.
    switch (spec.id) {
        case OptionId::FilesFrom:
            // A second --files-from is refused, while the other value options, when repeated, just
            // overwrite the earlier value.
            if (o.filesFrom) return Refused(QStringLiteral("--files-from may be given once"));
            if (v.isEmpty()) return Refused(QStringLiteral("--files-from needs a file"));
            o.filesFrom = v;
            break;
        case OptionId::Formats: {
            const FormatChoiceOutcome chosen = ParseFormatChoice(v);
            if (!chosen.error.isEmpty()) return Refused(chosen.error);
            o.formats = chosen.choice;
            break;
        }
        case OptionId::Record:
            if (v.isEmpty()) return Refused(QStringLiteral("--record needs a file"));
            o.record = v;
            break;
        case OptionId::Level:
            if (auto level = Lookup(kLevelNames, v)) {
                o.level = static_cast<InspectLevel>(*level);
            } else {
                return Refused(QStringLiteral("unknown level: ") + v);
            }
            break;
        case OptionId::Format:
            if (auto format = Lookup(kReportForms, v)) {
                o.format = static_cast<OutputFormat>(*format);
            } else {
                return Refused(QStringLiteral("unknown format: ") + v);
            }
            break;
        case OptionId::MoveTo:
            if (v.isEmpty()) return Refused(QStringLiteral("--move-to needs a directory"));
            o.moveTo = v;
            break;
        case OptionId::Move:
            // Each --move starts from no kinds, so the last one given wins; an empty list or one
            // of only commas leaves every kind off.
            o.moveKinds = {};
            for (const QString& k : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                auto kind = Lookup(kMoveKinds, k.trimmed());
                if (!kind) return Refused(QStringLiteral("unknown kind to move: ") + k);
                // The kind's enum value is the index into moveKinds.
                o.moveKinds[static_cast<size_t>(*kind)] = true;
            }
            break;
        case OptionId::Jobs:
            if (auto n = Number(v, 1, 256)) {
                o.jobs = *n;
            } else {
                return Refused(QStringLiteral("-j needs a number from 1 to 256"));
            }
            break;
        case OptionId::StallTimeout:
            if (auto n = Number(v, 1, 86400)) {
                o.stallSeconds = *n;
            } else {
                return Refused(QStringLiteral("--stall-timeout needs a number of seconds from 1 to 86400"));
            }
            break;
        case OptionId::Recursive: o.recursive = true; break;
        case OptionId::Null: o.nulSeparated = true; break;
        case OptionId::SkipUnchanged: o.skipUnchanged = true; break;
        case OptionId::Help: o.help = true; break;
        case OptionId::Version: o.version = true; break;
    }
    return std::nullopt;
}

}  // namespace

std::span<const OptionSpec> Options() { return kOptions; }

// The format list on the first line comes from the same format table, upper-cased and joined with
// a comma and space.
QString UsageText() {
    QString text =
        QStringLiteral(
            "Usage: tesselvar-check [options] PATH...\n"
            "Checks archives (%1, self-extracting EXE) with the archiver modules of Tesselvar.\n"
            "Each PATH is an archive or a directory; files in directories are taken as the window program's\n"
            "file list would show them, from its stored settings.\n"
            "\n")
            .arg(FormatNames(QLatin1Char(',')).toUpper().replace(QLatin1Char(','), QStringLiteral(", ")));
    // Names shorter than 26 characters are padded to column 27 so their help starts on the same
    // line; longer ones end their line and the help starts on the next, indented 27 spaces. "
    // --stall-timeout SECONDS" (25) fits, "  --level simple|normal|detailed" (32) wraps.
    constexpr qsizetype kColumn = 27;  // where the help of each option begins
    for (const OptionSpec& o : kOptions) {
        QString name = QStringLiteral("  ");
        if (o.shortName) name += QLatin1String(o.shortName) + QStringLiteral(", ");
        name += QLatin1String(o.longName);
        if (o.argument) name += QLatin1Char(' ') + QLatin1String(o.argument);
        text +=
            name.size() < kColumn - 1 ? name.leftJustified(kColumn) : name + QLatin1Char('\n') + QString(kColumn, ' ');
        // A newline inside the help is followed by the same indent, so help of several lines stays
        // in its column.
        text += QString::fromLatin1(o.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(kColumn, ' '));
        text += QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\n"
        "Exit status:\n"
        "  0  every archive passed\n"
        "  1  at least one archive needs attention\n"
        "  2  usage error, a named path that does not exist or is not a regular file or directory,\n"
        "     an unreadable file list, no module, or a record (--record) that cannot be used or written\n"
        "  3  the check of at least one archive could not be completed (its checking process\n"
        "     ended or stalled twice); such an archive is never moved\n"
        "  4  the run stopped on an error: the report could not be written, or a worker could\n"
        "     not be started\n"
        "Ended by SIGINT, SIGTERM, SIGHUP or a closed output pipe (SIGPIPE), the run stops cleanly and\n"
        "then ends by that signal (a shell shows 128 + its number).\n");
    return text;
}

// One case arm per option that completes something, matched on the previous word, with short and
// long names as alternatives. Other words fall to the end: option names when the current word
// starts with -, file names otherwise.
QString CompletionScript() {
    QString arms;
    QStringList names;
    for (const OptionSpec& o : kOptions) {
        if (o.shortName) names << QLatin1String(o.shortName);
        names << QLatin1String(o.longName);
        if (o.completes == Completes::Nothing) continue;
        arms += QStringLiteral("        ") + (o.shortName ? QLatin1String(o.shortName) + QLatin1Char('|') : QString()) +
                QLatin1String(o.longName) + QStringLiteral(")\n");
        switch (o.completes) {
            case Completes::Words:
                arms += QStringLiteral("            COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))\n")
                            .arg(QLatin1String(o.words));
                break;
            // The text up to the last comma is kept as a prefix and only the word after it is
            // completed, with no trailing space so another comma can follow; e.g. "abnormal,in"
            // offers "abnormal,invalid-exe".
            case Completes::WordList:
                arms += QStringLiteral(
                            "            local words=\"%1\" done=\"\"\n"
                            "            if [[ \"$cur\" == *,* ]]; then done=\"${cur%,*},\"; fi\n"
                            "            COMPREPLY=($(compgen -P \"$done\" -W \"$words\" -- \"${cur##*,}\"))\n"
                            "            compopt -o nospace 2>/dev/null\n")
                            .arg(QLatin1String(o.words));
                break;
            case Completes::Directory:
                arms += QStringLiteral(
                    "            compopt -o filenames 2>/dev/null\n"
                    "            COMPREPLY=($(compgen -d -- \"$cur\"))\n");
                break;
            case Completes::File:
                arms += QStringLiteral(
                    "            compopt -o filenames 2>/dev/null\n"
                    "            COMPREPLY=($(compgen -f -- \"$cur\"))\n");
                break;
            case Completes::Nothing: break;
        }
        arms += QStringLiteral("            return ;;\n");
    }
    // %1 at the end becomes every short and long option name, offered when the current word starts
    // with -.
    return QStringLiteral(
               "# bash completion for tesselvar-check (made from the checker's option table)\n"
               "_tesselvar_check() {\n"
               "    local cur prev\n"
               "    COMPREPLY=()\n"
               "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
               "    prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
               "    case \"$prev\" in\n") +
           arms +
           QStringLiteral(
               "    esac\n"
               "    if [[ \"$cur\" == -* ]]; then\n"
               "        COMPREPLY=($(compgen -W \"%1\" -- \"$cur\"))\n"
               "        return\n"
               "    fi\n"
               "    compopt -o filenames 2>/dev/null\n"
               "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
               "}\n"
               "complete -F _tesselvar_check tesselvar-check\n")
               .arg(names.join(QLatin1Char(' ')));
}

// A lone - and every argument after -- are taken as paths, even when they start with -.
CliResult<CliOptions> ParseArguments(const QStringList& arguments) {
    CliOptions o;
    bool moveGiven = false;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (onlyPaths || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            o.paths << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            onlyPaths = true;
            continue;
        }
        const OptionSpec* spec = Find(a);
        QString value;
        // Only -j may carry its value attached: -j4 is -j with value 4. Any other unknown word
        // beginning with - is refused. Other options take the next argument as their value, even
        // one starting with -.
        if (spec == nullptr && a.startsWith(QLatin1String("-j")) && a.size() > 2) {
            spec = Find(QStringLiteral("-j"));  // -jN
            value = a.mid(2);
        } else if (spec == nullptr) {
            return Refused(QStringLiteral("unknown option: ") + a);
        } else if (spec->argument) {
            // A value option given as the last argument is refused rather than given an empty
            // value.
            if (i + 1 >= arguments.size()) return Refused(a + QStringLiteral(" needs a value"));
            value = arguments[++i];
        }
        // Noted before Take so the checks below know --move was given even when its list left
        // every kind off.
        if (spec->id == OptionId::Move) moveGiven = true;
        if (std::optional<CliError> e = Take(*spec, value, o)) return *e;
    }
    // These rules are checked after all arguments, so the order of options on the command line
    // does not matter.
    if (o.nulSeparated && !o.filesFrom) return Refused(QStringLiteral("-0 needs --files-from FILE"));
    if (moveGiven && !o.moveTo) return Refused(QStringLiteral("--move needs --move-to DIR"));
    if (o.skipUnchanged && !o.record) return Refused(QStringLiteral("--skip-unchanged needs --record FILE"));
    // Without --move only the first slot is on, matching the help's default of abnormal.
    if (o.moveTo && !moveGiven) o.moveKinds = {true, false, false};
    // --help and --version need no paths; otherwise at least one path or a --files-from list is
    // required.
    if (!o.help && !o.version && o.paths.isEmpty() && !o.filesFrom) {
        return Refused(QStringLiteral("no archive or directory given"));
    }
    return o;
}

}  // namespace tessel::cli
