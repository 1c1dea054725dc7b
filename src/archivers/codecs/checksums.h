// The checksums the archive formats carry over their members' data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::arc {

// The CRC-32 of ZIP, gzip, ARJ and CAB (reflected 0xEDB88320), on ISA-L's
// vectorised code. Chains like zlib's crc32(): Crc32(Crc32(0, a), b) ==
// Crc32(0, a + b).
uint32_t Crc32(uint32_t crc, const void* data, size_t n);

// The CRC-16 of LHA (reflected 0xA001, initial value 0), eight bytes a step.
uint16_t Crc16(uint16_t crc, const uint8_t* data, size_t n);

}  // namespace tessel::arc
