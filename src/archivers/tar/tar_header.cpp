/*
 * Reads the fields of one 512-byte tar header block and the records of a pax extended header.
 * ParseNumber decodes octal text or base-256 fields. ChecksumMatches uses it for the stored
 * checksum, and LooksLikeHeader adds a test for a zero block. HeaderName joins a ustar prefix to
 * the name. ParsePax splits length-prefixed records and gives a reason for the first malformed
 * one. None of these functions keeps state.
 */
#include "archivers/tar/tar_header.h"

#include <algorithm>
#include <cstring>

namespace tessel::arc::tar {

bool AllZero(const uint8_t* b, size_t n) {
    return std::all_of(b, b + n, [](uint8_t c) { return c == 0; });
}

// The eight checksum bytes are summed as spaces. A base-256 checksum is rejected by the 0x80 test.
// Example: a block of zeros except its checksum sums to 8 × 32 = 256, stored as octal "400".
bool ChecksumMatches(const uint8_t* block) {
    const std::optional<uint64_t> stored = ParseNumber(block + kChecksumField, 8);
    if (!stored || (block[kChecksumField] & 0x80)) return false;
    uint64_t unsignedSum = 0;
    int64_t signedSum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
        const uint8_t b = (i >= kChecksumField && i < kChecksumField + 8) ? ' ' : block[i];
        unsignedSum += b;
        signedSum += static_cast<int8_t>(b);
    }
    return *stored == unsignedSum || static_cast<int64_t>(*stored) == signedSum;
}

std::optional<uint64_t> ParseNumber(const uint8_t* field, size_t n) {
    // Base-256 form: the top bit of the first byte marks it. That byte's low seven bits and the
    // following bytes form a big-endian value.
    if (field[0] & 0x80) {
        if (field[0] == 0xFF) return std::nullopt;  // negative: no size or checksum is
        uint64_t v = field[0] & 0x7F;
        for (size_t i = 1; i < n; ++i) {
            // Checked before each 8-bit shift, so a value needing more than 64 bits gives nullopt
            // rather than wrapping.
            if (v >> 55) return std::nullopt;
            v = (v << 8) | field[i];
        }
        return v;
    }
    // A field left all NUL reads as 0, as GNU tar takes it.
    if (std::all_of(field, field + n, [](uint8_t c) { return c == 0; })) return 0;
    size_t i = 0;
    while (i < n && field[i] == ' ') ++i;
    uint64_t v = 0;
    bool digits = false;
    for (; i < n && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Stops before v * 8 could pass 64 bits.
        if (v >> 60) return std::nullopt;
        v = v * 8 + (field[i] - '0');
        digits = true;
    }
    for (; i < n; ++i) {
        if (field[i] != ' ' && field[i] != 0) return std::nullopt;
    }
    // A field of only spaces, or spaces and NULs with no digit, is rejected.
    if (!digits) return std::nullopt;
    return v;
}

std::string_view TextField(const uint8_t* field, size_t n) {
    const auto* p = reinterpret_cast<const char*>(field);
    // strnlen stops at n, so a field that fills all n bytes with no NUL is taken whole.
    return {p, strnlen(p, n)};
}

std::string HeaderName(const uint8_t* block) {
    std::string name(TextField(block, 100));
    // Only POSIX ustar ("ustar\0") keeps a prefix there; GNU keeps times in that place.
    if (std::memcmp(block + kMagicField, "ustar\0", 6) == 0) {
        const std::string_view prefix = TextField(block + kPrefixField, 155);
        if (!prefix.empty()) name = std::string(prefix) + "/" + name;
    }
    return name;
}

bool LooksLikeHeader(const uint8_t* block) { return !AllZero(block, kBlock) && ChecksumMatches(block); }

// Each record's length counts the whole record, its own digits included. Example: "10 path=a\n" is
// 10 bytes. The record is "path=a\n", the keyword is "path" and the value is "a".
std::optional<PaxRecords> ParsePax(std::string_view data, std::string& why) {
    PaxRecords out;
    size_t pos = 0;
    while (pos < data.size()) {
        // Writers pad the last block with NULs; some leave them inside the size.
        if (data[pos] == 0 && data.find_first_not_of('\0', pos) == std::string_view::npos) break;
        size_t i = pos;
        uint64_t len = 0;
        // The 2^40 bound stops the length before it overflows. A longer digit run leaves i on a
        // digit, which fails the space test below.
        while (i < data.size() && data[i] >= '0' && data[i] <= '9' && len < (uint64_t{1} << 40)) {
            len = len * 10 + (data[i] - '0');
            ++i;
        }
        if (i == pos || i >= data.size() || data[i] != ' ') {
            why = "pax record length broken at byte " + std::to_string(pos);
            return std::nullopt;
        }
        // The length must fit in the data left, and must leave room for the digits, the space, at
        // least one more byte and the newline.
        if (len > data.size() - pos || len < i - pos + 3) {
            why = "pax record length out of range at byte " + std::to_string(pos);
            return std::nullopt;
        }
        const std::string_view record = data.substr(i + 1, pos + len - (i + 1));
        if (record.back() != '\n') {
            why = "pax record not ended by a newline at byte " + std::to_string(pos);
            return std::nullopt;
        }
        const size_t eq = record.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            why = "pax record without a keyword at byte " + std::to_string(pos);
            return std::nullopt;
        }
        out.records.emplace_back(std::string(record.substr(0, eq)),
                                 std::string(record.substr(eq + 1, record.size() - eq - 2)));
        pos += len;
    }
    return out;
}

}  // namespace tessel::arc::tar
