// What the headless checker reports for one archive, and its three written forms.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "check/engine.h"
#include "platform/content_hash.h"

namespace tessel::cli {

struct CheckOutcome {
    QString path;
    QString format;  // "LZH", "ZIP", "ARJ", "CAB" or empty when no module ran
    InspectLevel level = kLevelNormal;
    InspectResult result = kNotInspected;
    int16_t value = 1;  // what the window program's run would get: 0 done, 1 needs attention
    bool moved = false;
    QStringList lines;  // the log lines, as the window program's log shows them
    QString report;     // the module's per-member report
    // With a record of verdicts: what was read of the file, and whether the
    // verdict was taken from the record instead of a check.
    std::optional<platform::ContentHash> hash;
    bool fromRecord = false;
    // The file as it was found before its check: only that file is moved.
    std::optional<platform::FileIdentity> identity;
    // False when no check reached a verdict (its checking process kept dying):
    // the result means nothing then, and the archive is never moved.
    bool completed = true;
    QString note;  // why the check was not completed or the archive not moved, for people

    // Passed: the archive is whole (files skipped count as passed, as in the window program).
    bool passed() const { return completed && result >= 0 && result <= 32767; }
};

// The verdict of an outcome, without the log's leading space.
QString OutcomeVerdict(const CheckOutcome& r);
// Whether a module's report says the archive carries a recovery record or
// has recovery volumes beside it (the jsonl field "recovery_record").
bool SaysRepairable(const QString& report);
// The outcome of an archive whose check could not be completed.
CheckOutcome IncompleteOutcome(const QString& path, InspectLevel level, const QString& note);

QString LevelName(InspectLevel level);

QJsonObject ToJson(const CheckOutcome& r);
QByteArray ToJsonLine(const CheckOutcome& r);
QByteArray CsvHeader();
QByteArray ToCsvRow(const CheckOutcome& r);
QByteArray ToLogLines(const CheckOutcome& r);

// The line protocol between the checker and its worker processes: tab-separated
// fields with backslash escapes, far cheaper to write and read than JSON.
QByteArray JobLine(qsizetype index, const QString& path);
// A worker's first line, once it can take jobs.
inline constexpr char kWorkerReady[] = "ready";
bool ParseJobLine(const QByteArray& line, qsizetype& index, QString& path);
QByteArray AnswerLine(qsizetype index, const CheckOutcome& r);
bool ParseAnswerLine(const QByteArray& line, qsizetype& index, CheckOutcome& r);

}  // namespace tessel::cli
