/*
 * Turns the program's arguments into check-list entries. ArgumentsFromArgv decodes argv's bytes
 * and makes each relative path absolute, and CommandLineText joins the arguments into one line,
 * quoting any that hold a space. AddCommandLineFiles splits such a line back into names and
 * appends the existing files, in long form, to a list. Along the way, the notes list gathers lines
 * for the log: why the current directory cannot be read, a relative path left out, and a path that
 * is no regular file. The split undoes the join, so a path with spaces comes back as one name.
 */
#include "mainwindow/command_line.h"

#include <QListWidget>

#include <cerrno>
#include <cstdlib>

#include <functional>

#include "mainwindow/list_rows.h"
#include "platform/file_lookup.h"
#include "platform/path_kind.h"
#include "platform/text_codec.h"
#include "util/paths.h"

namespace tessel {

QString CommandLineText(const QStringList& arguments) {
    QStringList parts;
    parts.reserve(arguments.size());
    // For example, {"/a b.lzh", "/c.lzh"} gives "/a b.lzh" in double quotes, then a space, then
    // /c.lzh, which AddCommandLineFiles reads back as the same two names.
    for (const QString& a : arguments) parts << (a.contains(u' ') ? u'"' + a + u'"' : a);
    return parts.join(u' ');
}

namespace {

// "." parts and doubled separators go. The folders up to the last ".." are
// resolved by the file system, as opening the path would resolve them (a
// folder reached through a link has another parent than its name suggests).
QString WithoutDotParts(const QString& path) {
    // For example, "/x/./y//../z" splits into x . y .. z, because SkipEmptyParts drops the doubled
    // slash, and the "." is then left out.
    QStringList kept;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts))
        if (part != u".") kept << part;
    // Only the last ".." matters: everything before it, earlier ".." parts included, goes to
    // realpath in one piece, and what follows is kept as written, whether or not it exists.
    const qsizetype up = kept.lastIndexOf(QStringLiteral(".."));
    if (up >= 0) {
        const QByteArray prefix = platform::ToAnsi(u'/' + kept.mid(0, up + 1).join(u'/'));
        // realpath fails when a part of the prefix is missing. The path then falls through to the
        // plain join below, with its ".." parts left in.
        if (char* real = ::realpath(prefix.constData(), nullptr)) {
            QStringList rest = kept.mid(up + 1);
            const QString base = platform::FromAnsi(real);
            std::free(real);
            // An empty first part makes the join begin with "/". A real path of "/" becomes that
            // empty part, so that "/" and z give "/z" rather than "//z", and no rest at all gives
            // "/".
            rest.prepend(base == u"/" ? QString() : base);
            return rest.size() == 1 && rest.front().isEmpty() ? QStringLiteral("/") : rest.join(u'/');
        }
    }
    // When there is no "..", or realpath failed, the result is a slash and the kept parts: an
    // input of "" or "/" gives "/".
    return u'/' + kept.join(u'/');
}

}  // namespace

QStringList ArgumentsFromArgv(int argc, const char* const* argv, QStringList* notes) {
    QStringList arguments;
    for (int k = 1; k < argc; ++k) {
        const QString a = platform::FromAnsi(argv[k]);
        // An empty or already absolute argument needs no current directory and passes unchanged.
        if (a.isEmpty() || a.startsWith(u'/')) {
            arguments << a;
            continue;
        }
        int error = 0;
        // When AbsolutePath fails, it leaves an errno value in error, and CurrentDirectoryNote
        // picks its wording from that value.
        if (const std::optional<QString> absolute = platform::AbsolutePath(a, &error)) {
            arguments << WithoutDotParts(*absolute);
        } else {
            arguments << a;
            if (notes != nullptr) {
                const QString why = CurrentDirectoryNote(error);
                // The reason line is added once, however many relative arguments fail, while each
                // failed argument gets its own line.
                if (!notes->contains(why)) *notes << why;
                *notes << QStringLiteral(u"　相対パスのため追加できません：") + platform::ReadableText(a);
            }
        }
    }
    return arguments;
}

QString NotRegularFileNote(const QString& path) {
    return QStringLiteral(u"　通常のファイルではないため追加できません：") + platform::ReadableText(path);
}

// EACCES and EPERM share a wording, as do ENAMETOOLONG and ERANGE. Any other value is shown as its
// number.
QString CurrentDirectoryNote(int error) {
    QString why;
    switch (error) {
        case ENOENT: why = QStringLiteral(u"削除されています"); break;
        case EACCES:
        case EPERM: why = QStringLiteral(u"読む権限がありません"); break;
        case ENAMETOOLONG:
        case ERANGE: why = QStringLiteral(u"パスが長すぎます"); break;
        case ENOTDIR: why = QStringLiteral(u"ディレクトリではありません"); break;
        default: why = QStringLiteral(u"エラー番号 %1").arg(error);
    }
    return QStringLiteral(u"　現在のディレクトリを読めません（%1）").arg(why);
}

namespace {

void AddToken(const QString& token, platform::StoredNameLookup& lookup, QStringList& found, QStringList* notes) {
    // An empty token comes from two spaces in a row, from the space after a closing quote, or from
    // an empty pair of quotes.
    if (token.isEmpty()) return;
    // One StoredNameLookup serves every token of a line. An empty long form means the name could
    // not be resolved, and it is not added.
    const QString longForm = LongFormPath(token, kNativeStyle, std::ref(lookup));
    if (!longForm.isEmpty() && platform::FileExists(longForm)) {
        found << longForm;
        return;
    }
    // Missing names and folders are skipped without a word; a FIFO, socket or
    // device is told, in tesselvar-check's words.
    if (notes != nullptr && token.startsWith(u'/') && platform::KindOfPath(token) == platform::PathKind::Other)
        *notes << NotRegularFileNote(token);
}

}  // namespace

bool AddCommandLineFiles(const QString& text, QListWidget* list, QStringList* notes) {
    // The names go onto the list together, in one change of the list.
    QStringList found;
    platform::StoredNameLookup lookup;
    qsizetype pos = 0;
    // For example, take the line made of /a b.lzh in quotes, a space, then /c.lzh. The quoted
    // token is taken, and pos lands on the space. That space yields an empty token, and the last
    // token, having no space after it, goes straight to AddToken.
    while (pos < text.size()) {
        QString token;
        if (text.at(pos) != u'"') {
            const qsizetype space = text.indexOf(u' ', pos);
            if (space < 0) {
                AddToken(text.mid(pos), lookup, found, notes);
                break;
            }
            token = text.mid(pos, space - pos);
            pos = space + 1;
        } else {
            const qsizetype close = text.indexOf(u'"', pos + 1);
            if (close < 0) {
                // This returns before AppendEntries, so no name of this line reaches the list, and
                // the list is left empty.
                list->clear();  // also what the earlier names added
                return false;
            }
            token = text.mid(pos + 1, close - pos - 1);
            pos = close + 1;
        }
        AddToken(token, lookup, found, notes);
    }
    // Tokens that fail or are skipped do not stop the others, so only the names that were found
    // are appended.
    AppendEntries(list, found);
    return true;
}

}  // namespace tessel
