// The members of a small ZIP file as the method decoders see them: method,
// flags, sizes, CRC and the compressed bytes. Enough of the format for test
// fixtures (no Zip64, no split sets).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessel::zip_tests {

struct RawMember {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    std::vector<uint8_t> data;
};

inline uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
    return v;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Empty when the file has no end record.
inline std::vector<RawMember> ReadMembers(const std::string& path) {
    const std::vector<uint8_t> b = ReadFile(path);
    std::vector<RawMember> members;
    if (b.size() < 22) return members;
    size_t end = b.size() - 22;
    while (Le(b, end, 4) != 0x06054b50) {
        if (end == 0) return members;
        --end;
    }
    const uint32_t count = Le(b, end + 10, 2);
    size_t at = Le(b, end + 16, 4);
    for (uint32_t i = 0; i < count; ++i) {
        RawMember m;
        m.flags = static_cast<uint16_t>(Le(b, at + 8, 2));
        m.method = static_cast<uint16_t>(Le(b, at + 10, 2));
        m.crc = Le(b, at + 16, 4);
        const uint32_t packed = Le(b, at + 20, 4);
        m.size = Le(b, at + 24, 4);
        const uint32_t n = Le(b, at + 28, 2), e = Le(b, at + 30, 2), c = Le(b, at + 32, 2);
        m.name.assign(b.begin() + static_cast<long>(at) + 46, b.begin() + static_cast<long>(at + 46 + n));
        const size_t local = Le(b, at + 42, 4);
        const size_t data = local + 30 + Le(b, local + 26, 2) + Le(b, local + 28, 2);
        m.data.assign(b.begin() + static_cast<long>(data), b.begin() + static_cast<long>(data + packed));
        members.push_back(std::move(m));
        at += 46 + n + e + c;
    }
    return members;
}

}  // namespace tessel::zip_tests
