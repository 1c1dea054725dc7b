// CRC-32 as ARJ uses it (reflected polynomial 0xEDB88320, inverted before and after).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::arc::arj {

// Continues a running CRC; start with 0 for a fresh one.
uint32_t Crc32(uint32_t crc, const void* data, size_t n);

}  // namespace tessel::arc::arj
