// Writing a whole small file (a saved log) in place of what the path held, by
// the path's bytes, so that a folder whose name is not UTF-8 is reached.
#pragma once

#include <QByteArray>
#include <QString>

namespace tessel::platform {

// Writes content beside path and gives it path's name only once it is whole
// and on disk: a failure leaves path as it was and nothing beside it. A file
// replaced keeps its permission bits; a new one gets what the umask allows.
bool WriteFileReplacing(const QString& path, const QByteArray& content);

}  // namespace tessel::platform
