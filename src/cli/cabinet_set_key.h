// Which cabinet set a file belongs to, read from its header alone, so that
// the worker pool can hand a whole set to one worker: the CAB module tests a
// set once per process and answers its other cabinets from that test.
#pragma once

#include <QString>

#include <optional>

namespace tessel::cli {

// The directory and set id of a file that is a cabinet naming a previous or
// next cabinet; nothing for any other file. Two sets with the same id in one
// directory share a key: they then merely go to the same worker. size, when
// given, gets the size of a cabinet that was opened (else it is left alone).
std::optional<QString> CabinetSetKey(const QString& path, qint64* size = nullptr);

}  // namespace tessel::cli
