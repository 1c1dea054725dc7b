// The verdict of a whole cabinet set, split into each cabinet's part, kept
// for a short while so that the other cabinets of the set are answered from
// it instead of decoding the set again: a folder of N cabinets of one set
// costs one pass over the set. A stored set is used only while every file it
// was made from is as it was (device, inode, size, modification and change
// times), and the directory listing too where a name was looked up in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel::arc::cab {

// One report line of a cabinet's part.
struct PartLine {
    enum class Tag : uint8_t { Ok, Error, Skip, Note };
    Tag tag = Tag::Note;
    bool member = false;  // counts as a member in the summary
    int32_t code = 0;     // for Error
    std::string name, text;
};

// One cabinet's part of its set's verdict: its own members, and what
// concerns the whole set (a neighbour not found, one that is broken).
struct CabinetPart {
    std::vector<PartLine> lines;
    // The cabinets (set order) whose data its members were decoded from.
    std::vector<uint32_t> readFrom;
};

struct SetResult {
    std::vector<CabinetPart> parts;  // in set order
};

struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileKey&) const = default;
};
std::optional<FileKey> KeyOf(const std::string& path);

// What a set's verdict was made from.
struct SetStamp {
    // Each cabinet of the set, in set order; any other file its neighbour
    // names led to; directories whose listing mattered.
    std::vector<std::pair<std::string, FileKey>> cabinets, others, directories;
};

// One store per process: the module is loaded once and serves every check
// of the process, from any thread.

// The stored part for the cabinet file at path (a plain cabinet at the
// file's start), when its set is stored and recent, and the files the part
// was made from are unchanged: the cabinet itself, those its members were
// decoded from, the set's two ends and what lies beyond them. A change to
// another cabinet of the set shows when that cabinet is checked: it is
// decoded afresh, and its new set replaces the stored one. (Checking every
// cabinet of the set on each look-up made the look-ups grow with the
// square of the set's size.)
struct StoredPart {
    std::shared_ptr<const SetResult> set;
    size_t part = 0;
};
std::optional<StoredPart> FindStoredPart(const std::string& path);

// Keeps a set's verdict; stamp.cabinets[i] is the file of result->parts[i].
void StoreSet(SetStamp stamp, std::shared_ptr<const SetResult> result);

}  // namespace tessel::arc::cab
