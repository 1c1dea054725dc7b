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

bool MatchOne(const QString& name, qsizetype n, const QString& pat, qsizetype p) {
    // Iterative wildcard match with one backtrack point for the last "*".
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == u'?' || pat[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++n;
            ++p;
        } else if (p < pat.size() && pat[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    return p == pat.size();
}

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

bool MatchesFilePattern(const QString& fileName, const QString& pattern) {
    const QStringList parts = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (MatchOne(fileName, 0, part.trimmed(), 0)) return true;
    }
    return false;
}

}  // namespace tessel
