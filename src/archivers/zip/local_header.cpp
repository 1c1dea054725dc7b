#include "archivers/zip/local_header.h"

#include <cstring>
#include <vector>

#include "archivers/kit/name_text.h"
#include "archivers/zip/zip_headers.h"

namespace tessel::arc::zip {

using namespace zip_record;

Failure CheckLocalHeader(const ArchiveBytes& bytes, const Entry& entry, std::string& note) {
    unsigned char h[LocalHeader::kSize];
    if (!entry.localFound || !bytes.readExact(entry.localPos, h, sizeof h)) return kNoLocalHeader;
    const LocalHeader local(LeView(h, sizeof h));
    if ((local.flags | entry.flags) & kFlagMaskedLocal) return {};
    std::vector<unsigned char> tail(static_cast<size_t>(local.nameLen) + local.extraLen);
    const bool haveTail = bytes.readExact(entry.localPos + LocalHeader::kSize, tail.data(), tail.size());
    const std::string_view name(reinterpret_cast<const char*>(tail.data()), haveTail ? local.nameLen : 0);
    const LeView extras(tail.data() + name.size(), haveTail ? local.extraLen : 0);
    if (!ExtrasIntact(extras)) return kLocalExtraBroken;
    // Names that differ without a Unicode path extra to explain it are no
    // fault (other testers pass them), but worth a word in the report.
    if (haveTail && !entry.unicodeName && name != entry.rawName && !UnicodePath(extras, name)) {
        note = entry.name + ": the local header names it " + NameText(name);
    } else if (haveTail && entry.unicodeExtra != FindExtra(extras, extra::kUnicodePath).has_value()) {
        note = entry.name + ": the Unicode path field is only in the " +
               (entry.unicodeExtra ? "central header" : "local header");
    }
    if (local.method != entry.method) return {kLocalDiffers, "local header differs (method)"};
    if ((local.flags | entry.flags) & kFlagDescriptor) return {};
    if (local.crc != entry.crc) return {kLocalDiffers, "local header differs (CRC)"};
    uint64_t size = local.size;
    uint64_t csize = local.csize;
    ApplyZip64Extra(extras, &size, &csize);
    if (csize != entry.csize) return {kLocalDiffers, "local header differs (compressed size)"};
    if (size != entry.size) return {kLocalDiffers, "local header differs (size)"};
    return {};
}

}  // namespace tessel::arc::zip
