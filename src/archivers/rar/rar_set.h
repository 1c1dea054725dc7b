// A RAR volume set, found from whichever of its volumes a check starts with:
// the volumes' names in either scheme (name.rar, name.r00 .. name.r99,
// name.s00 ..; or name.part1.rar, name.part2.rar ..), each volume walked,
// and the members joined across volumes. A volume that is missing leaves
// the members running into it unreachable; a volume of another set or out
// of its place is damage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"
#include "archivers/rar/rar_headers.h"

namespace tessel::arc::rar {

struct SetVolume {
    std::string path;
    std::unique_ptr<FileReader> file;  // null when missing
    Volume volume;                     // walked when present
    bool present() const { return file != nullptr; }
};

// A file member, joined over the volumes holding its parts.
struct SetMember {
    struct Part {
        size_t volume = 0;
        size_t entry = 0;
    };
    std::vector<Part> parts;
    // Why its data cannot be reached (a missing volume), or why its parts do
    // not join (damage); empty when it can be tested.
    std::string unreachable;
    Failure broken;
};

struct VolumeSet {
    std::vector<SetVolume> volumes;  // by place in the set; the single file when not a volume
    size_t checked = 0;              // the volume the check was asked for
    std::vector<SetMember> members;
    // Faults of the set as a whole: a volume out of place or of another set.
    std::vector<Failure> faults;
    std::vector<std::string> notes;  // missing volumes, recovery volumes found
};

// Opens the file at path (its signature at `start`) and, when it is a
// volume, the rest of its set.
VolumeSet OpenSet(const std::string& path, std::unique_ptr<FileReader> file, uint64_t start, Generation g);

// The name of volume `index` (0 the first) of the set whose volume is at path;
// nothing when its name follows neither scheme. A self-extractor (.exe) is
// the first volume in either scheme.
std::optional<std::string> VolumeName(const std::string& path, size_t index);
// Where the volume at path stands in its set by its name.
std::optional<size_t> VolumeIndex(const std::string& path);

}  // namespace tessel::arc::rar
