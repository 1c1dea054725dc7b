/*
 * Converts a CheckRecord to a JSON object and back, and writes it as one JSON line, a CSV row or
 * its log lines. FromJson reads the keys ToJson writes and takes kNotInspected, 1 and normal when
 * result, value or level are missing or unreadable. A line from ToJsonLine, which leaves value
 * out, therefore reads back with value 1.
 */
#include "cli/check_record.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tessel::cli {

// Values other than simple and detailed are named normal, which LevelFromName maps back to normal.
QString LevelName(InspectLevel level) {
    switch (level) {
        case kLevelSimple: return QStringLiteral("simple");
        case kLevelDetailed: return QStringLiteral("detailed");
        default: return QStringLiteral("normal");
    }
}

namespace {

// Inverse of LevelName; any other name, an empty or missing one included, gives normal.
InspectLevel LevelFromName(const QString& name) {
    if (name == u"simple") return kLevelSimple;
    if (name == u"detailed") return kLevelDetailed;
    return kLevelNormal;
}

QByteArray CsvField(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + t.toUtf8() + '"';
}

}  // namespace

QJsonObject ToJson(const CheckRecord& r) {
    QJsonObject o;
    o.insert(QStringLiteral("path"), r.path);
    o.insert(QStringLiteral("format"), r.format.isEmpty() ? QJsonValue() : QJsonValue(r.format));
    o.insert(QStringLiteral("level"), LevelName(r.level));
    // Written for every record, without the null case of an incomplete check.
    o.insert(QStringLiteral("result"), static_cast<qint64>(r.result));
    o.insert(QStringLiteral("verdict"), VerdictText(r.result).mid(1));  // without the log's leading space
    o.insert(QStringLiteral("passed"), r.passed());
    o.insert(QStringLiteral("moved"), r.moved);
    o.insert(QStringLiteral("value"), r.value);
    o.insert(QStringLiteral("log"), QJsonArray::fromStringList(r.lines));
    o.insert(QStringLiteral("report"), r.report);
    return o;
}

// Missing keys give an empty path, format and report, moved false and an empty log.
CheckRecord FromJson(const QJsonObject& o) {
    CheckRecord r;
    r.path = o.value(QStringLiteral("path")).toString();
    r.format = o.value(QStringLiteral("format")).toString();
    r.level = LevelFromName(o.value(QStringLiteral("level")).toString());
    r.result = static_cast<InspectResult>(o.value(QStringLiteral("result")).toInteger(kNotInspected));
    r.value = static_cast<int16_t>(o.value(QStringLiteral("value")).toInt(1));
    r.moved = o.value(QStringLiteral("moved")).toBool();
    for (const QJsonValue& v : o.value(QStringLiteral("log")).toArray()) r.lines << v.toString();
    r.report = o.value(QStringLiteral("report")).toString();
    return r;
}

QByteArray ToJsonLine(const CheckRecord& r) {
    QJsonObject o = ToJson(r);
    o.remove(QStringLiteral("value"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Unlike the outcome header there are no from_record, completed or note columns; the order must
// match ToCsvRow.
QByteArray CsvHeader() { return "path,format,level,result,verdict,passed,moved,report\r\n"; }

QByteArray ToCsvRow(const CheckRecord& r) {
    QByteArrayList fields{CsvField(r.path),
                          CsvField(r.format),
                          LevelName(r.level).toUtf8(),
                          QByteArray::number(r.result),
                          CsvField(VerdictText(r.result).mid(1)),
                          r.passed() ? "true" : "false",
                          r.moved ? "true" : "false",
                          CsvField(r.report)};
    return fields.join(',') + "\r\n";
}

QByteArray ToLogLines(const CheckRecord& r) {
    QByteArray out;
    for (const QString& l : r.lines) out += l.toUtf8() + '\n';
    return out;
}

}  // namespace tessel::cli
