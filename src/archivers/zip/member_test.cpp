#include "archivers/zip/member_test.h"

#include <algorithm>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/zip_records.h"
#include "archivers/zip/local_header.h"
#include "archivers/zip/methods/zip_method.h"

namespace tessel::arc::zip {

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kLzma = 14;
constexpr uint16_t kLzmaEndMarker = 0x0002;  // general flag bit 1, for LZMA

const char* MethodName(uint16_t method) {
    switch (method) {
        case 0: return "stored";
        case 1: return "shrunk";
        case 2:
        case 3:
        case 4:
        case 5: return "reduced";
        case 6: return "imploded";
        case 8: return "deflate";
        case 9: return "deflate64";
        case 12: return "bzip2";
        case 14: return "lzma";
        case 20:
        case 93: return "zstd";
        case 95: return "xz";
        case 98: return "ppmd";
        default: return "other";
    }
}

constexpr size_t kBufferCap = 256 * 1024;

// Grows a buffer towards what a member needs, never past the cap.
void Reserve(std::vector<uint8_t>& buf, uint64_t need) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferCap, std::max<uint64_t>(need, 4096)));
    if (buf.size() < want) buf.resize(want);
}

// The member's compressed bytes, read in order: exactly its compressed size.
class DataReader {
public:
    DataReader(const ArchiveBytes& bytes, const Entry& e) : bytes_(bytes), pos_(e.dataPos), left_(e.csize) {}
    long read(uint8_t* buf, size_t cap) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(cap, left_));
        if (want == 0) return 0;
        const size_t got = bytes_.readAt(pos_, buf, want);
        // Short only at the end of the bytes (the member then ends early); else the read failed.
        if (got < want && pos_ + got < bytes_.size()) return -1;
        pos_ += got;
        left_ = got < want ? 0 : left_ - got;
        return static_cast<long>(got);
    }

private:
    const ArchiveBytes& bytes_;
    uint64_t pos_;
    uint64_t left_;
};

Failure Decode(MemberTester& t, const ArchiveBytes& bytes, const Entry& e) {
    DataReader data(bytes, e);
    auto read = [&data](uint8_t* buf, size_t cap) { return data.read(buf, cap); };
    uint64_t size = 0;
    uint32_t crc = 0;
    if (e.method == kStored) {
        Reserve(t.in, e.csize);
        for (;;) {
            const long got = read(t.in.data(), t.in.size());
            if (got < 0) return kReadFailed;
            if (got == 0) break;
            crc = Crc32(crc, t.in.data(), static_cast<size_t>(got));
            size += static_cast<uint64_t>(got);
        }
    } else if (e.method == kDeflated) {
        Reserve(t.in, e.csize);
        Reserve(t.out, e.size);
        // A member that decodes longer than its header says needs no more decoding to be wrong.
        const InflatedStream r = InflateAll(t.inflater, read, t.in, t.out, e.size);
        if (r.readError) return kReadFailed;
        if (r.status == InflateStatus::Broken) return kBrokenStream;
        if (r.tooLong) return kSizeMismatch;
        if (r.status != InflateStatus::End) return kStreamCutShort;
        size = r.size;
        crc = r.crc;
    } else {
        const MethodDecoder decode = FindMethodDecoder(e.method);
        if (decode == nullptr) return kMethod;
        MethodResult r = decode(MethodInput{e.method, e.flags, e.csize, e.size, read, t.threads});
        // LZMA without flag bit 1 ends at the member's size; LZMA's own
        // description still allows an end marker there (lsar and Python's lzma
        // read such members). One that does not end at its size is read once
        // more as a stream that ends with its marker, checked as strictly.
        if (r.status == MethodStatus::Broken && e.method == kLzma && (e.flags & kLzmaEndMarker) == 0) {
            DataReader again(bytes, e);
            auto reread = [&again](uint8_t* buf, size_t cap) { return again.read(buf, cap); };
            const auto flags = static_cast<uint16_t>(e.flags | kLzmaEndMarker);
            MethodResult marked = decode(MethodInput{e.method, flags, e.csize, e.size, reread, t.threads});
            if (marked.status == MethodStatus::Ok && marked.size == e.size && marked.crc == e.crc) r = marked;
        }
        switch (r.status) {
            case MethodStatus::Ok: break;
            case MethodStatus::Broken:
            case MethodStatus::CutShort:
                return r.reason.empty() ? kBrokenStream
                                        : Failure{kBrokenStream.code, kBrokenStream.reason + " (" + r.reason + ")"};
            case MethodStatus::ReadError: return kReadFailed;
            // The decoder says what it could not get (how much, where it knows).
            case MethodStatus::NoMemory: return r.reason.empty() ? kOutOfMemory : Failure{kOutOfMemory.code, r.reason};
        }
        size = r.size;
        crc = r.crc;
    }
    if (size != e.size) return kSizeMismatch;
    if (crc != e.crc) return kCrcMismatch;
    return {};
}

}  // namespace

MemberVerdict TestMember(MemberTester& t, const ArchiveBytes& bytes, const Entry& entry) {
    MemberVerdict r;
    r.name = entry.name;
    r.detail = std::string(MethodName(entry.method)) + ", " + std::to_string(entry.size);
    // Bytes in a part of the set that is missing: not reached, no damage.
    std::optional<std::string> missing;
    const char* where = "starts in ";
    if (bytes.diskMissing(entry.disk)) {
        missing = bytes.partName(entry.disk);
    } else if (entry.localFound) {
        missing = bytes.missingIn(entry.localPos, entry.dataPos + entry.csize);
        where = "goes on in ";
    }
    if (missing) {
        r.kind = MemberVerdict::Kind::Skipped;
        r.failure = {kOk, where + *missing + ", which is missing"};
        return r;
    }
    // A header fault is this member's first failure; its data is still read,
    // so a CRC error beside it is reported too.
    const Failure header = CheckLocalHeader(bytes, entry, r.note);
    Failure data;
    if (entry.flags & zip_record::kFlagEncrypted) {
        data = kEncrypted;
    } else if (entry.localFound) {
        data = Decode(t, bytes, entry);
    }
    if (header.code != kOk) {
        r.failure = header;
        if (data.code != kOk) r.failure.reason += "; " + data.reason;
    } else {
        r.failure = data;
    }
    if (r.failure.code != kOk) r.kind = MemberVerdict::Kind::Failed;
    return r;
}

}  // namespace tessel::arc::zip
