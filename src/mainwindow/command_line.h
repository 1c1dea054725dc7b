// The program's command line: archives to put on the check list.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

namespace tessel {

// The argument text as one line: the arguments joined by a space, one that
// holds a space put in double quotes, so that a path with spaces handed over
// by a shell or a file manager stays one path.
QString CommandLineText(const QStringList& arguments);

// Appends each existing file named in text, in its long form, to list: names
// are separated by spaces, a name in double quotes may hold spaces. No
// duplicate test and no limit. An unmatched double quote empties the list and
// gives false.
bool AddCommandLineFiles(const QString& text, QListWidget* list);

}  // namespace tessel
