// Finding a ZIP archive in a file: the end record (and the Zip64 records
// before it) whose central directory checks out, searched from the file's end.
#pragma once

#include <cstdint>
#include <optional>

#include "archivers/kit/file_reader.h"

namespace tessel::arc::zip {

// Where the archive sits in the file and what its end records say.
struct ArchiveSpan {
    uint64_t eocd = 0;     // position of the end-of-central-directory record
    uint64_t cdStart = 0;  // actual position of the central directory (when it is on the end record's disk)
    uint64_t cdEnd = 0;    // where it ends (the Zip64 end record or the end record)
    uint64_t entries = 0;  // member count (the Zip64 one when there is a Zip64 end record)
    uint64_t cdSize = 0;   // the directory's size and offset as the end records give them
    uint64_t cdOffset = 0;
    uint32_t disk = 0;    // the end record's own disk: the last part of a split set
    uint32_t cdDisk = 0;  // the disk the directory begins on
    // Bytes in front of the archive that its offsets do not count (0 for plain
    // archives and for self-extracting ones whose offsets were adjusted).
    uint64_t stub = 0;
    bool zip64 = false;               // a Zip64 end record and locator precede the end record
    bool endRecordsDisagree = false;  // a classic field that is not saturated differs from the Zip64 one
    bool split = false;               // disk numbers other than 0
    bool encryptedDirectory = false;  // the central directory itself is encrypted
    bool commentCut = false;          // the end record's comment runs past the end of the file
    // The end record says there are no members, yet a local header or another
    // end record stands in the file: a directory lost, not an empty archive.
    bool emptyDenied = false;
};

// Scans the whole file from its end for an end-of-central-directory record
// whose central directory checks out. A record lying inside the comment of
// an earlier one that also checks out is that comment's text, not the end.
std::optional<ArchiveSpan> FindArchive(const FileReader& file);

// A local header with sane fields somewhere: the file began as a ZIP archive.
bool HasLocalHeader(const FileReader& file);
// An end record's signature with room for the record.
bool HasEndRecord(const FileReader& file);

}  // namespace tessel::arc::zip
