#include "archivers/zip/zip_headers.h"

#include "archivers/codecs/checksums.h"

namespace tessel::arc::zip {

using namespace zip_record;

EndRecord::EndRecord(LeView v)
    : disk(v[eocd::kDisk]), cdDisk(v[eocd::kCdDisk]), entriesHere(v[eocd::kEntriesHere]), entries(v[eocd::kEntries]),
      commentLen(v[eocd::kCommentLen]), cdSize(v[eocd::kCdSize]), cdOffset(v[eocd::kCdOffset]) {}

Zip64End::Zip64End(LeView v)
    : recordSize(v[eocd64::kRecordSize]), entriesHere(v[eocd64::kEntriesHere]), entries(v[eocd64::kEntries]),
      cdSize(v[eocd64::kCdSize]), cdOffset(v[eocd64::kCdOffset]), versionNeeded(v[eocd64::kVersionNeeded]),
      disk(v[eocd64::kDisk]), cdDisk(v[eocd64::kCdDisk]) {}

CentralEntry::CentralEntry(LeView v)
    : flags(v[central::kFlags]), method(v[central::kMethod]), nameLen(v[central::kNameLen]),
      extraLen(v[central::kExtraLen]), commentLen(v[central::kCommentLen]), crc(v[central::kCrc]),
      csize(v[central::kCsize]), size(v[central::kSize32]), localOffset(v[central::kLocalOffset]),
      disk(v[central::kDisk]) {}

LocalHeader::LocalHeader(LeView v)
    : flags(v[local::kFlags]), method(v[local::kMethod]), nameLen(v[local::kNameLen]), extraLen(v[local::kExtraLen]),
      crc(v[local::kCrc]), csize(v[local::kCsize]), size(v[local::kSize32]) {}

std::optional<LeView> FindExtra(LeView extras, uint16_t id) {
    while (extras.size() >= extra::kHeaderSize) {
        const size_t len = extras[extra::kDataSize];
        if (extra::kHeaderSize + len > extras.size()) return std::nullopt;
        if (extras[extra::kId] == id) return LeView(extras.data() + extra::kHeaderSize, len);
        extras = extras.from(extra::kHeaderSize + len);
    }
    return std::nullopt;
}

bool ExtrasIntact(LeView extras) {
    while (extras.size() >= extra::kHeaderSize) {
        const size_t len = extras[extra::kDataSize];
        if (extra::kHeaderSize + len > extras.size()) return false;
        extras = extras.from(extra::kHeaderSize + len);
    }
    return true;
}

void ApplyZip64Extra(LeView extras, uint64_t* size, uint64_t* csize, uint64_t* offset, uint32_t* disk) {
    const std::optional<LeView> z = FindExtra(extras, extra::kZip64);
    if (!z) return;
    size_t at = 0;
    for (uint64_t* field : {size, csize, offset}) {
        if (field == nullptr || *field != kSat32) continue;
        if (!z->holds(U64{at})) return;
        *field = (*z)[U64{at}];
        at += 8;
    }
    if (disk != nullptr && *disk == kSat16 && z->holds(U32{at})) *disk = (*z)[U32{at}];
}

std::optional<std::string> UnicodePath(LeView extras, std::string_view rawName) {
    const std::optional<LeView> u = FindExtra(extras, extra::kUnicodePath);
    if (!u || u->size() < 5 || (*u)[U8{0}] != 1) return std::nullopt;
    if ((*u)[U32{1}] != Crc32(0, rawName.data(), rawName.size())) return std::nullopt;
    return std::string(u->text(5, u->size() - 5));
}

}  // namespace tessel::arc::zip
