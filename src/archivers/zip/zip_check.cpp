#include "archivers/zip/zip_check.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archivers/common/member_report.h"
#include "archivers/common/outer_archive.h"
#include "archivers/result_codes.h"

namespace tessel::arc::zip {

namespace {

// A failure with its reason, carried up to the report.
struct Failure {
    int32_t code = kOk;
    std::string reason;
};

enum class Phase { Open, Member };

// How each libzip error becomes a result code, at open time and while a
// member is read.
struct ErrorRow {
    int zipError;
    int32_t atOpen;
    int32_t atMember;
    const char* reason;
};

constexpr ErrorRow kErrorTable[] = {
    // The file itself cannot be used: nothing of the archive was seen.
    {ZIP_ER_OPEN, kCannotOpen, kCannotOpen, "cannot open the file"},
    {ZIP_ER_READ, kCannotOpen, kReadError, "read error"},
    {ZIP_ER_SEEK, kCannotOpen, kReadError, "seek error"},
    {ZIP_ER_TELL, kCannotOpen, kReadError, "seek error"},
    // No end-of-central-directory record anywhere: not a ZIP archive.
    {ZIP_ER_NOZIP, kNotThisFormat, kNotThisFormat, "not a ZIP archive"},
    // Local header disagrees with the central directory, or records out of place.
    {ZIP_ER_INCONS, kBrokenHeader, kBrokenHeader, "headers inconsistent"},
    // Disk numbers of a split archive (or damaged ones): a kind we do not handle.
    {ZIP_ER_MULTIDISK, kUnknownType, kUnknownType, "split archive"},
    // The member's data does not give the CRC-32 its header records.
    {ZIP_ER_CRC, kMemberChecksum, kMemberChecksum, "CRC mismatch"},
    // The compressed stream itself is broken (bad Huffman tables, bad codes).
    {ZIP_ER_COMPRESSED_DATA, kBrokenHuffman, kBrokenHuffman, "compressed data broken"},
    {ZIP_ER_ZLIB, kBrokenHuffman, kBrokenHuffman, "compressed data broken"},
    // Data ends before the member or the directory does.
    {ZIP_ER_EOF, kReadError, kReadError, "archive cut short"},
    {ZIP_ER_COMPNOTSUPP, kUnsupportedMethod, kUnsupportedMethod, "unsupported method"},
    {ZIP_ER_ENCRNOTSUPP, kPassword, kPassword, "encrypted"},
    {ZIP_ER_NOPASSWD, kPassword, kPassword, "encrypted"},
    {ZIP_ER_WRONGPASSWD, kPassword, kPassword, "encrypted"},
    {ZIP_ER_MEMORY, kNoHeapMemory, kNoHeapMemory, "out of memory"},
};
// Anything else libzip reports: at open the directory could not be read, in a
// member its data could not be read back intact.
constexpr ErrorRow kErrorOther{-1, kBrokenHeader, kMemberChecksum, "archive damaged"};

Failure FromZipError(int zipError, Phase phase) {
    const ErrorRow* row = &kErrorOther;
    for (const ErrorRow& r : kErrorTable) {
        if (r.zipError == zipError) {
            row = &r;
            break;
        }
    }
    return {phase == Phase::Open ? row->atOpen : row->atMember, row->reason};
}

// Failures our own checks find, outside libzip.
const Failure kNoFile{kCannotOpen, "cannot open the file"};
// Local headers but no end of central directory: the end was cut off.
const Failure kCutShort{kReadError, "archive cut short (no central directory)"};
const Failure kEncrypted{kPassword, "encrypted"};
const Failure kMethod{kUnsupportedMethod, "unsupported method"};
// Decoded to another length than the header records.
const Failure kSizeMismatch{kMemberChecksum, "size mismatch"};

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

constexpr unsigned char kEocdSig[4] = {'P', 'K', 5, 6};
constexpr unsigned char kCentralSig[4] = {'P', 'K', 1, 2};
constexpr unsigned char kLocalSig[4] = {'P', 'K', 3, 4};

bool HasSignature(const FileReader& file, uint64_t pos, const unsigned char* sig) {
    unsigned char b[4];
    return file.readExact(pos, b, 4) && std::memcmp(b, sig, 4) == 0;
}

// Checks the end record at e and the central directory it describes.
std::optional<ArchiveSpan> CheckEnd(const FileReader& file, uint64_t e) {
    unsigned char r[22];
    if (!file.readExact(e, r, sizeof r)) return std::nullopt;
    uint64_t entries = U16(r + 10);
    uint64_t cdSize = U32(r + 12);
    uint64_t cdOffset = U32(r + 16);
    const uint64_t commentLen = U16(r + 20);
    if (e + 22 + commentLen > file.size()) return std::nullopt;
    uint64_t end = e;  // the central directory ends where the next record begins
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        // ZIP64: the locator precedes the end record, the ZIP64 end record precedes the locator.
        unsigned char loc[20];
        unsigned char z[56];
        if (e < 20 + 56 || !file.readExact(e - 20, loc, sizeof loc) || std::memcmp(loc, "PK\6\7", 4) != 0) {
            return std::nullopt;
        }
        end = e - 20 - 56;
        if (!file.readExact(end, z, sizeof z) || std::memcmp(z, "PK\6\6", 4) != 0) return std::nullopt;
        entries = U64(z + 32);
        cdSize = U64(z + 40);
        cdOffset = U64(z + 48);
    }
    if (entries == 0 || cdSize > end || cdSize < 46 || entries > cdSize / 46) return std::nullopt;
    ArchiveSpan span;
    span.eocd = e;
    span.cdStart = end - cdSize;
    if (cdOffset > span.cdStart) return std::nullopt;
    span.stub = span.cdStart - cdOffset;
    // Walk the first entries; a short directory must end exactly at its end record.
    constexpr uint64_t kWalk = 64;
    uint64_t p = span.cdStart;
    const uint64_t walk = std::min(entries, kWalk);
    for (uint64_t i = 0; i < walk; ++i) {
        unsigned char h[46];
        if (p + 46 > end || !file.readExact(p, h, sizeof h) || std::memcmp(h, kCentralSig, 4) != 0) {
            return std::nullopt;
        }
        if (i == 0) {
            const uint64_t local = U32(h + 42);
            if (local != 0xFFFFFFFF && !HasSignature(file, local + span.stub, kLocalSig)) return std::nullopt;
        }
        p += 46 + static_cast<uint64_t>(U16(h + 28)) + U16(h + 30) + U16(h + 32);
    }
    if (p > end || (walk == entries && p != end)) return std::nullopt;
    return span;
}

// Calls found(pos) for each occurrence of sig, from the file's end backwards
// (or its start forwards), until found returns true.
template <typename F>
bool ScanFor(const FileReader& file, const unsigned char* sig, bool backwards, F found) {
    constexpr size_t kBlock = 1 << 20;
    const uint64_t size = file.size();
    if (size < 4) return false;
    std::vector<unsigned char> buf(static_cast<size_t>(std::min<uint64_t>(kBlock, size)) + 3);
    const uint64_t blocks = (size + kBlock - 1) / kBlock;
    for (uint64_t k = 0; k < blocks; ++k) {
        const uint64_t b = backwards ? blocks - 1 - k : k;
        const uint64_t start = b * kBlock;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock + 3, size - start));
        const size_t got = file.readAt(start, buf.data(), want);
        if (got < 4) continue;
        const size_t last = got - 4;
        for (size_t n = 0; n <= last; ++n) {
            const size_t i = backwards ? last - n : n;
            if (buf[i] == sig[0] && std::memcmp(&buf[i], sig, 4) == 0 && found(start + i)) return true;
        }
    }
    return false;
}

// A local header with sane fields somewhere: the file began as a ZIP archive.
bool HasLocalHeader(const FileReader& file) {
    return ScanFor(file, kLocalSig, false, [&](uint64_t pos) {
        unsigned char h[30];
        if (!file.readExact(pos, h, sizeof h)) return false;
        const uint16_t nameLen = U16(h + 26);
        return h[4] <= 100 && nameLen > 0 && pos + 30 + nameLen <= file.size();
    });
}

const char* MethodName(uint16_t method) {
    switch (method) {
        case ZIP_CM_STORE: return "stored";
        case ZIP_CM_SHRINK: return "shrunk";
        case ZIP_CM_IMPLODE: return "imploded";
        case ZIP_CM_DEFLATE: return "deflate";
        case ZIP_CM_DEFLATE64: return "deflate64";
        case ZIP_CM_BZIP2: return "bzip2";
        case ZIP_CM_LZMA: return "lzma";
        case ZIP_CM_XZ: return "xz";
        case ZIP_CM_PPMD: return "ppmd";
        default: return "other";
    }
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Opens the archive over [start, start+len) of the file (len 0: to its end).
ZipPtr OpenWindow(const std::string& path, uint64_t start, int64_t len, int& zipError) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_file_create(path.c_str(), start, len, &error);
    if (src == nullptr) {
        zipError = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    // ZIP_CHECKCONS compares every local header with its central directory entry.
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (za == nullptr) {
        zipError = zip_error_code_zip(&error);
        zip_source_free(src);
    }
    zip_error_fini(&error);
    return ZipPtr(za);
}


Failure TestMember(zip_t* za, zip_uint64_t index, std::vector<char>& buf, std::string& name, std::string& detail) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) {
        name = "#" + std::to_string(index);
        return FromZipError(zip_error_code_zip(zip_get_error(za)), Phase::Member);
    }
    name = (st.valid & ZIP_STAT_NAME) && st.name != nullptr ? st.name : "#" + std::to_string(index);
    const uint16_t method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    detail = "(" + std::string(MethodName(method)) + ", " + std::to_string(st.size) + ")";
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return kEncrypted;
    if (!zip_compression_method_supported(method, 0)) return kMethod;
    // One buffer for all members, grown to the largest member up to its cap.
    constexpr size_t kBufferCap = 256 * 1024;
    if (buf.size() < kBufferCap && buf.size() < st.size) {
        buf.resize(static_cast<size_t>(std::min<uint64_t>(kBufferCap, st.size)));
    }
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (zf == nullptr) return FromZipError(zip_error_code_zip(zip_get_error(za)), Phase::Member);
    Failure failure;
    uint64_t total = 0;
    for (;;) {
        // libzip checks the CRC-32 when the member's end is reached.
        const zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
        if (got < 0) {
            failure = FromZipError(zip_error_code_zip(zip_file_get_error(zf)), Phase::Member);
            break;
        }
        if (got == 0) break;
        total += static_cast<uint64_t>(got);
    }
    zip_fclose(zf);
    if (failure.code == kOk && (st.valid & ZIP_STAT_SIZE) && total != st.size) failure = kSizeMismatch;
    return failure;
}

}  // namespace

std::optional<ArchiveSpan> FindArchive(const FileReader& file) {
    std::optional<ArchiveSpan> span;
    ScanFor(file, kEocdSig, true, [&](uint64_t pos) {
        span = CheckEnd(file, pos);
        return span.has_value();
    });
    return span;
}

bool Recognise(const std::string& path) {
    FileReader file;
    if (!file.open(path) || !FindArchive(file).has_value()) return false;
    // Only the file's own archive: not one stored inside another format's.
    const ArchiveKind outer = FindOuterArchive(file).kind;
    return outer == ArchiveKind::Zip || outer == ArchiveKind::None;
}

int32_t Test(const std::string& path, std::string& out) {
    FileReader file;
    if (!file.open(path)) {
        out = std::string("ZIP: ") + kNoFile.reason + "\n";
        return kNoFile.code;
    }
    int zipError = ZIP_ER_OK;
    ZipPtr za = OpenWindow(path, 0, 0, zipError);
    Failure failure;
    if (za == nullptr) {
        failure = FromZipError(zipError, Phase::Open);
        // A stub in front whose length the offsets do not count: open the archive where it begins.
        if (failure.code != kCannotOpen) {
            if (std::optional<ArchiveSpan> span = FindArchive(file); span && span->stub > 0) {
                int windowError = ZIP_ER_OK;
                za = OpenWindow(path, span->stub, static_cast<int64_t>(file.size() - span->stub), windowError);
            }
        }
        if (za == nullptr && zipError == ZIP_ER_NOZIP && HasLocalHeader(file)) failure = kCutShort;
    }
    if (za == nullptr) {
        out = "ZIP: " + failure.reason + "\n";
        return failure.code;
    }

    MemberReport report(out);
    std::vector<char> buf(4096);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    int32_t first = kOk;
    zip_int64_t bad = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        std::string name;
        std::string detail;
        const Failure f = TestMember(za.get(), static_cast<zip_uint64_t>(i), buf, name, detail);
        if (f.code == kOk) {
            report.line("OK     ", name, detail);
        } else {
            report.line("ERROR  ", name, f.reason);
            ++bad;
            if (first == kOk) first = f.code;
        }
    }
    out += "ZIP: " + std::to_string(count) + " members, " +
           (bad == 0 ? std::string("all OK") : std::to_string(bad) + " with errors") + "\n";
    return first;
}

}  // namespace tessel::arc::zip
