/*
 * Parses a 7z header from raw bytes into a Header or, for an encoded header, into the StreamsInfo
 * needed to decode it, and also reads the fixed start header and names coder methods. Reader is a
 * bounds-checked cursor that every parse routine shares and advances. The routines follow the
 * format's section order, and later ones lean on what earlier ones stored: folders check the pack
 * stream count, substreams split folder sizes, and the header matches entries to file sizes. Any
 * malformed or out-of-range field throws Broken, which only ParseHeader catches; it turns that and
 * allocation failures into a reason string.
 */
#include "archivers/sevenzip/headers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "archivers/codecs/checksums.h"
#include "archivers/kit/le_bytes.h"
#include "archivers/kit/name_text.h"

namespace tessel::arc::sevenzip {

namespace {

// Property ids of the header.
enum : uint64_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Limits no real archive reaches; past them the header is taken as broken
// rather than allocated for.
constexpr uint64_t kMaxCoders = 64;
// At most 64 coders of at most 64 streams each bound a folder to 4096 inputs or outputs, so
// Folder's uint32_t totals cannot wrap.
constexpr uint64_t kMaxStreamsPerCoder = 64;
constexpr uint64_t kMaxFiles = uint64_t{1} << 24;
// Offsets and sizes stay far below this, so sums of them never wrap.
constexpr uint64_t kMaxBytes = uint64_t{1} << 60;

struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}

    uint8_t byte() {
        if (pos_ >= b_.size()) throw Broken("header ends inside a field");
        return b_[pos_++];
    }
    std::span<const uint8_t> bytes(uint64_t n) {
        // Compared against what is left rather than as pos_ + n, so a huge n cannot wrap past the
        // check.
        if (n > b_.size() - pos_) throw Broken("header ends inside a field");
        auto s = b_.subspan(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return s;
    }
    uint32_t u32() { return Le32(bytes(4).data()); }
    // The format's variable-length number: the leading one bits of the first
    // byte say how many bytes follow.
    uint64_t number() {
        // 0x05 gives 5; 0x81 then 0x23 gives 0x23 plus (0x81 & 0x3F) << 8, that is 0x123; 0xFF
        // takes all eight following bytes little-endian and nothing from the first.
        const uint8_t first = byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= uint64_t{byte()} << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    uint64_t count(uint64_t limit, const char* what) {
        const uint64_t n = number();
        if (n > limit) throw Broken(std::string(what) + " out of range");
        return n;
    }
    size_t left() const { return b_.size() - pos_; }
    size_t pos() const { return pos_; }
    void seek(size_t p) { pos_ = p; }

private:
    std::span<const uint8_t> b_;
    size_t pos_ = 0;
};

void Expect(Reader& r, uint64_t id, const char* what) {
    if (r.number() != id) throw Broken(std::string("expected ") + what);
}

// Bits come most significant first, eight per byte, and a byte is read only when a new group of
// eight starts: n = 10 reads two bytes and takes bit 9 with mask 0x40.
std::vector<bool> Bits(Reader& r, uint64_t n) {
    std::vector<bool> v(n);
    uint8_t cur = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (i % 8 == 0) cur = r.byte();
        v[i] = (cur & (0x80 >> (i % 8))) != 0;
    }
    return v;
}

std::vector<bool> DefinedBits(Reader& r, uint64_t n) {
    // A nonzero first byte means all n are defined and no bit vector follows.
    if (r.byte() != 0) return std::vector<bool>(n, true);
    return Bits(r, n);
}

std::vector<std::optional<uint32_t>> Digests(Reader& r, uint64_t n) {
    // Bounds n by the bytes left before any vector is sized, so a small header cannot demand a
    // huge allocation.
    if (n > r.left() * 8 + 8) throw Broken("CRC count out of range");
    const std::vector<bool> defined = DefinedBits(r, n);
    std::vector<std::optional<uint32_t>> out(n);
    for (uint64_t i = 0; i < n; ++i) {
        if (defined[i]) out[i] = r.u32();
    }
    return out;
}

// Each coder starts with a flags byte: the low four bits give the id's length, 0x10 adds explicit
// stream counts (otherwise the Coder's defaults stand), 0x20 a properties block, and 0x80 is
// refused.
Folder ReadFolder(Reader& r) {
    Folder f;
    const uint64_t coders = r.number();
    if (coders == 0 || coders > kMaxCoders) throw Broken("coder count out of range");
    for (uint64_t i = 0; i < coders; ++i) {
        const uint8_t flags = r.byte();
        if (flags & 0x80) throw Broken("alternative coder methods are not defined");
        Coder c;
        auto id = r.bytes(flags & 0x0F);
        c.id.assign(id.begin(), id.end());
        if (flags & 0x10) {
            c.inStreams = static_cast<uint32_t>(r.count(kMaxStreamsPerCoder, "coder stream count"));
            c.outStreams = static_cast<uint32_t>(r.count(kMaxStreamsPerCoder, "coder stream count"));
        }
        if (flags & 0x20) {
            auto p = r.bytes(r.number());
            c.props.assign(p.begin(), p.end());
        }
        f.coders.push_back(std::move(c));
    }
    const uint32_t totalIn = f.totalIn();
    const uint32_t totalOut = f.totalOut();
    if (totalOut == 0) throw Broken("folder has no output");
    // The folder's result is its one unbound output, so totalOut - 1 pairs follow, each tying a
    // coder input to a coder output; no input or output may be bound twice. Two chained one-stream
    // coders give totalOut 2 and one pair.
    for (uint32_t i = 0; i + 1 < totalOut; ++i) {
        BindPair b{r.number(), r.number()};
        if (b.in >= totalIn || b.out >= totalOut) throw Broken("bind pair out of range");
        for (const BindPair& o : f.binds) {
            if (o.in == b.in || o.out == b.out) throw Broken("bind pairs overlap");
        }
        f.binds.push_back(b);
    }
    // Unbound inputs are fed by pack streams, and at least one must remain. When exactly one does,
    // the header does not list it and it is taken as the lowest unbound input; otherwise each is
    // listed by index.
    if (totalIn < f.binds.size() + 1) throw Broken("folder has no packed input");
    const uint64_t packed = totalIn - f.binds.size();
    if (packed == 1) {
        for (uint32_t i = 0; i < totalIn; ++i) {
            bool bound = false;
            for (const BindPair& b : f.binds) bound = bound || b.in == i;
            if (!bound) {
                f.packedInputs.push_back(i);
                break;
            }
        }
    } else {
        for (uint64_t i = 0; i < packed; ++i) {
            const uint64_t in = r.number();
            if (in >= totalIn) throw Broken("packed stream index out of range");
            f.packedInputs.push_back(in);
        }
    }
    if (f.packedInputs.size() != packed) throw Broken("folder has no packed input");
    return f;
}

void ReadPackInfo(Reader& r, StreamsInfo& s) {
    s.packPos = r.count(kMaxBytes, "pack position");
    const uint64_t n = r.count(r.left(), "pack stream count");
    uint64_t id = r.number();
    if (id == kSize) {
        // The running total starts at packPos and stays within kMaxBytes, which keeps
        // Layout::packStart's sums from wrapping.
        uint64_t sum = s.packPos;
        for (uint64_t i = 0; i < n; ++i) {
            s.packSizes.push_back(r.count(kMaxBytes, "pack size"));
            sum += s.packSizes.back();
            if (sum > kMaxBytes) throw Broken("pack sizes out of range");
        }
        id = r.number();
    } else {
        throw Broken("pack sizes missing");
    }
    if (id == kCrc) {
        (void)Digests(r, n);  // the folders' and files' CRCs cover the data
        id = r.number();
    }
    if (id != kEnd) throw Broken("unexpected property in the pack info");
}

void ReadUnpackInfo(Reader& r, StreamsInfo& s) {
    Expect(r, kFolder, "folder list");
    const uint64_t n = r.count(r.left(), "folder count");
    if (r.byte() != 0) throw Broken("external folder list");
    // Folders take pack streams consecutively from the list ReadPackInfo filled, and all must be
    // used. Every folder has a packed input, so folders without pack info fail this check.
    uint64_t pack = 0;
    for (uint64_t i = 0; i < n; ++i) {
        s.folders.push_back(ReadFolder(r));
        s.folders.back().firstPackStream = pack;
        pack += s.folders.back().packedInputs.size();
    }
    if (pack != s.packSizes.size()) throw Broken("packed sizes don't add up: folders and pack streams disagree");
    Expect(r, kCodersUnpackSize, "unpacked sizes");
    for (Folder& f : s.folders) {
        // One unpacked size per output stream, folders in order and coders in order within each.
        for (uint32_t i = 0; i < f.totalOut(); ++i) f.unpackSizes.push_back(r.count(kMaxBytes, "unpacked size"));
    }
    uint64_t id = r.number();
    if (id == kCrc) {
        const auto crcs = Digests(r, n);
        for (uint64_t i = 0; i < n; ++i) s.folders[i].crc = crcs[i];
        id = r.number();
    }
    if (id != kEnd) throw Broken("unexpected property in the folder info");
}

void ReadSubStreams(Reader& r, StreamsInfo& s) {
    s.filesInFolder.assign(s.folders.size(), 1);
    uint64_t id = r.number();
    if (id == kNumUnpackStream) {
        // Each file but a folder's last takes a size byte at least.
        for (uint64_t& n : s.filesInFolder) n = r.count(std::min<uint64_t>(kMaxFiles, r.left() + 1), "file count");
        id = r.number();
    }
    const bool sizes = id == kSize;
    // A folder lists sizes for all its files but the last, which takes the remainder: 100 bytes, 3
    // files, sizes 30 and 50 leave 20. Each size is checked against what remains, so the
    // subtraction never wraps; folders with no files add nothing.
    for (size_t i = 0; i < s.folders.size(); ++i) {
        const uint64_t n = s.filesInFolder[i];
        if (n == 0) continue;
        uint64_t sum = 0;
        for (uint64_t k = 0; k + 1 < n; ++k) {
            if (!sizes) throw Broken("file sizes missing");
            const uint64_t size = r.number();
            if (size > s.folders[i].unpackSize() - sum) throw Broken("file sizes exceed their folder's size");
            sum += size;
            s.fileSizes.push_back(size);
        }
        s.fileSizes.push_back(s.folders[i].unpackSize() - sum);
    }
    if (sizes) id = r.number();
    uint64_t unknown = 0;
    // Digests are stored only for files whose CRC is not known already: a folder with exactly one
    // file and its own CRC lends it to that file, and the others take the stored digests in order,
    // or none without a CRC section.
    for (size_t i = 0; i < s.folders.size(); ++i) {
        if (!(s.filesInFolder[i] == 1 && s.folders[i].crc)) unknown += s.filesInFolder[i];
    }
    std::vector<std::optional<uint32_t>> crcs;
    if (id == kCrc) {
        crcs = Digests(r, unknown);
        id = r.number();
    }
    size_t next = 0;
    for (size_t i = 0; i < s.folders.size(); ++i) {
        if (s.filesInFolder[i] == 1 && s.folders[i].crc) {
            s.fileCrcs.push_back(s.folders[i].crc);
            continue;
        }
        for (uint64_t k = 0; k < s.filesInFolder[i]; ++k) {
            s.fileCrcs.push_back(next < crcs.size() ? crcs[next] : std::nullopt);
            ++next;
        }
    }
    if (id != kEnd) throw Broken("unexpected property in the file streams info");
}

// Each section is optional but must come in this order; an id out of order reaches the end check
// and is refused.
StreamsInfo ReadStreamsInfo(Reader& r) {
    StreamsInfo s;
    uint64_t id = r.number();
    if (id == kPackInfo) {
        ReadPackInfo(r, s);
        id = r.number();
    }
    if (id == kUnpackInfo) {
        ReadUnpackInfo(r, s);
        id = r.number();
    }
    if (id == kSubStreamsInfo) {
        ReadSubStreams(r, s);
        id = r.number();
    } else {
        s.filesInFolder.assign(s.folders.size(), 1);
        for (const Folder& f : s.folders) {
            s.fileSizes.push_back(f.unpackSize());
            s.fileCrcs.push_back(f.crc);
        }
    }
    if (id != kEnd) throw Broken("unexpected property in the streams info");
    if (s.folders.empty() && !s.packSizes.empty()) throw Broken("pack streams without folders");
    return s;
}

// UTF-8 by range: one byte below 0x80, two below 0x800 (0xE9 becomes C3 A9), three below 0x10000,
// four above.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// After a zero byte, the remaining size - 1 bytes hold one UTF-16LE name per entry, each ended by
// a zero unit; the caller has refused size 0, so size - 1 cannot wrap.
void ReadNames(Reader& r, uint64_t size, std::vector<Entry>& entries) {
    if (r.byte() != 0) throw Broken("external name list");
    auto data = r.bytes(size - 1);
    size_t at = 0;
    for (Entry& e : entries) {
        std::string utf8;
        for (;;) {
            if (at + 2 > data.size()) throw Broken("names end early");
            uint32_t c = Le16(data.data() + at);
            at += 2;
            if (c == 0) break;
            // A high surrogate followed by a low one is combined: D83D then DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600. Any surrogate left unpaired becomes '?'.
            if (c >= 0xD800 && c < 0xDC00 && at + 2 <= data.size()) {
                const uint32_t lo = Le16(data.data() + at);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                    at += 2;
                }
            }
            if (c >= 0xD800 && c < 0xE000) c = '?';
            AppendUtf8(utf8, c);
        }
        e.name = NameText(utf8);
    }
}

void ReadFilesInfo(Reader& r, Header& h) {
    // Every file takes a bit of the header at least.
    const uint64_t n = r.count(std::min<uint64_t>(kMaxFiles, r.left() * 8), "file count");
    h.entries.resize(n);
    std::vector<bool> emptyStream(n, false);
    std::vector<bool> emptyFile;
    std::vector<bool> anti;
    uint64_t empties = 0;
    for (;;) {
        const uint64_t type = r.number();
        if (type == kEnd) break;
        // Every property gives its byte size, so unknown ones are skipped whole, a known one
        // reading past it is refused, and seek(end) drops any unread tail.
        const uint64_t size = r.number();
        if (size > r.left()) throw Broken("file property runs past the header");
        const size_t end = r.pos() + static_cast<size_t>(size);
        switch (type) {
            case kEmptyStream:
                // emptyFile and anti are indexed over empty-stream entries only, so they depend on
                // this property coming first; read before it, they get zero bits and every
                // stream-less entry counts as a directory.
                emptyStream = Bits(r, n);
                empties = 0;
                for (bool b : emptyStream) empties += b ? 1 : 0;
                break;
            case kEmptyFile: emptyFile = Bits(r, empties); break;
            case kAnti: anti = Bits(r, empties); break;
            case kName:
                if (size == 0) throw Broken("names missing");
                ReadNames(r, size, h.entries);
                break;
            case kWinAttributes: {
                const std::vector<bool> defined = DefinedBits(r, n);
                if (r.byte() != 0) throw Broken("external attribute list");
                for (uint64_t i = 0; i < n; ++i) {
                    if (defined[i]) h.entries[i].attributes = r.u32();
                }
                break;
            }
            default: break;  // times, start positions, padding: not needed to test
        }
        if (r.pos() > end) throw Broken("file property longer than its size");
        r.seek(end);
    }
    uint64_t empty = 0;
    for (uint64_t i = 0; i < n; ++i) {
        Entry& e = h.entries[i];
        e.hasStream = !emptyStream[i];
        if (!e.hasStream) {
            const bool isFile = empty < emptyFile.size() && emptyFile[empty];
            e.isAnti = empty < anti.size() && anti[empty];
            e.isDir = !isFile;
            ++empty;
        }
        // The 0x10 attribute bit makes a stream-less entry a directory even when emptyFile called
        // it a file.
        if (e.attributes && (*e.attributes & 0x10) && !e.hasStream) e.isDir = true;
    }
}

Header ReadHeader(Reader& r) {
    Header h;
    uint64_t id = r.number();
    if (id == kArchiveProperties) {
        while (r.number() != kEnd) (void)r.bytes(r.number());
        id = r.number();
    }
    if (id == kAdditionalStreamsInfo) {
        (void)ReadStreamsInfo(r);
        id = r.number();
    }
    if (id == kMainStreamsInfo) {
        h.streams = ReadStreamsInfo(r);
        id = r.number();
    }
    if (id == kFilesInfo) {
        ReadFilesInfo(r, h);
        id = r.number();
    }
    if (id != kEnd) throw Broken("unexpected property in the header");
    // Entries with data take file sizes in order, so their count must match the number of sizes.
    uint64_t withStream = 0;
    for (const Entry& e : h.entries) withStream += e.hasStream ? 1 : 0;
    if (withStream != h.streams.fileSizes.size()) throw Broken("file list and streams disagree");
    return h;
}

}  // namespace

uint32_t Folder::totalIn() const {
    uint32_t n = 0;
    for (const Coder& c : coders) n += c.inStreams;
    return n;
}

uint32_t Folder::totalOut() const {
    uint32_t n = 0;
    for (const Coder& c : coders) n += c.outStreams;
    return n;
}

// ReadFolder leaves exactly one output unbound (totalOut - 1 pairs with distinct outputs), and
// that one is the result; 0 if none is.
uint64_t Folder::mainOutput() const {
    for (uint32_t i = 0; i < totalOut(); ++i) {
        bool bound = false;
        for (const BindPair& b : binds) bound = bound || b.out == i;
        if (!bound) return i;
    }
    return 0;
}

// Nothing unless the signature matches; a shorter buffer returns a header without complete set.
// The start CRC covers bytes 12 to 31, which hold the next header's offset, size and CRC, read
// little-endian from 12, 20 and 28.
std::optional<StartHeader> ReadStartHeader(std::span<const uint8_t> b) {
    if (b.size() < sizeof kSignature || std::memcmp(b.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
    StartHeader h;
    if (b.size() < kStartHeaderSize) return h;
    h.complete = true;
    h.major = b[6];
    h.minor = b[7];
    h.startCrc = Le32(b.data() + 8);
    h.startCrcOk = Crc32(0, b.data() + 12, 20) == h.startCrc;
    h.nextHeaderOffset = Le64(b.data() + 12);
    h.nextHeaderSize = Le64(b.data() + 20);
    h.nextHeaderCrc = Le32(b.data() + 28);
    return h;
}

// The first number chooses the form. An encoded header must have a folder, since DecodeToMemory
// decodes the first. On any failure out is reset, so nothing partly read is returned; only reason
// is set, and noMemory for allocation failures.
HeaderRead ParseHeader(std::span<const uint8_t> bytes) {
    HeaderRead out;
    try {
        Reader r(bytes);
        const uint64_t id = r.number();
        if (id == kEncodedHeader) {
            out.packed = ReadStreamsInfo(r);
            if (out.packed.folders.empty()) throw Broken("packed header has no folder");
            out.kind = HeaderRead::Kind::Encoded;
        } else if (id == kHeader) {
            out.header = ReadHeader(r);
            out.kind = HeaderRead::Kind::Plain;
        } else {
            throw Broken("not a header");
        }
    } catch (const Broken& e) {
        out = HeaderRead{};
        out.reason = e.what();
    } catch (const std::bad_alloc&) {
        out = HeaderRead{};
        out.reason = "out of memory for the header";
        out.noMemory = true;
    } catch (const std::length_error&) {
        out = HeaderRead{};
        out.reason = "header too large";
    }
    return out;
}

// Matched as lowercase hex of the id's bytes: 03 01 01 becomes 030101, LZMA. An unknown id is
// named by its hex, an empty one as (empty).
std::string MethodName(const std::vector<uint8_t>& id) {
    struct Known {
        const char* hex;
        const char* name;
    };
    static constexpr Known kKnown[] = {
        {"00", "Copy"},        {"03", "Delta"},        {"04", "BCJ"},          {"05", "PPC"},
        {"06", "IA64"},        {"07", "ARM"},          {"08", "ARMT"},         {"09", "SPARC"},
        {"0a", "ARM64"},       {"0b", "RISCV"},        {"21", "LZMA2"},        {"020302", "Swap2"},
        {"020304", "Swap4"},   {"030101", "LZMA"},     {"03030103", "BCJ"},    {"0303011b", "BCJ2"},
        {"03030205", "PPC"},   {"03030401", "IA64"},   {"03030501", "ARM"},    {"03030701", "ARMT"},
        {"03030805", "SPARC"}, {"030401", "PPMD"},     {"040108", "Deflate"},  {"040109", "Deflate64"},
        {"040202", "BZip2"},   {"04f71101", "ZSTD"},   {"04f71102", "BROTLI"}, {"04f71104", "LZ4"},
        {"04f71105", "LZ5"},   {"04f71106", "LIZARD"}, {"06f10701", "7zAES"},
    };
    std::string hex;
    for (uint8_t b : id) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    for (const Known& k : kKnown) {
        if (hex == k.hex) return k.name;
    }
    return "method " + (hex.empty() ? std::string("(empty)") : hex);
}

std::string FolderMethods(const Folder& f) {
    // The coder that gives the folder's output first, as the data is decoded.
    const size_t main = static_cast<size_t>(f.mainOutput());
    // Coders LZMA then BCJ, with LZMA's output bound into BCJ's input, make BCJ the main output
    // and list as "BCJ LZMA".
    std::string s = main < f.coders.size() ? MethodName(f.coders[main].id) : std::string();
    for (size_t i = 0; i < f.coders.size(); ++i) {
        if (i != main) s += ' ' + MethodName(f.coders[i].id);
    }
    return s;
}

}  // namespace tessel::arc::sevenzip
