/*
 * Walks one RAR volume's headers, in either generation, from just after its signature to its end
 * header. It fills a Volume with the archive flags it declares and an Entry for each file and
 * service header. It stops with a Failure at the first header that is cut short, broken or fails
 * its CRC, except that a file or service header with a bad CRC is still taken, marked, when the
 * header its sizes point to checks out. The signature search confirms each candidate by the CRC of
 * the header right after it, so stray signature bytes in a stub are passed over. The
 * variable-length number used by RAR 5 headers is read and written here too.
 */
#include "archivers/rar/rar_headers.h"

#include <algorithm>
#include <cstring>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/le_bytes.h"
#include "archivers/kit/signature_scan.h"

namespace tessel::arc::rar {

namespace {

// Both stop the walk: kHeaderCut when a header cannot be read whole, kDataCut when a header is
// whole but its data runs past the file's end.
const Failure kHeaderCut{kBrokenHeader, "header cut short (archive truncated)"};
const Failure kDataCut{kReadError, "data cut short (archive truncated)"};

// RAR 1.5-4 block types and flags.
constexpr uint8_t kMainBlock = 0x73, kFileBlock = 0x74, kOldRecovery = 0x78, kOldAuth = 0x79, kOldAv = 0x76,
                  kServiceBlock = 0x7A, kEndBlock = 0x7B;
// With this flag a 4-byte data size follows the block head; a block without it has no data after
// its header.
constexpr uint16_t kHasAddSize = 0x8000;
// CRC-16 (2 bytes), type (1), flags (2), header size (2).
constexpr size_t kBlockHead = 7;
constexpr size_t kFileHead = 32;  // a file block up to its name, without the 64-bit sizes
// RAR 5 header types.
constexpr uint64_t kMain5 = 1, kFile5 = 2, kService5 = 3, kCrypt5 = 4, kEnd5 = 5;
// The technote's bound on a RAR 5 header.
constexpr uint64_t kMaxHeader5 = 2 * 1024 * 1024;

// Flags are only ever set here, never cleared, so a matching service header anywhere in the volume
// marks it; names are compared exactly, case included.
void NoteService(Volume& v, const std::string& name) {
    if (name == "CMT") v.comment = true;
    if (name == "RR") v.recovery = true;
    if (name == "AV") v.authenticity = true;
}

// Offsets are from the header's start: packed size at 7, unpacked size at 11, CRC at 16, version
// at 24, method at 25, name length at 26, name at 32. Returns false when the header is too short
// for its fields or its name, and e may then be partly filled.
bool ParseFile4(const std::vector<uint8_t>& h, uint16_t flags, Entry& e) {
    if (h.size() < kFileHead) return false;
    const uint8_t* p = h.data();
    uint64_t packed = Le32(p + 7), unpacked = Le32(p + 11);
    size_t nameAt = kFileHead;
    // With flag 0x100 the high 32-bit halves of both sizes follow at 32 and 36, which moves the
    // name 8 bytes on.
    if (flags & 0x100) {
        if (h.size() < kFileHead + 8) return false;
        packed |= static_cast<uint64_t>(Le32(p + 32)) << 32;
        unpacked |= static_cast<uint64_t>(Le32(p + 36)) << 32;
        nameAt += 8;
    }
    const size_t nameSize = Le16(p + 26);
    if (nameAt + nameSize > h.size()) return false;
    std::string name(reinterpret_cast<const char*>(p + nameAt), nameSize);
    // A Unicode name follows the plain one after a NUL: the plain one is shown.
    if (flags & 0x200) name = name.substr(0, name.find('\0'));
    e.name = std::move(name);
    e.packedSize = packed;
    e.unpackedSize = unpacked;
    e.hasCrc = true;
    e.crc = Le32(p + 16);
    e.version = p[24];
    // The method is stored as an ASCII digit, so '0' gives 0 and '5' gives 5.
    e.method = p[25] - 0x30;
    e.splitBefore = flags & 0x01;
    e.splitAfter = flags & 0x02;
    e.encrypted = flags & 0x04;
    e.solid = flags & 0x10;
    // Flag bits 5-7 all set mark a directory; any other value is the dictionary's exponent over 64
    // KiB, e.g. 2 gives 64 KiB << 2 = 256 KiB.
    e.directory = (flags & 0xE0) == 0xE0;
    if (!e.directory) e.dictionary = uint64_t{64 * 1024} << ((flags >> 5) & 7);
    return true;
}

// Returns nullopt unless all n bytes are read, so a caller never gets a short buffer.
std::optional<std::vector<uint8_t>> ReadBytes(const FileReader& file, uint64_t at, size_t n) {
    std::vector<uint8_t> b(n);
    if (!file.readExact(at, b.data(), n)) return std::nullopt;
    return b;
}

// Whether a header with a matching CRC begins at `at` (RAR 4 / RAR 5).
bool HeaderValid4(const FileReader& file, uint64_t at) {
    // Bytes 5-6 give the header's size, which must at least cover the 7-byte block head. The
    // stored CRC-16 is the low half of a CRC-32 over everything after the CRC field.
    uint8_t head[kBlockHead] = {};
    if (!file.readExact(at, head, sizeof head) || Le16(head + 5) < kBlockHead) return false;
    const std::optional<std::vector<uint8_t>> b = ReadBytes(file, at, Le16(head + 5));
    return b && static_cast<uint16_t>(Crc32(0, b->data() + 2, b->size() - 2) & 0xFFFF) == Le16(b->data());
}

// A RAR 5 header is a 4-byte CRC-32, a size vint of up to 10 bytes (hence the 14-byte read) and
// that many bytes. The CRC covers everything after itself.
bool HeaderValid5(const FileReader& file, uint64_t at) {
    uint8_t h[4 + 10] = {};
    const size_t got = file.readAt(at, h, sizeof h);
    const uint8_t* p = h + 4;
    uint64_t size = 0;
    if (got < 6 || !ReadVint(p, h + got, size) || size == 0 || size > kMaxHeader5) return false;
    const std::optional<std::vector<uint8_t>> b = ReadBytes(file, at, static_cast<size_t>(p - h) + size);
    return b && Crc32(0, b->data() + 4, b->size() - 4) == Le32(b->data());
}

// A file header whose CRC fails is taken, marked, only when the next header
// lies where its sizes say and is whole: the damage is then in this header's
// own fields, and the walk goes on to the members after it.
bool NextHeaderConfirms(const FileReader& file, uint64_t next, Generation g) {
    // A next offset at or past the file's end confirms nothing, so a damaged header whose sizes
    // point there is never taken.
    if (next >= file.size()) return false;
    return g == Generation::Rar4 ? HeaderValid4(file, next) : HeaderValid5(file, next);
}

void Walk4(const FileReader& file, Volume& v) {
    // v.start may lie after a self-extractor's stub.
    uint64_t pos = v.start + sizeof kSignature4;
    for (;;) {
        if (pos == file.size()) {
            // RAR 1.5 and 2 archives may end without an end block; from RAR 2.9
            // on it is written, so an archive without one was cut at a header.
            const bool modern =
                std::any_of(v.entries.begin(), v.entries.end(), [](const Entry& e) { return e.version >= 29; });
            if (modern || v.firstVolume) v.failure = {kReadError, "archive ends before its end block (truncated)"};
            return;
        }
        // 11 bytes covers the block head plus the optional 4-byte add size; fewer than 7 bytes
        // means the header is cut.
        uint8_t head[kBlockHead + 4] = {};
        const size_t got = file.readAt(pos, head, sizeof head);
        if (got < kBlockHead) {
            v.failure = kHeaderCut;
            return;
        }
        const uint8_t type = head[2];
        const uint16_t flags = Le16(head + 3);
        const uint16_t size = Le16(head + 5);
        // A smaller size would leave the CRC range, or the add size the flags announce, outside
        // the header.
        if (size < kBlockHead || ((flags & kHasAddSize) && size < kBlockHead + 4)) {
            v.failure = {kBrokenHeader, "header broken at offset " + std::to_string(pos)};
            return;
        }
        const uint64_t addSize = (flags & kHasAddSize) ? Le32(head + 7) : 0;
        std::optional<std::vector<uint8_t>> h = ReadBytes(file, pos, size);
        if (!h) {
            v.failure = kHeaderCut;
            return;
        }
        // The CRC-16 is the low 16 bits of a CRC-32 over bytes 2 to size-1.
        uint16_t crc = static_cast<uint16_t>(Crc32(0, h->data() + 2, size - 2) & 0xFFFF);
        // A RAR 2 main header that carries the archive comment inside it
        // has its CRC over the fixed fields only.
        if (crc != Le16(h->data()) && type == kMainBlock && size > 13) {
            crc = static_cast<uint16_t>(Crc32(0, h->data() + 2, 11) & 0xFFFF);
        }
        const bool crcBad = crc != Le16(h->data());
        const Failure badCrc{kHeaderChecksum, "header checksum error at offset " + std::to_string(pos)};
        // Only file and service blocks may survive a bad CRC, and only after the next-header test
        // below.
        if (crcBad && type != kFileBlock && type != kServiceBlock) {
            v.failure = badCrc;
            return;
        }
        // Other blocks skip their add size as data; file and service blocks use packedSize
        // instead, which includes the high half.
        uint64_t dataSize = addSize;
        switch (type) {
            case kMainBlock:
                v.isVolume = flags & 0x0001;
                v.comment = v.comment || (flags & 0x0002);
                v.locked = flags & 0x0004;
                v.solid = flags & 0x0008;
                v.newNumbering = flags & 0x0010;
                v.authenticity = flags & 0x0020;
                v.recovery = flags & 0x0040;
                v.encryptedHeaders = flags & 0x0080;
                v.firstVolume = flags & 0x0100;
                // Returns with no failure, v.ended false and no entries.
                if (v.encryptedHeaders) return;  // nothing after this header can be read without the password
                break;
            case kFileBlock:
            case kServiceBlock: {
                Entry e;
                e.service = type == kServiceBlock;
                e.headerOffset = pos;
                const bool parsed = ParseFile4(*h, flags, e);
                // A bad-CRC header needs a clean parse and a valid header exactly at pos + size +
                // packedSize. For example, a header at 20 with size 50 and 1000 packed bytes needs
                // a header checking out at 1070.
                if (crcBad && (!parsed || !NextHeaderConfirms(file, pos + size + e.packedSize, Generation::Rar4))) {
                    v.failure = badCrc;
                    return;
                }
                if (!parsed) {
                    v.failure = {kBrokenHeader, "header broken at offset " + std::to_string(pos)};
                    return;
                }
                e.headerBroken = crcBad;
                dataSize = e.packedSize;
                e.dataOffset = pos + size;
                e.raw = std::move(*h);
                if (e.service) NoteService(v, e.name);
                // The entry is pushed even when its data overruns, so the member is still listed;
                // the size check after the switch then ends the walk with kDataCut.
                e.cut = e.dataOffset + dataSize > file.size();
                v.entries.push_back(std::move(e));
                break;
            }
            case kOldRecovery: v.recovery = true; break;
            case kOldAuth:
            case kOldAv: v.authenticity = true; break;
            case kEndBlock: {
                v.ended = true;
                v.moreVolumes = flags & 0x0001;
                // With flag 0x0002, four more bytes come before the volume number, moving it from
                // 7 to 11. It is read only with flag 0x0008 and only when the header is long
                // enough.
                const size_t numberAt = kBlockHead + ((flags & 0x0002) ? 4 : 0);
                if ((flags & 0x0008) && size >= numberAt + 2) v.number = Le16(h->data() + numberAt);
                return;
            }
            default: break;
        }
        // This stops the walk before pos could step past the file's end.
        if (pos + size + dataSize > file.size()) {
            v.failure = kDataCut;
            return;
        }
        pos += size + dataSize;
    }
}

// p advances only on success.
bool ReadU32(const uint8_t*& p, const uint8_t* end, uint32_t& value) {
    if (end - p < 4) return false;
    value = Le32(p);
    p += 4;
    return true;
}

// The fields of a file or service header after its data size.
bool ParseFile5(const std::vector<uint8_t>& h, size_t fieldsAt, size_t extraAt, Entry& e) {
    // The fields run up to extraAt, and the extra area runs from there to the header's end.
    const uint8_t* p = h.data() + fieldsAt;
    const uint8_t* end = h.data() + extraAt;
    uint64_t fileFlags = 0, attributes = 0, compression = 0, host = 0, nameSize = 0;
    // Order: file flags, unpacked size, attributes, then the optional fields in the order their
    // flags allow.
    if (!ReadVint(p, end, fileFlags) || !ReadVint(p, end, e.unpackedSize) || !ReadVint(p, end, attributes)) {
        return false;
    }
    uint32_t skip = 0;
    // A 4-byte field present with file flag 0x0002 is read past, and its value is not kept.
    if ((fileFlags & 0x0002) && !ReadU32(p, end, skip)) return false;
    if (fileFlags & 0x0004) {
        if (!ReadU32(p, end, e.crc)) return false;
        e.hasCrc = true;
    }
    if (!ReadVint(p, end, compression) || !ReadVint(p, end, host) || !ReadVint(p, end, nameSize)) return false;
    // The name must end before the extra area.
    if (nameSize > static_cast<uint64_t>(end - p)) return false;
    e.name.assign(reinterpret_cast<const char*>(p), nameSize);
    e.directory = fileFlags & 0x0001;
    e.unknownSize = fileFlags & 0x0008;
    // Compression info: bits 0-5 version, bit 6 solid, bits 7-9 method, bits 10-13 dictionary
    // exponent over 128 KiB, e.g. 3 gives 1 MiB.
    e.version = static_cast<int>(compression & 0x3F);
    e.solid = compression & 0x40;
    e.method = static_cast<int>((compression >> 7) & 7);
    if (!e.directory) e.dictionary = uint64_t{128 * 1024} << ((compression >> 10) & 15);
    // The extra area: records of a size, a type and the type's data.
    p = h.data() + extraAt;
    end = h.data() + h.size();
    while (p < end) {
        uint64_t size = 0, type = 0;
        // A record's size counts its type and data, and a zero or overrunning size fails the whole
        // header. p then jumps to recordEnd, so unknown types and surplus bytes are skipped.
        if (!ReadVint(p, end, size) || size == 0 || size > static_cast<uint64_t>(end - p)) return false;
        const uint8_t* recordEnd = p + size;
        if (!ReadVint(p, recordEnd, type)) return false;
        if (type == 1) e.encrypted = true;
        if (type == 5) e.link = true;
        if (type == 2) {
            uint64_t hashType = 0;
            if (!ReadVint(p, recordEnd, hashType)) return false;
            // Only hash type 0 with at least 32 bytes fills the BLAKE2sp digest; other hash types
            // are ignored.
            if (hashType == 0 && recordEnd - p >= 32) {
                std::memcpy(e.blake.data(), p, 32);
                e.hasBlake = true;
            }
        }
        p = recordEnd;
    }
    return true;
}

void Walk5(const FileReader& file, Volume& v) {
    // Starts past the 8-byte signature.
    uint64_t pos = v.start + sizeof kSignature5;
    for (;;) {
        // Unlike RAR 4, reaching the file's end without an end header is always a failure.
        if (pos == file.size()) {
            v.failure = {kReadError, "archive ends before its end header (truncated)"};
            return;
        }
        // 4 CRC bytes plus a size vint of at most 10 bytes.
        uint8_t head[4 + 10] = {};
        const size_t got = file.readAt(pos, head, sizeof head);
        const uint8_t* p = head + 4;
        uint64_t headerSize = 0;
        if (got < 5 || !ReadVint(p, head + got, headerSize)) {
            v.failure = kHeaderCut;
            return;
        }
        const size_t sizeLen = static_cast<size_t>(p - head);
        // A size of 0, or one above kMaxHeader5 (2 MiB), is refused before anything is allocated
        // for it.
        if (headerSize == 0 || headerSize > kMaxHeader5) {
            v.failure = {kBrokenHeader, "header broken at offset " + std::to_string(pos)};
            return;
        }
        // The size vint's own bytes are counted, e.g. a 1-byte size of 30 gives total = 4 + 1 + 30
        // = 35.
        const size_t total = sizeLen + static_cast<size_t>(headerSize);
        std::optional<std::vector<uint8_t>> h = ReadBytes(file, pos, total);
        if (!h) {
            v.failure = kHeaderCut;
            return;
        }
        const bool crcBad = Crc32(0, h->data() + 4, total - 4) != Le32(h->data());
        const Failure badCrc{kHeaderChecksum, "header checksum error at offset " + std::to_string(pos)};
        // When the CRC fails, a later parse failure is reported as the checksum error.
        const Failure broken =
            crcBad ? badCrc : Failure{kBrokenHeader, "header broken at offset " + std::to_string(pos)};
        p = h->data() + sizeLen;
        const uint8_t* end = h->data() + total;
        uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
        // The extra size (flag 1) and data size (flag 2) are optional, and the extra area must fit
        // after the fields read so far.
        if (!ReadVint(p, end, type) || !ReadVint(p, end, flags) || ((flags & 1) && !ReadVint(p, end, extraSize)) ||
            ((flags & 2) && !ReadVint(p, end, dataSize)) || extraSize > static_cast<uint64_t>(end - p)) {
            v.failure = broken;
            return;
        }
        const size_t fieldsAt = static_cast<size_t>(p - h->data());
        // The extra area is the header's tail.
        const size_t extraAt = total - static_cast<size_t>(extraSize);
        // Only file and service headers survive a bad CRC. The common fields are parsed first so
        // that dataSize is known for the next header's offset.
        if (crcBad && ((type != kFile5 && type != kService5) ||
                       !NextHeaderConfirms(file, pos + total + dataSize, Generation::Rar5))) {
            v.failure = badCrc;
            return;
        }
        if (type == kMain5) {
            uint64_t archiveFlags = 0, number = 0;
            if (!ReadVint(p, end, archiveFlags) || ((archiveFlags & 2) && !ReadVint(p, end, number))) {
                v.failure = broken;
                return;
            }
            v.isVolume = archiveFlags & 0x01;
            if (archiveFlags & 0x02) v.number = number;
            v.solid = archiveFlags & 0x04;
            v.recovery = archiveFlags & 0x08;
            v.locked = archiveFlags & 0x10;
            // A volume without a number is the first; with the number flag it is a later volume.
            v.firstVolume = v.isVolume && !(archiveFlags & 0x02);
            v.newNumbering = true;
        } else if (type == kCrypt5) {
            // Everything after a crypt header is encrypted, so the walk stops with no failure and
            // v.ended false.
            v.encryptedHeaders = true;
            return;
        } else if (type == kFile5 || type == kService5) {
            Entry e;
            e.service = type == kService5;
            e.headerOffset = pos;
            e.packedSize = dataSize;
            e.splitBefore = flags & 0x0008;
            e.splitAfter = flags & 0x0010;
            e.rar5Fields = fieldsAt;
            e.headerBroken = crcBad;
            // extraAt < fieldsAt means the declared extra area overlaps fields already read.
            if (extraAt < fieldsAt || !ParseFile5(*h, fieldsAt, extraAt, e)) {
                v.failure = broken;
                return;
            }
            e.dataOffset = pos + total;
            e.raw = std::move(*h);
            // As in RAR 4, a cut entry is kept and the check below ends the walk.
            e.cut = e.dataOffset + dataSize > file.size();
            if (e.service) NoteService(v, e.name);
            v.entries.push_back(std::move(e));
        } else if (type == kEnd5) {
            uint64_t endFlags = 0;
            if (!ReadVint(p, end, endFlags)) {
                v.failure = broken;
                return;
            }
            v.ended = true;
            v.moreVolumes = endFlags & 1;
            return;
        }
        // Other types, unknown ones included, are skipped by their data size.
        if (pos + total + dataSize > file.size()) {
            v.failure = kDataCut;
            return;
        }
        pos += total + dataSize;
    }
}

// Whether a valid first header follows a signature at pos.
bool FirstHeaderValid(const FileReader& file, uint64_t pos, Generation g) {
    // Only the first header is wanted: a walk would read on.
    if (g == Generation::Rar4) {
        // The RAR 4 first header must be a main block right after the 7-byte signature, 13 to 4096
        // bytes long, with either CRC form Walk4 accepts: over the whole header or over the 11
        // fixed bytes.
        uint8_t h[13] = {};
        if (!file.readExact(pos + 7, h, sizeof h)) return false;
        const uint16_t size = Le16(h + 5);
        if (h[2] != kMainBlock || size < 13 || size > 4096) return false;
        std::vector<uint8_t> b(size);
        if (!file.readExact(pos + 7, b.data(), size)) return false;
        const uint16_t full = static_cast<uint16_t>(Crc32(0, b.data() + 2, size - 2) & 0xFFFF);
        const uint16_t fixed = static_cast<uint16_t>(Crc32(0, b.data() + 2, 11) & 0xFFFF);
        return full == Le16(b.data()) || fixed == Le16(b.data());
    }
    // For RAR 5, the header after the 8-byte signature only has to pass its CRC-32; its type is
    // not checked.
    uint8_t h[4 + 10] = {};
    const size_t got = file.readAt(pos + 8, h, sizeof h);
    const uint8_t* p = h + 4;
    uint64_t size = 0;
    if (got < 6 || !ReadVint(p, h + got, size) || size == 0 || size > kMaxHeader5) return false;
    const size_t total = static_cast<size_t>(p - h) + static_cast<size_t>(size);
    std::vector<uint8_t> b(total);
    if (!file.readExact(pos + 8, b.data(), total)) return false;
    return Crc32(0, b.data() + 4, total - 4) == Le32(b.data());
}

}  // namespace

// Each byte gives 7 bits, low bits first, and a set high bit means more bytes follow, e.g. 0x81
// 0x01 gives 1 + (1 << 7) = 129. The shift stops at 63, so at most 10 bytes are read. On failure p
// has still moved and value holds a partial number.
bool ReadVint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
    value = 0;
    for (unsigned shift = 0; p < end && shift < 64; shift += 7) {
        const uint8_t b = *p++;
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// The inverse of ReadVint, e.g. 300 gives 0xAC 0x02, and 0 gives a single 0x00 byte.
void PutVint(std::vector<uint8_t>& out, uint64_t value) {
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        if (value != 0) b |= 0x80;
        out.push_back(b);
    } while (value != 0);
}

// The two signatures differ at their seventh byte, so at most one can match.
std::optional<Generation> SignatureAt(const FileReader& file, uint64_t pos) {
    unsigned char b[sizeof kSignature5] = {};
    const size_t n = file.readAt(pos, b, sizeof b);
    if (n >= sizeof kSignature5 && std::memcmp(b, kSignature5, sizeof kSignature5) == 0 &&
        FirstHeaderValid(file, pos, Generation::Rar5)) {
        return Generation::Rar5;
    }
    if (n >= sizeof kSignature4 && std::memcmp(b, kSignature4, sizeof kSignature4) == 0 &&
        FirstHeaderValid(file, pos, Generation::Rar4)) {
        return Generation::Rar4;
    }
    return std::nullopt;
}

std::optional<std::pair<uint64_t, Generation>> FindSignature(const FileReader& file, uint64_t limit) {
    // At the file's start only: a few bytes, not the search's large reads.
    if (limit <= 1) {
        const std::optional<Generation> g = SignatureAt(file, 0);
        if (!g) return std::nullopt;
        return std::pair<uint64_t, Generation>{0, *g};
    }
    std::optional<std::pair<uint64_t, Generation>> found;
    // The callback returns true to end the scan, either on a confirmed signature or once pos
    // reaches limit, and false to keep looking.
    ScanFor(file, 'R', sizeof kSignature5, [&](uint64_t pos, const unsigned char* p, size_t n) {
        if (pos >= limit) return true;
        if (n >= sizeof kSignature5 && std::memcmp(p, kSignature5, sizeof kSignature5) == 0 &&
            FirstHeaderValid(file, pos, Generation::Rar5)) {
            found = {pos, Generation::Rar5};
            return true;
        }
        if (n >= sizeof kSignature4 && std::memcmp(p, kSignature4, sizeof kSignature4) == 0 &&
            FirstHeaderValid(file, pos, Generation::Rar4)) {
            found = {pos, Generation::Rar4};
            return true;
        }
        return false;
    });
    return found;
}

Volume WalkVolume(const FileReader& file, uint64_t start, Generation generation) {
    Volume v;
    v.generation = generation;
    v.start = start;
    if (generation == Generation::Rar4) {
        Walk4(file, v);
    } else {
        Walk5(file, v);
    }
    return v;
}

// A RAR 4 version is tens and units, e.g. 29 gives "RAR 2.9". For RAR 5, algorithm 0 gives "RAR 5"
// and 1 gives "RAR 5 algorithm 1".
std::string VersionName(const Entry& e, Generation g) {
    if (g == Generation::Rar5) return e.version == 0 ? "RAR 5" : "RAR 5 algorithm " + std::to_string(e.version);
    return "RAR " + std::to_string(e.version / 10) + "." + std::to_string(e.version % 10);
}

}  // namespace tessel::arc::rar
