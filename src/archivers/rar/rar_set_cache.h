// The verdict of a whole volume set, split into each volume's part, kept for
// a short while so that the set's other volumes are answered from it: a
// folder of N volumes of one set costs one pass over the set. A stored set
// serves a volume only while every volume file is as it was (device, inode,
// size, modification and change times).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessel::arc::rar {

struct ReportLine {
    enum class Tag : uint8_t { Ok, Error, Skip, Note };
    Tag tag = Tag::Note;
    bool member = false;  // counts as a member in the summary
    int32_t code = 0;     // for Error
    std::string name, text;
};

struct SetReport {
    std::vector<std::vector<ReportLine>> parts;  // each volume's lines, in set order
};

struct VolumeKey {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
    bool operator==(const VolumeKey&) const = default;
};
std::optional<VolumeKey> KeyOf(const std::string& path);

struct StoredPart {
    std::shared_ptr<const SetReport> set;
    size_t part = 0;
};
std::optional<StoredPart> FindStoredPart(const std::string& path);

// Keeps a set's verdict; volumes[i] (a path, empty for a missing volume) is the file of report->parts[i].
void StoreSet(const std::vector<std::string>& volumes, std::shared_ptr<const SetReport> report);

void ClearStoredSets();

}  // namespace tessel::arc::rar
