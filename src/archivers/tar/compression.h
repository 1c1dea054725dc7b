// Which compressor a tar family file begins with, by its magic bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::arc::tar {

// Compress is the Unix LZW format (.Z, .taz): recognised, not decoded.
enum class Compression { None, Gzip, Bzip2, Xz, Zstd, Lz4, Lzip, Compress };

Compression CompressionOf(const uint8_t* head, size_t n);
const char* CompressionName(Compression c);

// Whether the file's first block makes it ours: a compressor's magic, a tar
// header with a right checksum, or (a damaged first header) the ustar magic.
bool StartsTarFamily(const uint8_t* head, size_t n);

}  // namespace tessel::arc::tar
