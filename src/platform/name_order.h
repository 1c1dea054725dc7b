// The order in which the browser's lists show names, and how a refilled list
// keeps the rows that were in view.
#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>

namespace tessel::platform {

// Without regard to case, then by the exact text, so that the order is total.
inline bool NameBefore(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// In names (sorted by NameBefore): the index of top, or when it is gone, of
// the first name after it; -1 when none is left after it.
inline qsizetype IndexFromName(const QStringList& names, const QString& top) {
    const auto at = std::lower_bound(names.begin(), names.end(), top, NameBefore);
    return at == names.end() ? -1 : at - names.begin();
}

}  // namespace tessel::platform
