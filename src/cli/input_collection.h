// Which archive files a run of the headless checker is given: named paths,
// directory contents and path lists.
#pragma once

#include <QString>
#include <QStringList>

#include "cli/cli_result.h"

namespace tessel::cli {

// A named path that is not checked, and why, in words for the user.
struct RefusedPath {
    QString path;
    QString problem;
};

struct CollectOutcome {
    QStringList files;
    QList<RefusedPath> refused;  // named paths that are neither a file nor a directory
};

// Named files are taken as they are; files in named directories only when they
// match the file-list pattern. Directory contents come in name order.
CollectOutcome CollectArchives(const QStringList& paths, bool recursive, const QString& pattern);

// Reads a list of paths, one per line or NUL-terminated; "-" is standard input.
// Empty entries are skipped.
CliResult<QStringList> ReadPathList(const QString& file, bool nulSeparated);

}  // namespace tessel::cli
