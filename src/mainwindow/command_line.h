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

// The program's arguments from argv's bytes (after Qt took its own options),
// so that a name that is not UTF-8 survives (platform/text_codec). A relative
// path is made absolute against the current directory, as a file manager
// hands full paths; when that directory cannot be named the argument stays as
// it is (and is skipped as not absolute) and notes says why.
QStringList ArgumentsFromArgv(int argc, const char* const* argv, QStringList* notes);

// Appends each existing file named in text, in its long form, to list: names
// are separated by spaces, a name in double quotes may hold spaces. No
// duplicate test and no limit. An unmatched double quote empties the list and
// gives false. A name that exists but is no regular file gets a line in notes.
bool AddCommandLineFiles(const QString& text, QListWidget* list, QStringList* notes = nullptr);

// The line that tells a path on the command line is there but not a file to check.
QString NotRegularFileNote(const QString& path);

// The line that tells the current directory cannot be read (error: errno's value).
QString CurrentDirectoryNote(int error);

}  // namespace tessel
