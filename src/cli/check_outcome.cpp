/*
 * Turns a CheckOutcome into the checker's report forms (a JSON object or line, a CSV row, plain
 * log lines) and into the tab-separated answer line a worker process sends back, and reads job and
 * answer lines back in. JobLine and ParseJobLine are a pair, as are AnswerLine and
 * ParseAnswerLine. Each field is escaped by AppendEscaped so that tabs and newlines inside paths,
 * reports or log lines cannot split a field or a line. Fields then splits on raw tabs and
 * Unescaped restores the text. ParseAnswerLine reads fields by position, so both sides must change
 * together. IncompleteOutcome builds the record of a check that never reached a verdict.
 */
#include "cli/check_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

#include "archivers/kit/member_report.h"
#include "platform/text_codec.h"

namespace tessel::cli {

// Any value other than simple or detailed, out-of-range ones included, is named normal, so JSON
// and CSV always carry one of three words.
QString LevelName(InspectLevel level) {
    switch (level) {
        case kLevelSimple: return QStringLiteral("simple");
        case kLevelDetailed: return QStringLiteral("detailed");
        default: return QStringLiteral("normal");
    }
}

namespace {

// Every text field is quoted and its quotes doubled, e.g. a"b becomes "a""b"; commas and line
// breaks inside the quotes then stay part of the field.
QByteArray CsvField(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + t.toUtf8() + '"';
}

// The log line of a check that could not be completed; it begins with the
// ideographic space, as the engine's verdicts do.
constexpr const char16_t* kIncompleteVerdict = u"　検査を完了できませんでした";

}  // namespace

// A plain substring test on the whole report, so that phrase anywhere in any member's line counts.
bool SaysRepairable(const QString& report) {
    // The modules' note on a recovery record or recovery volumes (RAR).
    return report.contains(QStringLiteral("damage may be repairable"));
}

// An incomplete outcome's result means nothing, so the fixed incomplete line replaces VerdictText;
// mid(1) drops the first character, which in both texts is the ideographic space.
QString OutcomeVerdict(const CheckOutcome& r) {
    return (r.completed ? VerdictText(r.result) : QString::fromUtf16(kIncompleteVerdict)).mid(1);
}

// value 1 marks the archive as needing attention, and completed false makes passed() false and
// keeps MoveIfDue from moving it.
CheckOutcome IncompleteOutcome(const QString& path, InspectLevel level, const QString& note) {
    CheckOutcome r;
    r.path = path;
    r.level = level;
    r.completed = false;
    r.value = 1;
    r.note = note;
    // The bracketed path heading is added only when DisplayPath gives a shown form; otherwise the
    // log holds only the verdict line.
    if (std::optional<QString> shown = DisplayPath(path, kNativeStyle)) {
        r.lines << QStringLiteral("[ ") + *shown + QStringLiteral(" ]");
    }
    r.lines << QString::fromUtf16(kIncompleteVerdict);
    return r;
}

QJsonObject ToJson(const CheckOutcome& r) {
    QJsonObject o;
    // Names that are not UTF-8 are shown readably, with their exact bytes beside.
    o.insert(QStringLiteral("path"), platform::ReadableText(r.path));
    // path_bytes is present only for such names, as lowercase hex of the system bytes from ToAnsi;
    // other records lack the key.
    if (platform::HasRawBytes(r.path))
        o.insert(QStringLiteral("path_bytes"), QString::fromLatin1(platform::ToAnsi(r.path).toHex()));
    // An empty format, meaning no module ran, is written as JSON null rather than an empty string.
    o.insert(QStringLiteral("format"), r.format.isEmpty() ? QJsonValue() : QJsonValue(r.format));
    o.insert(QStringLiteral("level"), LevelName(r.level));
    // Null for an incomplete check, since its result means nothing; completed then says why.
    o.insert(QStringLiteral("result"), r.completed ? QJsonValue(static_cast<qint64>(r.result)) : QJsonValue());
    o.insert(QStringLiteral("verdict"), OutcomeVerdict(r));
    o.insert(QStringLiteral("passed"), r.passed());
    o.insert(QStringLiteral("moved"), r.moved);
    o.insert(QStringLiteral("from_record"), r.fromRecord);
    o.insert(QStringLiteral("completed"), r.completed);
    o.insert(QStringLiteral("log"), QJsonArray::fromStringList(r.lines));
    o.insert(QStringLiteral("report"), r.report);
    // A module that could verify only the archive's structure (a plain tar has
    // no checksum of its data) says so in its report; the record says it too.
    o.insert(QStringLiteral("structure_only"),
             r.report.contains(QStringLiteral("NOTE   ") +
                               QLatin1StringView(arc::kStructureOnly.data(), arc::kStructureOnly.size())));
    o.insert(QStringLiteral("note"), r.note);
    o.insert(QStringLiteral("recovery_record"), SaysRepairable(r.report));
    return o;
}

// Compact JSON escapes newlines inside strings, so each record is exactly one line of JSON Lines.
QByteArray ToJsonLine(const CheckOutcome& r) { return QJsonDocument(ToJson(r)).toJson(QJsonDocument::Compact) + '\n'; }

// The column order must match the field order of ToCsvRow, where report comes before from_record.
QByteArray CsvHeader() { return "path,format,level,result,verdict,passed,moved,report,from_record,completed,note\r\n"; }

// Level and booleans go unquoted since they hold no comma or quote; result is an empty field for
// an incomplete check. The path is the readable form only, so unlike JSON the CSV keeps no exact
// bytes of non-UTF-8 names.
QByteArray ToCsvRow(const CheckOutcome& r) {
    QByteArrayList fields{CsvField(platform::ReadableText(r.path)),
                          CsvField(r.format),
                          LevelName(r.level).toUtf8(),
                          r.completed ? QByteArray::number(r.result) : QByteArray(),
                          CsvField(OutcomeVerdict(r)),
                          r.passed() ? "true" : "false",
                          r.moved ? "true" : "false",
                          CsvField(r.report),
                          r.fromRecord ? "true" : "false",
                          r.completed ? "true" : "false",
                          CsvField(r.note)};
    return fields.join(',') + "\r\n";
}

QByteArray ToLogLines(const CheckOutcome& r) {
    QByteArray out;
    for (const QString& l : r.lines) out += l.toUtf8() + '\n';
    return out;
}

namespace {

// Escapes the four bytes that would break the line protocol. A first scan for any of them lets
// most text be appended whole without the byte loop; e.g. a tab in a path becomes backslash then
// t.
void AppendEscaped(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.indexOf('\\') < 0 && utf8.indexOf('\t') < 0 && utf8.indexOf('\n') < 0 && utf8.indexOf('\r') < 0) {
        out += utf8;
        return;
    }
    for (char c : utf8) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

// Reverses AppendEscaped: \t, \n and \r give the control bytes, and any other escaped byte stands
// for itself, so two backslashes give one. A backslash as the last byte is kept as is. out is
// sized to the field, since unescaping never lengthens it, then truncated to the bytes written.
QString Unescaped(QByteArrayView field) {
    if (!field.contains('\\')) return QString::fromUtf8(field);
    QByteArray out(field.size(), Qt::Uninitialized);
    qsizetype n = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            const char e = field[++i];
            c = e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        }
        out[n++] = c;
    }
    out.truncate(n);
    return QString::fromUtf8(out);
}

// The loop also stops at the end of the line, so n tabs always give n+1 fields and empty ones are
// kept; e.g. "1\t\t" gives "1", "" and "". An escaped tab is no raw tab and does not split.
QList<QByteArrayView> Fields(const QByteArray& line) {
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == '\t') {
            fields << QByteArrayView(line).sliced(start, i - start);
            start = i + 1;
        }
    }
    return fields;
}

// Any field toLongLong rejects, an empty one included, gives nothing, which makes the calling
// parser refuse the line.
std::optional<qint64> Number(QByteArrayView field) {
    bool ok = false;
    const qint64 n = field.toByteArray().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

// The index comes back in the worker's answer line, so the checker can place each record although
// answers arrive out of order.
QByteArray JobLine(qsizetype index, const QString& path) {
    QByteArray out = QByteArray::number(index) + '\t';
    AppendEscaped(out, path);
    return out + '\n';
}

bool ParseJobLine(const QByteArray& line, qsizetype& index, QString& path) {
    const QList<QByteArrayView> f = Fields(line);
    // Exactly two fields: tabs inside the path are escaped, so any other count means a malformed
    // line.
    if (f.size() != 2) return false;
    const auto n = Number(f[0]);
    if (!n) return false;
    index = *n;
    path = Unescaped(f[1]);
    return true;
}

// index, result, value, moved, level, from record, hash, size, mtime, device, inode,
// format, report, then one field per log line. Hash and identity are empty when unknown.
QByteArray AnswerLine(qsizetype index, const CheckOutcome& r) {
    // Booleans are written as 1 or 0 and read back as true only for exactly "1"; a missing hash is
    // an empty field.
    QByteArray out = QByteArray::number(index) + '\t' + QByteArray::number(r.result) + '\t' +
                     QByteArray::number(r.value) + '\t' + (r.moved ? '1' : '0') + '\t' + QByteArray::number(r.level) +
                     '\t' + (r.fromRecord ? '1' : '0') + '\t' + (r.hash ? platform::HashHex(*r.hash) : QByteArray()) +
                     '\t';
    if (r.identity) {
        out += QByteArray::number(r.identity->size) + '\t' + QByteArray::number(r.identity->mtimeNs) + '\t' +
               QByteArray::number(r.identity->device) + '\t' + QByteArray::number(r.identity->inode) + '\t';
    } else {
        // Four empty fields keep the count fixed, so format stays field 11 and report field 12
        // whether or not the identity is known.
        out += "\t\t\t\t";
    }
    AppendEscaped(out, r.format);
    out += '\t';
    AppendEscaped(out, r.report);
    // Each log line gets its own field after the report, so only the first 13 fields are fixed and
    // the rest vary in number.
    for (const QString& l : r.lines) {
        out += '\t';
        AppendEscaped(out, l);
    }
    return out + '\n';
}

bool ParseAnswerLine(const QByteArray& line, qsizetype& index, CheckOutcome& r) {
    const QList<QByteArrayView> f = Fields(line);
    // Fewer than the 13 fixed fields means the line was cut short or is not an answer.
    if (f.size() < 13) return false;
    const auto i = Number(f[0]), result = Number(f[1]), value = Number(f[2]), level = Number(f[4]);
    if (!i || !result || !value || !level) return false;
    index = *i;
    r.result = static_cast<InspectResult>(*result);
    r.value = static_cast<int16_t>(*value);
    r.moved = f[3] == "1";
    r.level = static_cast<InspectLevel>(*level);
    r.fromRecord = f[5] == "1";
    r.hash = platform::HashFromHex(f[6]);
    // Cleared first, since r may be reused; it is set again only when the size field is non-empty.
    r.identity.reset();
    // The size field decides for all four identity fields: once it is present, each must parse,
    // device and inode as unsigned 64-bit, or the whole line is refused.
    if (!f[7].isEmpty()) {
        const auto size = Number(f[7]), mtime = Number(f[8]);
        bool okDevice = false, okInode = false;
        const uint64_t device = f[9].toByteArray().toULongLong(&okDevice);
        const uint64_t inode = f[10].toByteArray().toULongLong(&okInode);
        if (!size || !mtime || !okDevice || !okInode) return false;
        r.identity = platform::FileIdentity{*size, *mtime, device, inode};
    }
    r.format = Unescaped(f[11]);
    r.report = Unescaped(f[12]);
    // Cleared before appending so that a reused CheckOutcome keeps no earlier log lines.
    r.lines.clear();
    for (qsizetype k = 13; k < f.size(); ++k) r.lines << Unescaped(f[k]);
    return true;
}

}  // namespace tessel::cli
