/*
 * Checks member data against the CRC-32 or BLAKE2sp hash and the size its header declares. Stored
 * members are hashed straight from their volumes. A compressed member or solid run is rebuilt as a
 * small archive of its own, with a signature, a main header, each member's last header rewritten
 * as one whole member followed by its packed bytes from every volume, and an end header;
 * ReadStream feeds this to libarchive while Hasher hashes the decoded output. CheckPartHashes
 * checks each member's earlier parts on their own, and TestQuickOpen compares RAR 5 quick open
 * data with the headers it copies.
 */
#include "archivers/rar/rar_decode.h"

#include <archive.h>
#include <archive_entry.h>
#include <blake2.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/le_bytes.h"

namespace tessel::arc::rar {

namespace {

// Shared verdicts: truncation, a mismatch of either hash, and a decoded or stored length differing
// from the header.
const Failure kCut{kReadError, "data cut short (archive truncated)"};
const Failure kCrc{kMemberChecksum, "CRC mismatch"};
const Failure kBlake{kMemberChecksum, "BLAKE2sp hash mismatch"};
const Failure kSize{kMemberChecksum, "size differs from its header"};
// Largest read buffer, 1 MiB; smaller data gets a buffer of just its size.
constexpr size_t kBuffer = 1 << 20;

// The hash a header declares, computed over bytes as they come.
class Hasher {
public:
    // Computes each hash the header declares, both when it declares both; with neither, verdict is
    // Ok whatever the bytes.
    explicit Hasher(const Entry& e) : crc_(e.hasCrc), blake_(e.hasBlake), want_(&e) {
        if (blake_) blake2sp_init(&state_, 32);
    }
    void add(const void* p, size_t n) {
        if (crc_) value_ = Crc32(value_, p, n);
        if (blake_) blake2sp_update(&state_, static_cast<const uint8_t*>(p), n);
        bytes_ += n;
    }
    uint64_t bytes() const { return bytes_; }
    // BLAKE2sp is compared before CRC-32, so a member failing both is reported as a BLAKE2sp
    // mismatch. The BLAKE2sp state is finalised here.
    Failure verdict() {
        if (blake_) {
            uint8_t got[32];
            blake2sp_final(&state_, got, sizeof got);
            if (std::memcmp(got, want_->blake.data(), sizeof got) != 0) return kBlake;
        }
        if (crc_ && value_ != want_->crc) return kCrc;
        return {};
    }

private:
    bool crc_, blake_;
    const Entry* want_;
    uint32_t value_ = 0;
    uint64_t bytes_ = 0;
    blake2sp_state state_{};
};

// Hashes `size` bytes of a file from `offset`; false when they cannot all be read.
bool HashBytes(const FileReader& file, uint64_t offset, uint64_t size, Hasher& h, std::vector<uint8_t>& buf) {
    // buf must not be empty, or n stays 0 and the loop never ends; every caller sizes it to at
    // least one byte. Reading stops at the first short read.
    while (size > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, buf.size()));
        if (!file.readExact(offset, buf.data(), n)) return false;
        h.add(buf.data(), n);
        offset += n;
        size -= n;
    }
    return true;
}

// A run of bytes of the archive we hand libarchive: our own header bytes, or
// a member's packed bytes in a volume.
struct Chunk {
    std::vector<uint8_t> bytes;
    const FileReader* file = nullptr;
    uint64_t offset = 0, size = 0;
};

// index is the chunk being handed out and done how much of it is already given; buf is allocated
// on the first file chunk and reused, so each pointer returned into it holds only until the next
// callback.
struct Stream {
    std::vector<Chunk> chunks;
    size_t index = 0;
    uint64_t done = 0;
    std::vector<uint8_t> buf;
};

// libarchive's read callback: an in-memory chunk is returned whole in one call, a file chunk in
// pieces of at most kBuffer bytes, and 0 marks the end of the stream.
la_ssize_t ReadStream(archive*, void* client, const void** out) {
    Stream& s = *static_cast<Stream*>(client);
    while (s.index < s.chunks.size()) {
        Chunk& c = s.chunks[s.index];
        if (c.file == nullptr && s.done < c.bytes.size()) {
            *out = c.bytes.data() + s.done;
            const size_t n = c.bytes.size() - s.done;
            s.done = c.bytes.size();
            return static_cast<la_ssize_t>(n);
        }
        if (c.file != nullptr && s.done < c.size) {
            if (s.buf.empty()) s.buf.resize(kBuffer);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(c.size - s.done, s.buf.size()));
            const size_t got = c.file->readAt(c.offset + s.done, s.buf.data(), n);
            if (got == 0) return 0;  // cut short: libarchive reports the end it did not expect
            s.done += got;
            *out = s.buf.data();
            return static_cast<la_ssize_t>(got);
        }
        // The chunk is used up, or was empty: go to the next one from its start.
        ++s.index;
        s.done = 0;
    }
    return 0;
}

// Little-endian writers for the rebuilt header fields.
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Packed bytes across all parts, e.g. parts of 700 and 300 bytes give 1000.
uint64_t PackedTotal(const MemberData& m) {
    uint64_t total = 0;
    for (const MemberData::Part& p : m.parts) total += p.entry->packedSize;
    return total;
}

// RAR 4: a block with its CRC-16 filled in.
std::vector<uint8_t> Block4(std::vector<uint8_t> b) {
    // The RAR 4 header CRC is the low 16 bits of the CRC-32 of every byte after the two-byte CRC
    // field.
    PutLe16(b.data(), static_cast<uint16_t>(Crc32(0, b.data() + 2, b.size() - 2) & 0xFFFF));
    return b;
}

// The member's last header as one whole member: not split, all its packed bytes.
std::optional<std::vector<uint8_t>> Joined4(const MemberData& m) {
    // Works on a copy of the stored header: flags at +3, packed size at +7, and its high 32 bits
    // at +32 when flag 0x100 is set.
    std::vector<uint8_t> h = m.last().raw;
    const uint64_t total = PackedTotal(m);
    uint16_t flags = Le16(h.data() + 3);
    // A total over UINT32_MAX fits only with the high-size flag; e.g. 5,000,000,000 bytes without
    // 0x100 cannot be written, so the member is refused.
    if (total > UINT32_MAX && !(flags & 0x100)) return std::nullopt;
    // Clears the split-before and split-after flags so libarchive takes the member as whole in one
    // volume.
    flags &= static_cast<uint16_t>(~0x03);
    PutLe16(h.data() + 3, flags);
    PutLe32(h.data() + 7, static_cast<uint32_t>(total));
    if (flags & 0x100) PutLe32(h.data() + 32, static_cast<uint32_t>(total >> 32));
    return Block4(std::move(h));
}

// RAR 5: a header of the given body, its size and CRC-32 in front.
std::vector<uint8_t> Header5(const std::vector<uint8_t>& body) {
    // Four bytes are kept for the CRC-32, filled in after the size vint and body, which it covers;
    // the reserve allows ten bytes for the vint.
    std::vector<uint8_t> h(4, 0);
    h.reserve(4 + 10 + body.size());
    PutVint(h, body.size());
    for (uint8_t b : body) h.push_back(b);
    PutLe32(h.data(), Crc32(0, h.data() + 4, h.size() - 4));
    return h;
}

std::optional<std::vector<uint8_t>> Joined5(const MemberData& m) {
    const std::vector<uint8_t>& raw = m.last().raw;
    // Skips the stored CRC-32 and reads header size, type and flags, then the extra area size when
    // flag 1 is set and the data size when flag 2 is set.
    const uint8_t* p = raw.data() + 4;
    const uint8_t* end = raw.data() + raw.size();
    uint64_t headerSize = 0, type = 0, flags = 0, extra = 0, data = 0;
    if (!ReadVint(p, end, headerSize) || !ReadVint(p, end, type) || !ReadVint(p, end, flags)) return std::nullopt;
    if (((flags & 1) && !ReadVint(p, end, extra)) || ((flags & 2) && !ReadVint(p, end, data))) return std::nullopt;
    std::vector<uint8_t> body;
    PutVint(body, type);
    // Split flags 0x08 and 0x10 are cleared and flag 2 set, so the rebuilt header always carries a
    // data size: the total of all parts.
    PutVint(body, (flags & ~uint64_t{0x18}) | 2);
    if (flags & 1) PutVint(body, extra);
    PutVint(body, PackedTotal(m));
    // The bytes from rar5Fields to the end are copied unchanged after the new sizes; the stored
    // header size is not reused, as Header5 writes a new one.
    body.insert(body.end(), raw.begin() + static_cast<ptrdiff_t>(m.last().rar5Fields), raw.end());
    return Header5(body);
}

// The archive libarchive reads: a signature, a main header saying only
// whether the run is solid, each member whole, and an end header.
std::optional<Stream> BuildStream(Generation g, const std::vector<const MemberData*>& run, bool solid) {
    // Each header is followed by chunks for its member's parts in order, so libarchive sees one
    // data area of exactly the packed total the rebuilt header states.
    Stream s;
    auto bytes = [&](std::vector<uint8_t> b) { s.chunks.push_back({std::move(b), nullptr, 0, 0}); };
    if (g == Generation::Rar4) {
        bytes({std::begin(kSignature4), std::end(kSignature4)});
        // RAR 4 main header of 13 bytes, type 0x73, with flag 0x08 when solid; Block4 fills its
        // CRC.
        std::vector<uint8_t> main{0, 0, 0x73, static_cast<uint8_t>(solid ? 0x08 : 0), 0, 13, 0, 0, 0, 0, 0, 0, 0};
        bytes(Block4(main));
    } else {
        bytes({std::begin(kSignature5), std::end(kSignature5)});
        // RAR 5 main header: type 1, no header flags, archive flags 0x04 when solid.
        bytes(Header5({1, 0, static_cast<uint8_t>(solid ? 0x04 : 0)}));
    }
    for (const MemberData* m : run) {
        std::optional<std::vector<uint8_t>> h = g == Generation::Rar4 ? Joined4(*m) : Joined5(*m);
        // A header that cannot be rebuilt fails the whole stream; DecodeRun then marks every
        // member of the run as broken.
        if (!h) return std::nullopt;
        bytes(std::move(*h));
        for (const MemberData::Part& p : m->parts) {
            s.chunks.push_back({{}, p.file, p.entry->dataOffset, p.entry->packedSize});
        }
    }
    // End header: RAR 4 block type 0x7B, RAR 5 header type 5.
    if (g == Generation::Rar4) {
        bytes(Block4({0, 0, 0x7B, 0x00, 0x40, 7, 0}));
    } else {
        bytes(Header5({5, 0, 0}));
    }
    return s;
}

// Sorts libarchive's message into a code by substring: "CRC" or "hecksum" (either capital) gives a
// member checksum failure, "runcated" or "remature" a truncation, anything else broken compressed
// data. A null message reads as decoding failed.
Failure LibarchiveFailure(archive* a) {
    const char* text = archive_error_string(a);
    std::string why = text != nullptr ? text : "decoding failed";
    // libarchive's own check of the data: still a member checksum.
    if (why.find("CRC") != std::string::npos || why.find("hecksum") != std::string::npos) {
        return {kMemberChecksum, "CRC mismatch (" + why + ")"};
    }
    if (why.find("runcated") != std::string::npos || why.find("remature") != std::string::npos) {
        return {kReadError, "data cut short (" + why + ")"};
    }
    return {kBrokenHuffman, "compressed data broken (" + why + ")"};
}

// Frees the libarchive reader on every return from DecodeRun.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

// Hashes every part but the last against its own header's hash; the last part is checked over the
// whole member by TestStored or DecodeRun, and parts without a hash are passed over. The first
// mismatch names the part's position in the member: i of 1 gives volume 2 of the member.
Failure CheckPartHashes(const MemberData& m) {
    std::vector<uint8_t> buf;
    for (size_t i = 0; i + 1 < m.parts.size(); ++i) {
        const Entry& e = *m.parts[i].entry;
        if (!e.hasCrc && !e.hasBlake) continue;
        // Sized once from the first hashed part, at most kBuffer; HashBytes reads larger later
        // parts in pieces.
        if (buf.empty()) buf.resize(std::min<uint64_t>(kBuffer, std::max<uint64_t>(e.packedSize, 1)));
        Hasher h(e);
        if (!HashBytes(*m.parts[i].file, e.dataOffset, e.packedSize, h, buf)) return kCut;
        if (Failure f = h.verdict(); f.code != kOk) {
            return {f.code, f.reason + " in its part in volume " + std::to_string(i + 1) + " of the member"};
        }
    }
    return {};
}

Failure TestQuickOpen(const FileReader& file, const Entry& qo) {
    // Quick open data is a small cache of headers: a large one is left unread.
    constexpr uint64_t kMaxQuickOpen = 64 << 20;
    if (qo.packedSize > kMaxQuickOpen) return {};
    std::vector<uint8_t> data(static_cast<size_t>(qo.packedSize));
    if (!file.readExact(qo.dataOffset, data.data(), data.size())) return kCut;
    const Failure broken{kHeaderChecksum, "quick open data damaged"};
    const uint8_t* p = data.data();
    const uint8_t* end = p + data.size();
    std::vector<uint8_t> actual;
    // Each record: a CRC-32, a vint size, then size bytes holding flags, a backward offset, a copy
    // size and the copied header bytes. The CRC covers the size vint and those bytes.
    while (p < end) {
        if (end - p < 4) return broken;
        const uint32_t crc = Le32(p);
        const uint8_t* sizeAt = p + 4;
        const uint8_t* q = sizeAt;
        uint64_t size = 0, flags = 0, back = 0, copySize = 0;
        if (!ReadVint(q, end, size) || size > static_cast<uint64_t>(end - q)) return broken;
        const uint8_t* next = q + size;
        if (Crc32(0, sizeAt, static_cast<size_t>(next - sizeAt)) != crc) return broken;
        // back may not exceed the entry's own header offset, so the copied header's position never
        // goes below 0; e.g. headerOffset 5000 and back 4900 compare the bytes at 100.
        if (!ReadVint(q, next, flags) || !ReadVint(q, next, back) || !ReadVint(q, next, copySize) ||
            copySize > static_cast<uint64_t>(next - q) || back > qo.headerOffset) {
            return broken;
        }
        actual.resize(static_cast<size_t>(copySize));
        if (!file.readExact(qo.headerOffset - back, actual.data(), actual.size()) ||
            std::memcmp(actual.data(), q, actual.size()) != 0) {
            return {kHeaderChecksum, "quick open data differs from the header it copies"};
        }
        p = next;
    }
    return {};
}

// A stored member's packed bytes are its data, so all parts are hashed in order under the last
// header's hash. The size is compared first unless unknown, so a length difference is reported
// ahead of a hash mismatch.
Failure TestStored(const MemberData& m) {
    Hasher h(m.last());
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(kBuffer, std::max<uint64_t>(PackedTotal(m), 1))));
    for (const MemberData::Part& p : m.parts) {
        if (!HashBytes(*p.file, p.entry->dataOffset, p.entry->packedSize, h, buf)) return kCut;
    }
    if (!m.last().unknownSize && h.bytes() != m.last().unpackedSize) return kSize;
    return h.verdict();
}

// One verdict per member of run, in order. The main header is marked solid when the run has
// several members or its one member is solid.
std::vector<Failure> DecodeRun(Generation g, const std::vector<const MemberData*>& run) {
    std::vector<Failure> out(run.size());
    std::optional<Stream> stream = BuildStream(g, run, run.size() > 1 || run.front()->last().solid);
    if (!stream) {
        out.assign(run.size(), {kBrokenHeader, "header broken"});
        return out;
    }
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    if (!a) {
        out.assign(run.size(), {kNoHeapMemory, "out of memory"});
        return out;
    }
    if (g == Generation::Rar4) {
        archive_read_support_format_rar(a.get());
    } else {
        archive_read_support_format_rar5(a.get());
    }
    Failure earlier;
    // A failure to open is carried to every member as earlier.
    if (archive_read_open(a.get(), &*stream, nullptr, ReadStream, nullptr) != ARCHIVE_OK) {
        earlier = LibarchiveFailure(a.get());
    }
    for (size_t i = 0; i < run.size(); ++i) {
        // Once opening, a header read or a data read fails, no later member is read: each gets
        // that failure marked as earlier in its run.
        if (earlier.code != kOk) {
            out[i] = {earlier.code, earlier.reason + " (earlier in its solid run)"};
            continue;
        }
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        // ARCHIVE_WARN is accepted alongside ARCHIVE_OK.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            out[i] = earlier = LibarchiveFailure(a.get());
            earlier.reason = out[i].reason;
            continue;
        }
        Hasher h(run[i]->last());
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int got = ARCHIVE_OK;
        // Decoded blocks are hashed in the order they arrive; the offset libarchive gives is not
        // used.
        while ((got = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            h.add(block, size);
        }
        if (got != ARCHIVE_EOF) {
            out[i] = earlier = LibarchiveFailure(a.get());
            continue;
        }
        // A size or hash mismatch does not set earlier, so the next member is still decoded.
        if (!run[i]->last().unknownSize && h.bytes() != run[i]->last().unpackedSize) {
            out[i] = kSize;
            continue;
        }
        out[i] = h.verdict();
    }
    return out;
}

}  // namespace tessel::arc::rar
