// The parent's side of checking in worker processes: hands the archives out,
// replaces a worker that ends, and takes the answers back.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "cli/check_runner.h"

namespace tessel::cli {

// Takes each record as its worker answers, by its index in the file list, in
// any order; false ends the run.
using IndexedSink = std::function<bool(qsizetype index, CheckOutcome record)>;

// Checks one file in this process, by its index in the file list.
using LocalCheck = std::function<CheckOutcome(qsizetype index)>;

// Checks every file in up to `jobs` worker processes started from program
// ("--worker --level <level>" plus extraArgs). With here, this process checks
// alone until the work left is worth workers, then as one of the jobs beside
// jobs - 1 workers, taking only small archives (large ones go to the workers,
// so that it stays free to look after them); for large archives, jobs workers. A worker that ends while
// checking an archive is replaced and the archive checked once more, alone;
// when that one ends too, the record says the check could not be completed.
// settled is called after each batch of answers has been given to put.
RunOutcome RunInWorkers(const QStringList& files, InspectLevel level, int jobs, const QString& program,
                        const QStringList& extraArgs, const IndexedSink& put, const SinkFlush& settled,
                        const LocalCheck& here = {});

}  // namespace tessel::cli
