// A search of a whole file for where a format's header may begin.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archivers/kit/file_reader.h"

namespace tessel::arc {

// Calls look(pos, bytes, n) for every place in the file where `first` occurs,
// with at least `need` bytes from there when the file has them (n says how
// many), reading in large overlapping chunks so that a header across a chunk
// boundary is still seen whole. look returns true to stop.
template <class Look>
void ScanFor(const FileReader& file, unsigned char first, size_t need, Look look) {
    // No larger than the file: most files searched are small, and this runs for each.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(file.size(), uint64_t{1} << 20));
    std::vector<unsigned char> buf(chunk + need);
    for (uint64_t base = 0; base < file.size(); base += chunk) {
        const size_t got = file.readAt(base, buf.data(), buf.size());
        if (got == 0) return;
        const size_t limit = std::min(got, chunk);
        for (size_t i = 0; i < limit;) {
            const void* hit = std::memchr(buf.data() + i, first, limit - i);
            if (hit == nullptr) break;
            i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - buf.data());
            if (look(base + i, buf.data() + i, got - i)) return;
            ++i;
        }
    }
}

}  // namespace tessel::arc
