#include "util/paths.h"

#include <QStringList>

namespace tessel {

QChar Separator(PathStyle style) { return style == PathStyle::Windows ? QChar(u'\\') : QChar(u'/'); }

QString ArchiveExtension(const QString& text, PathStyle style) {
    const QChar sep = Separator(style);
    for (qsizetype k = text.size() - 1; k >= 0; --k) {
        const QChar c = text.at(k);
        if (c == sep) {
            return QString();
        }
        if (c == u'.') {
            // k is 0-based; a compound ".TAR.xx" needs four characters before this dot.
            if (k + 1 >= 6) {
                const QString tail = text.mid(k - 4).toUpper();
                if (tail == u".TAR.GZ" || tail == u".TAR.Z") {
                    return text.mid(k - 4);
                }
            }
            return text.mid(k);
        }
    }
    return QString();
}

std::optional<QString> DisplayPath(const QString& text, PathStyle style) {
    // Bounded like the fixed table it stands for: a longer path has no short form.
    constexpr qsizetype kMaxPieces = 256;
    const QChar sep = Separator(style);
    QStringList pieces;
    if (!text.isEmpty()) {
        qsizetype start = 0;
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (text.at(k) == sep) {
                pieces.append(text.mid(start, k - start + 1));
                start = k + 1;
            }
        }
        pieces.append(text.mid(start));
    }
    if (pieces.size() > kMaxPieces) {
        return std::nullopt;
    }
    if (pieces.size() <= 4) {
        return text;
    }
    return pieces[0] + pieces[1] + QStringLiteral("...") + sep + pieces[pieces.size() - 2] + pieces.last();
}

QString FileNamePart(const QString& path, PathStyle style) {
    const qsizetype k = path.lastIndexOf(Separator(style));
    if (k < 0 || k == path.size() - 1) {
        return QString();
    }
    return path.mid(k + 1);
}

}  // namespace tessel
