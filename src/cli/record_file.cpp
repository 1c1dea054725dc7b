#include "cli/record_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/read_fully.h"
#include "util/regular_file.h"

namespace tessel::cli {

namespace {

constexpr char kMagic[] = "SQLite format 3";  // with its NUL, the first 16 bytes
constexpr uint32_t kWalMagicLittle = 0x377f0682;
constexpr uint32_t kWalMagicBig = 0x377f0683;
constexpr uint32_t kWalVersion = 3007000;
constexpr size_t kWalHeader = 32;
constexpr size_t kFrameHeader = 24;

uint32_t Be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t Le32(const unsigned char* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

bool ValidPageSize(uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The log's running checksum over 32-bit words taken in pairs.
struct WalChecksum {
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    bool bigEndian = true;
    void add(const unsigned char* p, size_t n) {
        for (size_t i = 0; i + 8 <= n; i += 8) {
            s0 += (bigEndian ? Be32(p + i) : Le32(p + i)) + s1;
            s1 += (bigEndian ? Be32(p + i + 4) : Le32(p + i + 4)) + s0;
        }
    }
};

bool ReadAt(int fd, unsigned char* into, size_t n, off_t at) {
    bool failed = false;
    return PreadFully(fd, into, n, static_cast<uint64_t>(at), &failed) == n;
}

// Whether a frame after the one at `from` ends a transaction and holds together
// with the frame before it: its salts are the given ones and its checksums
// follow from those the frame before it stored. Such a frame was committed
// after the one at `from`, in the same generation of the log, so a failure
// there is damage, not a torn tail.
bool WholeFrameAfter(int fd, uint64_t size, uint64_t from, uint32_t pageSize, const unsigned char* salts,
                     bool bigEndian) {
    const size_t frameSize = kFrameHeader + pageSize;
    std::vector<unsigned char> before(frameSize), frame(frameSize);
    if (from + frameSize > size || !ReadAt(fd, before.data(), frameSize, static_cast<off_t>(from))) return false;
    for (uint64_t at = from + frameSize; at + frameSize <= size; at += frameSize) {
        if (!ReadAt(fd, frame.data(), frameSize, static_cast<off_t>(at))) return false;
        if (std::memcmp(frame.data() + 8, salts, 8) == 0) {
            WalChecksum sum{Be32(before.data() + 16), Be32(before.data() + 20), bigEndian};
            sum.add(frame.data(), 8);
            sum.add(frame.data() + kFrameHeader, pageSize);
            if (sum.s0 == Be32(frame.data() + 16) && sum.s1 == Be32(frame.data() + 20) && Be32(frame.data() + 4) != 0) {
                return true;
            }
        }
        before.swap(frame);
    }
    return false;
}

}  // namespace

std::optional<DatabaseHeader> ParseDatabaseHeader(const unsigned char* b, size_t size) {
    if (size < 100 || std::memcmp(b, kMagic, sizeof kMagic) != 0) return std::nullopt;
    DatabaseHeader h;
    const uint32_t pageSize = (uint32_t{b[16]} << 8) | b[17];
    h.pageSize = pageSize == 1 ? 65536 : pageSize;
    if (!ValidPageSize(h.pageSize)) h.pageSize = 0;
    // The size field counts only when the change counter it was written with is the current one.
    if (Be32(b + 24) == Be32(b + 92)) h.pages = Be32(b + 28);
    h.applicationId = static_cast<int32_t>(Be32(b + 68));
    h.userVersion = static_cast<int32_t>(Be32(b + 60));
    h.textEncoding = Be32(b + 56);
    h.wellFormed = h.pageSize != 0 && (b[18] == 1 || b[18] == 2) && (b[19] == 1 || b[19] == 2) && b[21] == 64 &&
                   b[22] == 32 && b[23] == 32 && Be32(b + 44) >= 1 && Be32(b + 44) <= 4;
    return h;
}

std::optional<WalContent> ReadWal(const QByteArray& walName, uint32_t databasePageSize, QString& error) {
    WalContent wal;
    struct stat st {};
    if (::lstat(walName.constData(), &st) != 0 && errno == ENOENT) return wal;
    uint64_t size = 0;
    const UniqueFd log = S_ISREG(st.st_mode) ? OpenRegularFile(walName.constData(), size) : UniqueFd();
    const int fd = log.get();
    if (!log) {
        error = S_ISREG(st.st_mode)
                    ? QStringLiteral("cannot read its write-ahead log: ") + QString::fromLocal8Bit(std::strerror(errno))
                    : QStringLiteral("its write-ahead log is not a regular file");
        return std::nullopt;
    }
    unsigned char header[kWalHeader];
    // A log too short for its header holds nothing.
    if (size < kWalHeader || !ReadAt(fd, header, kWalHeader, 0)) return wal;
    const uint32_t magic = Be32(header);
    const uint32_t headerPageSize = Be32(header + 8);
    WalChecksum sum;
    sum.bigEndian = magic == kWalMagicBig;
    sum.add(header, 24);
    if ((magic != kWalMagicLittle && magic != kWalMagicBig) || Be32(header + 4) != kWalVersion ||
        !ValidPageSize(headerPageSize) || sum.s0 != Be32(header + 24) || sum.s1 != Be32(header + 28)) {
        // A reader takes a log whose header does not check as empty; when
        // frames written whole stand behind it, what they committed would be
        // lost without a word.
        const uint32_t pageSize = ValidPageSize(headerPageSize) ? headerPageSize : databasePageSize;
        unsigned char salts[8];
        if (ValidPageSize(pageSize) && ReadAt(fd, salts, 8, kWalHeader + 8)) {
            for (bool big : {true, false}) {
                if (WholeFrameAfter(fd, size, kWalHeader, pageSize, salts, big)) {
                    wal.damage = QStringLiteral("the header of its write-ahead log is damaged");
                    break;
                }
            }
        }
        return wal;
    }
    wal.pageSize = headerPageSize;

    // Frames are taken while their salts and running checksum hold; what was
    // committed is everything up to the last frame that ends a transaction.
    std::vector<unsigned char> frame(kFrameHeader + wal.pageSize);
    std::set<uint32_t> seen;
    uint64_t at = kWalHeader;
    for (; at + frame.size() <= size; at += frame.size()) {
        if (!ReadAt(fd, frame.data(), frame.size(), static_cast<off_t>(at))) break;
        if (std::memcmp(frame.data() + 8, header + 16, 8) != 0) break;
        WalChecksum next = sum;
        next.add(frame.data(), 8);
        next.add(frame.data() + kFrameHeader, wal.pageSize);
        if (next.s0 != Be32(frame.data() + 16) || next.s1 != Be32(frame.data() + 20)) break;
        const uint32_t page = Be32(frame.data());
        if (page == 0) break;
        sum = next;
        seen.insert(page);
        if (const uint32_t commit = Be32(frame.data() + 4); commit != 0) {
            wal.pages = commit;
            wal.written = seen;
        }
    }
    // Where the frames stop holding, the log ends for a reader. That is a torn
    // tail when nothing of this log's generation follows; a whole frame after
    // it means the frame there was damaged after it was written.
    if (WholeFrameAfter(fd, size, at, wal.pageSize, header + 16, sum.bigEndian)) {
        wal.damage = QStringLiteral("frame %1 of its write-ahead log is damaged, and later commits are whole")
                         .arg((at - kWalHeader) / frame.size() + 1);
    }
    return wal;
}

QString SizeProblem(const DatabaseHeader& header, int64_t fileSize, const WalContent& wal) {
    const int64_t pageSize = header.pageSize;
    if (pageSize == 0) return QStringLiteral("its header gives no valid page size");
    if (wal.pages == 0) {
        // Everything is in the file itself: exactly as many pages as its header says.
        if (header.pages == 0) return QStringLiteral("its header does not give its size");
        if (fileSize != int64_t{header.pages} * pageSize) {
            return QStringLiteral("the file is %1 bytes, its header says %2 pages of %3 bytes")
                .arg(fileSize)
                .arg(header.pages)
                .arg(pageSize);
        }
        return {};
    }
    if (wal.pageSize != header.pageSize) return QStringLiteral("its write-ahead log has another page size");
    if (fileSize % pageSize != 0) {
        return QStringLiteral("the file is %1 bytes, not a whole number of %2-byte pages").arg(fileSize).arg(pageSize);
    }
    // A page the log does not hold must be in the file.
    const int64_t inFile = fileSize / pageSize;
    for (uint32_t p = static_cast<uint32_t>(inFile) + 1; p <= wal.pages; ++p) {
        if (!wal.written.contains(p)) {
            return QStringLiteral("page %1 is neither in the file (%2 pages) nor in its write-ahead log")
                .arg(p)
                .arg(inFile);
        }
    }
    return {};
}

}  // namespace tessel::cli
