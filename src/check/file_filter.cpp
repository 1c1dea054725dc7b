#include "check/file_filter.h"

#include <QStringList>

#include "check/archiver.h"

namespace tessel {

namespace {

const char* PieceOf(Format f) {
    switch (f) {
        case Format::Lzh: return "*.LZH";
        case Format::Zip: return "*.ZIP";
        case Format::Arj: return "*.ARJ";
        case Format::Cab: return "*.CAB";
    }
    return "";
}

bool On(const ArcOption& o) { return o.Check && o.Available; }

}  // namespace

QString FileFilterPattern(const Settings& settings) {
    QStringList pieces;
    bool exe = false;
    for (Format f : kAllFormats) {
        const ArcOption& o = OptionOf(settings, f);
        if (On(o)) {
            pieces << QString::fromLatin1(PieceOf(f));
            exe = exe || o.Exe;
        }
    }
    if (exe) pieces << QStringLiteral("*.EXE");
    if (On(settings.Lzh) && settings.Lzh.X) pieces << QStringLiteral("*.X");
    if (On(settings.Lzh) && settings.Lzh.Lha) pieces << QStringLiteral("*.LHA");
    if (pieces.isEmpty()) return QStringLiteral("abcdzyxw.___");
    return pieces.join(QLatin1Char(';'));
}

}  // namespace tessel
