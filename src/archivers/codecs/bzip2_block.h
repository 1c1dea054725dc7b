// One bzip2 block, decoded from memory: the part of the bzip2 decoder that
// the block-parallel mode runs on other threads. It knows nothing of streams:
// it is handed the bit position of a block's 48-bit magic and returns the
// block's bytes before the final run-length step, with the CRC the block
// claims for its output and the bit position where the block ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessel::arc::bz2 {

constexpr uint64_t kBlockMagic = 0x314159265359;  // pi
constexpr uint64_t kEndMagic = 0x177245385090;    // sqrt(pi)
constexpr uint32_t kMaxBlock = 900000;

enum class BlockStatus {
    Ok,
    Bad,         // no valid block (the one error value for every kind of bad data)
    Short,       // the data ended inside the block
    Randomised,  // an old randomised block (bzip2 before 0.9.5): not decoded
    NoMemory,
};

struct Block {
    std::unique_ptr<uint32_t[]> tt;      // the inverse-BWT links (low byte: the symbol)
    std::unique_ptr<uint8_t[]> scratch;  // pieces of the walk (4 x capacity)
    std::unique_ptr<uint8_t[]> bytes;    // the block's bytes in order, before the run-length step
    uint32_t capacity = 0;               // of both arrays
    uint32_t size = 0;                   // bytes in `bytes`
    uint32_t crc = 0;                    // the CRC the block header gives for the output
    uint64_t endBit = 0;                 // bit position just past the block
    bool reserve(uint32_t n);
};

// Decodes the block whose magic starts at bit `bit` of data[0, size).
// `maxSize` is the stream's block
// size limit (100000 x level). Short means the block needs bytes beyond
// `size`.
BlockStatus DecodeBlock(const uint8_t* data, size_t size, uint64_t bit, uint32_t maxSize, Block& out);

// The CRC of bzip2 (0x04C11DB7, MSB first, inverted before and after);
// chains: Crc(Crc(0, a), b) == Crc(0, a + b).
uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n);

// Reads 1..57 bits MSB first at `bit`; past `size` reads zeros.
uint64_t PeekBits(const uint8_t* data, size_t size, uint64_t bit, unsigned n);

}  // namespace tessel::arc::bz2
