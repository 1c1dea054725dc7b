// Command-line options of the headless checker.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "check/engine.h"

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

struct ParseOutcome {
    CliOptions options;
    QString error;  // empty when the arguments are fine
};

ParseOutcome ParseArguments(const QStringList& arguments);
QString UsageText();

}  // namespace tessel::cli
