#include "cli/record_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/text_codec.h"
#include "cli/check_runner.h"

namespace tessel::cli {

QString FromRecordMark() { return QString::fromUtf16(u"（記録より）"); }

namespace {

// Reported as the earlier check reported it, with the current run's level: the
// earlier check was at least as strict.
CheckOutcome FromRecord(const QString& path, InspectLevel level, const PassingVerdict& earlier) {
    CheckOutcome r;
    r.path = path;
    r.level = level;
    r.result = earlier.result;
    r.value = 0;  // a pass, with or without skipped files
    r.format = earlier.format;
    r.fromRecord = true;
    if (std::optional<QString> header = ArchiveHeaderLine(path)) r.lines << *header;
    r.lines << VerdictText(r.result) + FromRecordMark();
    r.report = QStringLiteral("the same content passed a %1 check in the run of %2 UTC; not decoded again")
                   .arg(LevelName(static_cast<InspectLevel>(earlier.level)), earlier.started);
    return r;
}

}  // namespace

CheckOutcome CheckRecorded(const Settings& settings, ArchiverSet& archivers, const QString& path, InspectLevel level,
                           const RecordUse& use) {
    if (!use.hashes()) return CheckOne(settings, archivers, path, level);
    const QByteArray bytes = platform::ToAnsi(path);  // once for the whole check
    const platform::HashOutcome read = platform::HashFile(bytes);
    if (read.hash && use.skipUnchanged && use.lookup) {
        // Only when this run would give the archive to the same module: a format
        // switched off since, or another extension, is checked as it would be.
        const std::optional<PassingVerdict> earlier = use.lookup->FindPassing(*read.hash, level, use.version);
        for (Format f : kAllFormats) {
            if (earlier && earlier->format == QLatin1String(InfoOf(f).name) && MayInspectPath(settings, path, f)) {
                CheckOutcome r = FromRecord(path, level, *earlier);
                r.hash = read.hash;
                r.identity = read.identity;
                return r;
            }
        }
    }
    CheckOutcome r = CheckOne(settings, archivers, path, bytes, level);  // its identity: the file as the check found it
    // A file replaced or written between the hash and the check, or during the
    // check: the verdict is not known to belong to that content, so the record
    // gets no hash for it.
    if (read.hash && r.identity == read.identity && platform::IdentityOf(bytes) == read.identity) r.hash = read.hash;
    return r;
}

VerdictRow RowOf(const CheckOutcome& r, const Settings& settings) {
    VerdictRow row;
    row.path = platform::ToAnsi(r.path);
    row.identity = r.identity;
    row.hash = r.hash;
    row.format = r.format;
    row.level = r.level;
    row.result = r.result;
    row.verdict = VerdictText(r.result).mid(1);  // without the log's leading space
    row.passed = r.passed();
    row.fromRecord = r.fromRecord;
    if (r.moved) row.movedTo = platform::ToAnsi(QDir(settings.Dir_Out).filePath(QFileInfo(r.path).fileName()));
    return row;
}

}  // namespace tessel::cli
