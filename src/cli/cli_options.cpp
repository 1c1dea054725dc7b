#include "cli/cli_options.h"

namespace tessel::cli {

namespace {

struct Named {
    const char* name;
    int value;
};

constexpr Named kLevels[] = {{"simple", kLevelSimple}, {"normal", kLevelNormal}, {"detailed", kLevelDetailed}};
constexpr Named kOutputFormats[] = {{"log", static_cast<int>(OutputFormat::Log)},
                                    {"jsonl", static_cast<int>(OutputFormat::Jsonl)},
                                    {"csv", static_cast<int>(OutputFormat::Csv)}};
constexpr Named kMoveKinds[] = {{"abnormal", static_cast<int>(TroubleKind::Abnormal)},
                                {"invalid-exe", static_cast<int>(TroubleKind::InvalidExe)},
                                {"too-few", static_cast<int>(TroubleKind::TooFewFiles)}};

template <size_t N>
std::optional<int> Lookup(const Named (&table)[N], const QString& text) {
    for (const Named& n : table) {
        if (text == QLatin1String(n.name)) return n.value;
    }
    return std::nullopt;
}

}  // namespace

QString UsageText() {
    return QStringLiteral(
        "Usage: tesselvar-check [options] PATH...\n"
        "Checks archives (LZH, ZIP, ARJ, CAB, self-extracting EXE) with the archiver modules of Tesselvar.\n"
        "Each PATH is an archive or a directory; files in directories are taken as the window program's\n"
        "file list would show them, from its stored settings.\n"
        "\n"
        "  -r, --recursive          descend into subdirectories\n"
        "  --files-from FILE        also check the paths listed in FILE, one per line (- for standard input)\n"
        "  -0, --null               the list's paths end with NUL instead of a newline (find -print0)\n"
        "  --level simple|normal|detailed\n"
        "                           check level (default normal)\n"
        "  --move-to DIR            move archives that need attention into DIR (after a detailed check)\n"
        "  --move KINDS             which to move, comma-separated: abnormal,invalid-exe,too-few\n"
        "                           (default with --move-to: abnormal)\n"
        "  --format log|jsonl|csv   report form (default log: the lines of the window program's log)\n"
        "  -j, --jobs N             check in N worker processes (default: one per core); each archive is\n"
        "                           checked apart from the run, and one whose worker ends or stalls is\n"
        "                           checked again in another; -j 1 checks in this process instead, where\n"
        "                           a module that crashes or hangs ends or holds up the whole run\n"
        "  --stall-timeout SECONDS  end a worker whose check reads nothing for SECONDS (default 300); the\n"
        "                           archive is reported as not completed and never moved\n"
        "  --record FILE            keep every verdict, with the archive's content hash, in the SQLite\n"
        "                           database FILE (created when missing)\n"
        "  --skip-unchanged         with --record: an archive whose content already passed at this level\n"
        "                           or a stricter one is reported from the record without decoding\n"
        "  -h, --help               show this text\n"
        "  --version                show the version and the modules found\n"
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
}

ParseOutcome ParseArguments(const QStringList& arguments) {
    ParseOutcome out;
    CliOptions& o = out.options;
    bool moveGiven = false;
    bool onlyPaths = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&](const QString& option) -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                out.error = option + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (onlyPaths || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            o.paths << a;
        } else if (a == QLatin1String("--")) {
            onlyPaths = true;
        } else if (a == QLatin1String("-r") || a == QLatin1String("--recursive")) {
            o.recursive = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--files-from")) {
            auto v = value(a);
            if (!v) return out;
            if (o.filesFrom) {
                out.error = QStringLiteral("--files-from may be given once");
                return out;
            }
            if (v->isEmpty()) {
                out.error = QStringLiteral("--files-from needs a file");
                return out;
            }
            o.filesFrom = *v;
        } else if (a == QLatin1String("-0") || a == QLatin1String("--null")) {
            o.nulSeparated = true;
        } else if (a == QLatin1String("--record")) {
            auto v = value(a);
            if (!v) return out;
            if (v->isEmpty()) {
                out.error = QStringLiteral("--record needs a file");
                return out;
            }
            o.record = *v;
        } else if (a == QLatin1String("--skip-unchanged")) {
            o.skipUnchanged = true;
        } else if (a == QLatin1String("--stall-timeout")) {
            auto v = value(a);
            if (!v) return out;
            bool ok = false;
            const int n = v->toInt(&ok);
            if (!ok || n < 1 || n > 86400) {
                out.error = QStringLiteral("--stall-timeout needs a number of seconds from 1 to 86400");
                return out;
            }
            o.stallSeconds = n;
        } else if (a == QLatin1String("--level")) {
            auto v = value(a);
            if (!v) return out;
            auto level = Lookup(kLevels, *v);
            if (!level) {
                out.error = QStringLiteral("unknown level: ") + *v;
                return out;
            }
            o.level = static_cast<InspectLevel>(*level);
        } else if (a == QLatin1String("--format")) {
            auto v = value(a);
            if (!v) return out;
            auto format = Lookup(kOutputFormats, *v);
            if (!format) {
                out.error = QStringLiteral("unknown format: ") + *v;
                return out;
            }
            o.format = static_cast<OutputFormat>(*format);
        } else if (a == QLatin1String("--move-to")) {
            auto v = value(a);
            if (!v) return out;
            if (v->isEmpty()) {
                out.error = QStringLiteral("--move-to needs a directory");
                return out;
            }
            o.moveTo = *v;
        } else if (a == QLatin1String("--move")) {
            auto v = value(a);
            if (!v) return out;
            moveGiven = true;
            o.moveKinds = {};
            for (const QString& k : v->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                auto kind = Lookup(kMoveKinds, k.trimmed());
                if (!kind) {
                    out.error = QStringLiteral("unknown kind to move: ") + k;
                    return out;
                }
                o.moveKinds[static_cast<size_t>(*kind)] = true;
            }
        } else if (a == QLatin1String("-j") || a == QLatin1String("--jobs")) {
            auto v = value(a);
            if (!v) return out;
            bool ok = false;
            const int n = v->toInt(&ok);
            if (!ok || n < 1 || n > 256) {
                out.error = QStringLiteral("-j needs a number from 1 to 256");
                return out;
            }
            o.jobs = n;
        } else if (a.startsWith(QLatin1String("-j")) && a.size() > 2) {
            bool ok = false;
            const int n = a.mid(2).toInt(&ok);
            if (!ok || n < 1 || n > 256) {
                out.error = QStringLiteral("-j needs a number from 1 to 256");
                return out;
            }
            o.jobs = n;
        } else {
            out.error = QStringLiteral("unknown option: ") + a;
            return out;
        }
    }
    if (o.nulSeparated && !o.filesFrom) {
        out.error = QStringLiteral("-0 needs --files-from FILE");
        return out;
    }
    if (moveGiven && !o.moveTo) {
        out.error = QStringLiteral("--move needs --move-to DIR");
        return out;
    }
    if (o.skipUnchanged && !o.record) {
        out.error = QStringLiteral("--skip-unchanged needs --record FILE");
        return out;
    }
    if (o.moveTo && !moveGiven) {
        o.moveKinds = {true, false, false};
    }
    if (!o.help && !o.version && o.paths.isEmpty() && !o.filesFrom) {
        out.error = QStringLiteral("no archive or directory given");
    }
    return out;
}

}  // namespace tessel::cli
