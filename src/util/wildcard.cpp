#include "util/wildcard.h"

#include <QStringList>

namespace tessel {

namespace {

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

bool MatchesFilePattern(const QString& fileName, const QString& pattern) {
    const QStringList parts = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (MatchOne(fileName, 0, part.trimmed(), 0)) return true;
    }
    return false;
}

}  // namespace tessel
