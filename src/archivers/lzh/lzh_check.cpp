#include "archivers/lzh/lzh_check.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <lha_decoder.h>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/failure.h"
#include "archivers/kit/file_reader.h"
#include "archivers/codecs/lh_decoder.h"
#include "archivers/kit/member_tally.h"
#include "archivers/kit/name_text.h"
#include "archivers/kit/outer_archive.h"
#include "archivers/kit/thread_budget.h"
#include "archivers/lzh/lzh_header.h"
#include "archivers/result_codes.h"

namespace tessel::arc::lzh {

namespace {

// What the walker or a decoder found. A kind rather than the kit's Failure:
// the decoders return it for every member without building a text, and the
// walker decides on it (a read error or data cut short ends the walk; every
// reason but "data cut short" names the method). kFailures gives its code and
// reason.
enum class Failure {
    None,
    CannotOpen,
    ReadError,
    NotLzh,
    HeaderBroken,
    HeaderCutShort,
    HeaderChecksum,
    HeaderCrc,
    DataCutShort,
    UnknownMethod,
    LharkMethod,
    NoMemory,
    CrcMismatch,
    DecoderRanOut,
    DecoderGaveUp,
    BrokenTable,
    BadDistance,
    StreamEnd,
};

struct FailureRow {
    Failure failure;
    int32_t code;
    const char* text;
};

// Every failure the walker or a decoder can report, and the code Main gives for it.
constexpr FailureRow kFailures[] = {
    // Nothing went wrong.
    {Failure::None, kOk, "OK"},
    // The file is missing, no regular file, or may not be read.
    {Failure::CannotOpen, kCannotOpen, kCannotOpenReason},
    // A read of the file failed part-way: the data could not be read.
    {Failure::ReadError, kReadError, "read error"},
    // No header anywhere in the file passes its own checks.
    {Failure::NotLzh, kNotThisFormat, "not an LZH archive"},
    // Where a header must follow there is none, or its fields contradict each
    // other (lengths, level, extended headers): the header is broken, and the
    // archive is never taken as ending there.
    {Failure::HeaderBroken, kBrokenHeader, "broken header"},
    // The file ends inside a header: the header is cut short, hence broken.
    {Failure::HeaderCutShort, kBrokenHeader, "header cut short"},
    // The level 0/1 checksum byte does not match the header's bytes.
    {Failure::HeaderChecksum, kHeaderChecksum, "header checksum mismatch"},
    // The level 2/3 header CRC (extended header 0x00) does not match.
    {Failure::HeaderCrc, kHeaderChecksum, "header CRC mismatch"},
    // A member's compressed data reaches past the end of the file: truncated.
    {Failure::DataCutShort, kReadError, "data cut short (truncated archive)"},
    // No lhasa decoder exists for the method id.
    {Failure::UnknownMethod, kUnsupportedMethod, "unknown method"},
    // LHARK writes its own method under the name -lh7- (level 1 header, OS
    // id ' '). Its coding is another member of the -lh5- family, publicly
    // described (Jason Summers, "Notes on LHARK compression format", 2020,
    // worked out from the program's output), but our decoder does not take
    // it yet: a method we do not decode, like -lh2- and -lh3-, rather than
    // damage reported for an archive the standard -lh7- cannot read.
    {Failure::LharkMethod, kUnsupportedMethod, "LHARK's own -lh7- variant, not decoded"},
    // lhasa could not allocate a decoder.
    {Failure::NoMemory, kNoHeapMemory, "out of memory"},
    // The decoded data's CRC-16 differs from the header's.
    {Failure::CrcMismatch, kMemberChecksum, "CRC mismatch"},
    // The decoder used up all of the member's compressed data before producing
    // the original size: the data is damaged (lhasa reports no more detail).
    {Failure::DecoderRanOut, kMemberChecksum, "data ends before the original size"},
    // The decoder stopped while compressed data remained: lhasa's decoders stop
    // only when their Huffman/code tables cannot be built, so the code is broken.
    {Failure::DecoderGaveUp, kBrokenHuffman, "broken Huffman code"},
    // Our -lh4- to -lh7- decoder found a block's code tables invalid or read
    // a code they do not hold: the Huffman table is broken.
    {Failure::BrokenTable, kBrokenHuffman, "broken Huffman table"},
    // A copy reaches before the start of the data: the data is damaged, as a
    // CRC mismatch is what other decoders report for it.
    {Failure::BadDistance, kMemberChecksum, "copy before the start of the data"},
    // The compressed data does not end where the data does: a block holds
    // more symbols than the original size takes, or whole bytes follow the
    // last code. Damage that may decode to the right bytes (a flipped bit in
    // a block's symbol count), so it is a data error like a CRC mismatch.
    {Failure::StreamEnd, kMemberChecksum, "compressed data does not end with the data"},
};

const FailureRow& RowOf(Failure f) {
    for (const FailureRow& r : kFailures) {
        if (r.failure == f) return r;
    }
    return kFailures[0];
}

// Compressed input handed to a decoder: the member's data range only.
struct Input {
    Source* src;
    uint64_t pos;
    uint64_t end;
    const uint8_t* cur = nullptr;
    const uint8_t* lim = nullptr;
};

constexpr size_t kDirectRead = 16 * 1024;

size_t ReadCompressed(void* buf, size_t len, void* userData) {
    auto* in = static_cast<Input*>(userData);
    auto* out = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < len) {
        if (in->cur == in->lim) {
            if (in->pos >= in->end) break;
            // Data the window does not hold is read straight into the
            // decoder's buffer: through the window it would be copied twice.
            const size_t direct = static_cast<size_t>(std::min<uint64_t>(len - done, in->end - in->pos));
            if (direct >= kDirectRead && !in->src->holds(in->pos)) {
                const size_t got = in->src->readAt(in->pos, out + done, direct);
                in->pos += got;
                done += got;
                if (got < direct) break;
                continue;
            }
            size_t n = 0;
            const uint8_t* p = in->src->viewSome(in->pos, n);
            if (p == nullptr || n == 0) break;
            n = static_cast<size_t>(std::min<uint64_t>(n, in->end - in->pos));
            in->cur = p;
            in->lim = p + n;
        }
        const size_t k = std::min(len - done, static_cast<size_t>(in->lim - in->cur));
        std::memcpy(out + done, in->cur, k);
        in->cur += k;
        in->pos += k;
        done += k;
    }
    return done;
}

constexpr size_t kOutChunk = 64 * 1024;

// Stored members need no decoder: their bytes are the data. Checking them
// straight from the window spares a copy and lhasa's byte-wise CRC.
bool IsStored(const char* method) {
    return std::strcmp(method, "-lh0-") == 0 || std::strcmp(method, "-lz4-") == 0 || std::strcmp(method, "-pm0-") == 0;
}

Failure CheckStored(Source& src, const MemberHeader& h) {
    const uint64_t end = h.dataOffset + std::min(h.packedSize, h.originalSize);
    uint16_t crc = 0;
    for (uint64_t at = h.dataOffset; at < end;) {
        size_t n = 0;
        const uint8_t* p = src.viewSome(at, n);
        if (p == nullptr || n == 0) return Failure::ReadError;
        n = static_cast<size_t>(std::min<uint64_t>(n, end - at));
        crc = Crc16(crc, p, n);
        at += n;
    }
    // As with a decoder: data shorter than the original size ran out, and
    // bytes beyond it belong to nothing.
    if (h.packedSize < h.originalSize) return Failure::DecoderRanOut;
    if (h.packedSize > h.originalSize) return Failure::StreamEnd;
    return crc == h.crc ? Failure::None : Failure::CrcMismatch;
}

size_t ReadForLh(void* user, uint8_t* buf, size_t cap) { return ReadCompressed(buf, cap, user); }

void FoldCrc16(void* user, const uint8_t* data, size_t n) {
    auto* crc = static_cast<uint16_t*>(user);
    *crc = Crc16(*crc, data, n);
}

// -lh4- to -lh7- go through our own decoder; lhasa's byte-wise one was most
// of the time spent on large archives.
Failure DecodeLh(Source& src, const MemberHeader& h, lh::Method method) {
    thread_local lh::Decoder decoder;  // window and tables, kept per thread
    Input in{&src, h.dataOffset, h.dataOffset + h.packedSize};
    uint16_t crc = 0;
    switch (decoder.decode(method, h.originalSize, ReadForLh, &in, FoldCrc16, &crc)) {
        case lh::Status::Ok: break;
        case lh::Status::InputEnded: return Failure::DecoderRanOut;
        case lh::Status::BrokenTable: return Failure::BrokenTable;
        case lh::Status::BadDistance: return Failure::BadDistance;
        case lh::Status::EndMismatch: return Failure::StreamEnd;
    }
    return crc == h.crc ? Failure::None : Failure::CrcMismatch;
}

// LHARK's members: "-lh7-" in a level 1 header whose OS id is a space.
bool IsLhark(const MemberHeader& h) { return h.level == 1 && h.os == ' ' && std::strcmp(h.method, "-lh7-") == 0; }

Failure DecodeMember(Source& src, const MemberHeader& h, std::vector<uint8_t>& out) {
    if (IsStored(h.method)) return CheckStored(src, h);
    if (IsLhark(h)) return Failure::LharkMethod;
    lh::Method lhMethod;
    if (lh::MethodFromName(h.method, lhMethod)) return DecodeLh(src, h, lhMethod);
    char method[6];
    std::memcpy(method, h.method, sizeof method);
    LHADecoderType* type = lha_decoder_for_name(method);
    if (type == nullptr) return Failure::UnknownMethod;
    Input in{&src, h.dataOffset, h.dataOffset + h.packedSize};
    LHADecoder* decoder = lha_decoder_new(type, ReadCompressed, &in, static_cast<size_t>(h.originalSize));
    if (decoder == nullptr) return Failure::NoMemory;
    uint64_t total = 0;
    uint16_t crc = 0;
    while (total < h.originalSize) {
        const size_t n = lha_decoder_read(decoder, out.data(), out.size());
        if (n == 0) break;
        crc = Crc16(crc, out.data(), n);
        total += n;
    }
    lha_decoder_free(decoder);
    if (total < h.originalSize) return in.pos < in.end ? Failure::DecoderGaveUp : Failure::DecoderRanOut;
    // lhasa reads ahead, never behind: bytes it never fetched were never part
    // of the data.
    if (in.pos < in.end) return Failure::StreamEnd;
    return crc == h.crc ? Failure::None : Failure::CrcMismatch;
}

Failure FromHeader(HeaderStatus s) {
    switch (s) {
        case HeaderStatus::CutShort: return Failure::HeaderCutShort;
        case HeaderStatus::Checksum: return Failure::HeaderChecksum;
        case HeaderStatus::HeaderCrc: return Failure::HeaderCrc;
        default: return Failure::HeaderBroken;
    }
}

int32_t CodeOf(Failure f) { return RowOf(f).code; }
const char* TextOf(Failure f) { return RowOf(f).text; }
// The kit's failure, with the reason given.
arc::Failure Named(Failure f, std::string reason) { return {CodeOf(f), std::move(reason)}; }

// Where the file's own LZH archive begins: at offset 0, or behind a program
// stub when it is the file's outermost archive. A header found later in a
// file that is no program means the first header is damaged: checking from
// there would leave members out. Recognition and the test share this answer.
struct Start {
    enum class Kind { Archive, NotLzh, OtherFormat, DamagedFirst } kind;
    uint64_t offset = 0;
    ArchiveKind other = ArchiveKind::None;
};

Start LocateArchive(const FileReader& file) {
    const OuterArchive outer = FindOuterArchive(file);
    if (outer.kind == ArchiveKind::None) return {Start::Kind::NotLzh};
    if (outer.kind != ArchiveKind::Lzh) return {Start::Kind::OtherFormat, 0, outer.kind};
    if (outer.start > 0 && !StubLooksExecutable(file)) return {Start::Kind::DamagedFirst};
    return {Start::Kind::Archive, outer.start};
}

}  // namespace

int32_t Test(const std::string& path, std::string& text) {
    MemberTally tally(text, "LZH");
    FileReader file;
    if (!file.open(path)) return tally.archiveFailure(Named(Failure::CannotOpen, TextOf(Failure::CannotOpen)));
    Source src(file);
    const Start start = LocateArchive(file);
    if (start.kind != Start::Kind::Archive) {
        const uint8_t* b = src.view(0, 1);
        if (start.kind == Start::Kind::NotLzh && src.size() == 1 && b != nullptr && b[0] == 0) {
            return tally.finish();  // only the end mark: an empty archive
        }
        Failure f = start.kind == Start::Kind::DamagedFirst ? Failure::HeaderBroken : Failure::NotLzh;
        if (src.readError()) f = Failure::ReadError;
        std::string why = TextOf(f);
        if (start.kind == Start::Kind::DamagedFirst) why += " at the start of the file";
        if (start.kind == Start::Kind::OtherFormat) why += OwnArchiveNote(start.other);
        return tally.archiveFailure(Named(f, why));
    }

    // First the headers, then the members' data: members are independent, so
    // several may be decoded at once; the report and the first failure still
    // follow member order.
    struct Planned {
        MemberHeader header;
        std::string name;
        bool cut = false;  // its data runs past the end of the file
    };
    std::vector<Planned> planned;
    struct HeaderFault {
        uint64_t at;
        HeaderStatus status;
        const char* why;
    };
    std::optional<HeaderFault> headerFault;
    uint64_t bytes = 0;
    size_t withData = 0;  // members that are not directories and hold data
    // Every header is at least 22 bytes long, so this walk always moves forward.
    for (uint64_t at = start.offset;;) {
        HeaderRead hr = ReadHeader(src, at);
        if (hr.status == HeaderStatus::End) break;
        if (hr.status != HeaderStatus::Ok) {
            headerFault = HeaderFault{at, hr.status, hr.why};
            break;
        }
        const MemberHeader& h = hr.header;
        const bool cut = h.dataOffset > src.size() || h.packedSize > src.size() - h.dataOffset;
        bytes += h.originalSize;
        if (!h.isDirectory() && h.originalSize > 0) ++withData;
        std::string name = NameText(h.name);
        planned.push_back({std::move(hr.header), std::move(name), cut});
        if (cut) break;
        at = planned.back().header.dataOffset + planned.back().header.packedSize;
    }

    // Directory entries take no decoding: a file and its folder is one
    // member's work, done on this thread.
    const unsigned threads = MemberThreads(bytes, withData);
    bool stopped = false;
    TestMembersInOrder<Failure>(
        planned.size(), threads,
        [&](size_t i) {
            const Planned& m = planned[i];
            if (m.cut) return Failure::DataCutShort;
            if (m.header.isDirectory()) return Failure::None;
            thread_local std::vector<uint8_t> buffer(kOutChunk);
            // One thread keeps the shared window, which serves many small
            // members from one read; each of several threads reads through its
            // own, for one member: small reads (large data bypasses it).
            if (threads == 1) return DecodeMember(src, m.header, buffer);
            Source own(file, kDirectRead);
            return DecodeMember(own, m.header, buffer);
        },
        [&](size_t i, Failure& f) {
            const Planned& m = planned[i];
            const MemberHeader& h = m.header;
            if (f == Failure::None && src.readError()) f = Failure::ReadError;
            if (f == Failure::None) {
                tally.take(MemberVerdict::Ok(m.name,
                                             std::string(h.method) + ", " + std::to_string(h.originalSize) + " bytes"));
                return true;
            }
            const std::string why =
                f == Failure::DataCutShort ? TextOf(f) : std::string(TextOf(f)) + " (" + h.method + ")";
            tally.take(MemberVerdict::Failed(m.name, Named(f, why)));
            stopped = f == Failure::ReadError || f == Failure::DataCutShort;
            return !stopped;
        });
    if (headerFault && !stopped) {
        tally.fault("(header at offset " + std::to_string(headerFault->at) + ")",
                    Named(FromHeader(headerFault->status), headerFault->why));
    }
    if (!tally.failed() && src.readError()) {
        tally.fault("(archive)", Named(Failure::ReadError, TextOf(Failure::ReadError)));
    }
    return tally.finish();
}

bool Recognise(const std::string& path) {
    FileReader file;
    return file.open(path) && LocateArchive(file).kind == Start::Kind::Archive;
}

}  // namespace tessel::arc::lzh
