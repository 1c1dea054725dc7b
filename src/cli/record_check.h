// Checking with a record of verdicts: each archive is hashed, and one whose
// content already passed at this level or a stricter one is reported from the
// record without being decoded.
#pragma once

#include <QString>
#include <QStringList>

#include "check/archiver.h"
#include "check/settings_record.h"
#include "cli/check_outcome.h"
#include "cli/verdict_record.h"

namespace tessel::cli {

struct RecordUse {
    QString file;  // empty: no record kept
    bool skipUnchanged = false;
    QString version;                  // of the program: verdicts of other versions are not reused
    VerdictRecord* lookup = nullptr;  // where passing verdicts are looked up, with skipUnchanged
    // A move may follow the check: the content it may move is hashed first.
    bool hashForMove = false;

    bool hashes() const { return !file.isEmpty() || hashForMove; }
};

// The mark on a verdict line taken from the record.
QString FromRecordMark();

// Checks one archive without moving it; with a record, hashes it first.
CheckOutcome CheckRecorded(const Settings& settings, ArchiverSet& archivers, const QString& path, InspectLevel level,
                           const RecordUse& use);

// The row the record keeps for a reported archive.
VerdictRow RowOf(const CheckOutcome& r, const Settings& settings);

}  // namespace tessel::cli
