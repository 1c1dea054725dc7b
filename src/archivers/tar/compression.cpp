/*
 * Identifies a tar family file from its first bytes. CompressionOf tests each compressor's magic
 * in turn and returns the first that matches, or None. CompressionName gives the label for a
 * Compression value. StartsTarFamily accepts any recognised magic; failing that, it accepts an
 * uncompressed file only when its first whole block passes LooksLikeHeader or carries "ustar" at
 * kMagicField.
 */
#include "archivers/tar/compression.h"

#include <cstring>

#include "archivers/tar/tar_header.h"

namespace tessel::arc::tar {

Compression CompressionOf(const uint8_t* h, size_t n) {
    // A head shorter than the magic never matches, so a short or empty head reads no byte past n.
    auto starts = [&](const char* magic, size_t len) { return n >= len && std::memcmp(h, magic, len) == 0; };
    if (starts("\x1F\x8B", 2)) return Compression::Gzip;
    if (starts("\x1F\x9D", 2)) return Compression::Compress;
    // "BZh", the block size digit, and the first block's (or the empty stream's end) magic.
    if (n >= 10 && starts("BZh", 3) && h[3] >= '1' && h[3] <= '9' &&
        (std::memcmp(h + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 ||
         std::memcmp(h + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
        return Compression::Bzip2;
    // The literal is split because a hex escape is greedy: "\xFD7" would read the '7' as part of
    // the escape. The length 6 includes the embedded \0.
    if (starts("\xFD"
               "7zXZ\0",
               6))
        return Compression::Xz;
    if (starts("\x28\xB5\x2F\xFD", 4)) return Compression::Zstd;
    // Skippable frames are shared by zstd and lz4; zstd reads them as well.
    if (n >= 4 && (h[0] & 0xF0) == 0x50 && std::memcmp(h + 1, "\x2A\x4D\x18", 3) == 0) return Compression::Zstd;
    // The lz4 frame magic and the legacy magic, in the byte order lz4_stream.cpp reads them.
    if (starts("\x04\x22\x4D\x18", 4) || starts("\x02\x21\x4C\x18", 4)) return Compression::Lz4;
    if (starts("LZIP", 4)) return Compression::Lzip;
    return Compression::None;
}

const char* CompressionName(Compression c) {
    switch (c) {
        case Compression::Gzip: return "gzip";
        case Compression::Bzip2: return "bzip2";
        case Compression::Xz: return "xz";
        case Compression::Zstd: return "zstd";
        case Compression::Lz4: return "lz4";
        case Compression::Lzip: return "lzip";
        case Compression::Compress: return "compress";
        case Compression::None: break;
    }
    // Reached for None, and for any value outside the enum.
    return "none";
}

bool StartsTarFamily(const uint8_t* head, size_t n) {
    if (CompressionOf(head, n) != Compression::None) return true;
    // Uncompressed input needs a whole block before the header can be checked, so a shorter head
    // is rejected.
    if (n < kBlock) return false;
    return LooksLikeHeader(head) || std::memcmp(head + kMagicField, "ustar", 5) == 0;
}

}  // namespace tessel::arc::tar
