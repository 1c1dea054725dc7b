#include "util/paths.h"

#include <QFile>
#include <QFileInfo>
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

QString DirectoryPart(const QString& path, PathStyle style) {
    const qsizetype k = path.lastIndexOf(Separator(style));
    if (k < 0) {
        return QString();
    }
    QString dir = path.left(k);
    if (style == PathStyle::Windows) {
        if (dir.size() == 2 && dir.at(1) == u':') {
            dir += u'\\';
        }
    } else if (dir.isEmpty()) {
        dir = QStringLiteral("/");
    }
    return dir;
}

QString PathKey(const QString& text, PathStyle style) {
    if (style == PathStyle::Posix) {
        return text;
    }
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 0xFF41 && u <= 0xFF5A) || (u >= 0x03B1 && u <= 0x03C9) || (u >= 0x0430 && u <= 0x044F);
        key += kept ? c : c.toUpper();
    }
    return key;
}

QString LongFormPath(const QString& path, PathStyle style, const EntryLookup& lookup) {
    // Bounded like the fixed table it stands for; the drive (or root) counts as one.
    constexpr qsizetype kMaxComponents = 256;
    const QChar sep = Separator(style);
    QStringList components;
    qsizetype from = 0;  // where the search for the next separator starts
    if (style == PathStyle::Windows) {
        const bool driveAbsolute = path.size() >= 3 && path.at(1) == u':' && path.at(2) == u'\\';
        if (!driveAbsolute) {
            return QString();
        }
        if (path.size() == 3) {
            return path.toUpper();
        }
        components << path.left(2).toUpper();
        from = 3;
    } else {
        if (!path.startsWith(sep)) {
            return QString();
        }
        if (path.size() == 1) {
            return path;
        }
        components << QString();  // the root: joining gives the leading slash
        from = 1;
    }
    auto add = [&](const QString& prefix) {
        if (components.size() >= kMaxComponents) {
            return false;
        }
        const std::optional<QString> name = lookup(prefix);
        if (!name) {
            return false;
        }
        components << *name;
        return true;
    };
    for (qsizetype i = path.indexOf(sep, from); i >= 0; i = path.indexOf(sep, i + 1)) {
        if (!add(path.left(i))) {
            return QString();
        }
        if (i == path.size() - 1) {
            return components.join(sep);
        }
    }
    if (!add(path)) {
        return QString();
    }
    return components.join(sep);
}

}  // namespace tessel
