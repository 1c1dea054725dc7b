#include "archivers/zip/central_directory.h"

#include <algorithm>
#include <cstring>

#include "archivers/kit/name_text.h"
#include "archivers/zip/zip_headers.h"

namespace tessel::arc::zip {

using namespace zip_record;

Directory ReadDirectory(BlockReader& in, const ArchiveBytes& bytes, uint64_t start, uint64_t end, uint64_t count) {
    Directory dir;
    uint64_t p = start;
    std::vector<unsigned char> extra;
    for (uint64_t i = 0; i < count; ++i) {
        unsigned char h[CentralEntry::kSize];
        if (p + CentralEntry::kSize > end || !in.read(p, h, sizeof h) || std::memcmp(h, central::kSig, 4) != 0) {
            dir.broken = true;
            break;
        }
        const CentralEntry c(LeView(h, sizeof h));
        if (p + c.length() > end) {
            dir.broken = true;
            break;
        }
        Entry e;
        e.flags = c.flags;
        e.method = c.method;
        e.crc = c.crc;
        e.csize = c.csize;
        e.size = c.size;
        e.localOffset = c.localOffset;
        e.disk = c.disk;
        std::string raw(c.nameLen, '\0');
        extra.resize(c.extraLen);
        if (!in.read(p + CentralEntry::kSize, reinterpret_cast<unsigned char*>(raw.data()), raw.size()) ||
            !in.read(p + CentralEntry::kSize + c.nameLen, extra.data(), extra.size())) {
            dir.broken = true;
            break;
        }
        const LeView extras(extra.data(), extra.size());
        ApplyZip64Extra(extras, &e.size, &e.csize, &e.localOffset, &e.disk);
        // A Unicode path extra names the member; otherwise its own bytes (UTF-8
        // when flagged or valid, else the legacy code page) do.
        const std::optional<std::string> unicode = UnicodePath(extras, raw);
        e.unicodeName = unicode.has_value();
        e.unicodeExtra = FindExtra(extras, extra::kUnicodePath).has_value();
        e.name = NameText(unicode.value_or(raw));
        e.rawName = std::move(raw);
        e.localPos = bytes.at(e.disk, e.localOffset);
        dir.entries.push_back(std::move(e));
        p += c.length();
    }
    return dir;
}

std::optional<Failure> LocateMembers(BlockReader& in, const ArchiveBytes& bytes, std::vector<Entry>& entries,
                                     uint64_t cdStart, uint64_t cdEnd) {
    struct Claim {
        uint64_t from, to;
        const Entry* entry;
    };
    std::vector<Claim> claims;
    claims.reserve(entries.size());
    for (Entry& e : entries) {
        unsigned char h[LocalHeader::kSize];
        if (bytes.diskMissing(e.disk) || !in.read(e.localPos, h, sizeof h) || std::memcmp(h, local::kSig, 4) != 0) {
            continue;  // tested as a member: missing part or missing header
        }
        const LocalHeader local(LeView(h, sizeof h));
        e.localFound = true;
        e.dataPos = e.localPos + local.length();
        const uint64_t to = e.csize > UINT64_MAX - e.dataPos ? UINT64_MAX : e.dataPos + e.csize;
        // Running through a part of the set that is missing, its extent here means nothing.
        if (!bytes.missingIn(e.localPos, to)) claims.push_back({e.localPos, to, &e});
    }
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.from < b.from; });
    const Claim* widest = nullptr;  // of those seen, the one reaching furthest
    for (const Claim& c : claims) {
        if (widest != nullptr && c.from < widest->to) {
            const std::string how =
                c.from == widest->from ? " share one local header (at offset " : " lie inside each other (at offset ";
            return Failure{kBrokenHeader, "members " + widest->entry->name + " and " + c.entry->name + how +
                                              std::to_string(c.from) + ")"};
        }
        if (c.to > cdStart && c.from < cdEnd) {
            return Failure{kBrokenHeader, "member " + c.entry->name + " runs into the central directory"};
        }
        if (widest == nullptr || c.to > widest->to) widest = &c;
    }
    return std::nullopt;
}

}  // namespace tessel::arc::zip
