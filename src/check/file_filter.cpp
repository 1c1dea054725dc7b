/*
 * Builds the file list's filter by joining, with semicolons, the patterns of each format that is
 * both checked and available, then the extra extensions those formats turn on.
 */
#include "check/file_filter.h"

#include <QStringList>

#include "check/archiver.h"

namespace tessel {

namespace {

QString PieceOf(Format f) { return QString::fromUtf16(InfoOf(f).patterns); }

bool On(const ArcOption& o) { return o.Check && o.Available; }

}  // namespace

QString FileFilterPattern(const Settings& settings) {
    QStringList pieces;
    bool exe = false;
    for (Format f : kAllFormats) {
        const ArcOption& o = OptionOf(settings, f);
        if (On(o)) {
            pieces << PieceOf(f);
            exe = exe || o.Exe;
        }
    }
    // *.EXE is added once, however many checked formats take self-extracting files.
    if (exe) pieces << QStringLiteral("*.EXE");
    if (On(settings.Lzh) && settings.Lzh.X) pieces << QStringLiteral("*.X");
    if (On(settings.Lzh) && settings.Lzh.Lha) pieces << QStringLiteral("*.LHA");
    if (pieces.isEmpty()) return QStringLiteral("abcdzyxw.___");
    return pieces.join(QLatin1Char(';'));
}

}  // namespace tessel
