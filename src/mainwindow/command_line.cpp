#include "mainwindow/command_line.h"

#include <QListWidget>

#include <functional>

#include "platform/file_lookup.h"
#include "util/paths.h"

namespace tessel {

QString CommandLineText(const QStringList& arguments) {
    QStringList parts;
    parts.reserve(arguments.size());
    for (const QString& a : arguments) parts << (a.contains(u' ') ? u'"' + a + u'"' : a);
    return parts.join(u' ');
}

namespace {

void AddToken(const QString& token, platform::StoredNameLookup& lookup, QStringList& found) {
    if (token.isEmpty()) return;
    const QString longForm = LongFormPath(token, kNativeStyle, std::ref(lookup));
    if (!longForm.isEmpty() && FileExists(longForm)) found << longForm;
}

}  // namespace

bool AddCommandLineFiles(const QString& text, QListWidget* list) {
    // The names go onto the list together, in one change of the list.
    QStringList found;
    platform::StoredNameLookup lookup;
    qsizetype pos = 0;
    while (pos < text.size()) {
        QString token;
        if (text.at(pos) != u'"') {
            const qsizetype space = text.indexOf(u' ', pos);
            if (space < 0) {
                AddToken(text.mid(pos), lookup, found);
                break;
            }
            token = text.mid(pos, space - pos);
            pos = space + 1;
        } else {
            const qsizetype close = text.indexOf(u'"', pos + 1);
            if (close < 0) {
                list->clear();  // also what the earlier names added
                return false;
            }
            token = text.mid(pos + 1, close - pos - 1);
            pos = close + 1;
        }
        AddToken(token, lookup, found);
    }
    list->addItems(found);
    return true;
}

}  // namespace tessel
