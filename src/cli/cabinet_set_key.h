// Which cabinet set (or RAR volume set) a file belongs to, read from its
// header alone, so that the worker pool can hand a whole set to one worker:
// the CAB and RAR modules test a set once per process and answer its other
// cabinets or volumes from that test.
#pragma once

#include <QString>

#include <optional>

namespace tessel::cli {

// The directory and set id of a file that is a cabinet naming a previous or
// next cabinet; nothing for any other file. Two sets with the same id in one
// directory share a key: they then merely go to the same worker. size, when
// given, gets the size of a cabinet that was opened (else it is left alone).
// A RAR volume (its main header says so) named name.partN.rar, name.rar or
// name.r00 .. name.z99 gets the directory and the name all its volumes share.
std::optional<QString> CabinetSetKey(const QString& path, qint64* size = nullptr);

}  // namespace tessel::cli
