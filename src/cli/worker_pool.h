// The parent's side of checking in worker processes: hands the archives out,
// replaces a worker that ends or stalls, and takes the answers back.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "cli/check_runner.h"

namespace tessel::cli {

class WorkerStarter;

// Takes each record as its worker answers, by its index in the file list, in
// any order; false ends the run.
using IndexedSink = std::function<bool(qsizetype index, CheckOutcome record)>;

// Checks every file in up to `jobs` worker processes forked by starter; this
// process only hands out, takes the answers and passes them on. A worker that
// ends while checking an archive, or that makes no progress (reads nothing and
// answers nothing) for stallSeconds while it has an archive, is ended and
// replaced, and each archive it had not answered for is checked once more,
// alone; when that one ends too, the record says the check could not be
// completed, and why. settled is called after each batch of answers has been
// given to put.
RunOutcome RunInWorkers(const QStringList& files, InspectLevel level, int jobs, WorkerStarter& starter,
                        int stallSeconds, const IndexedSink& put, const SinkFlush& settled);

}  // namespace tessel::cli
