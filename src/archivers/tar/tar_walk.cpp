/*
 * TarWalk is a push-driven state machine over decoded tar bytes. take accepts pieces of any size.
 * It gathers 512-byte blocks in the Header, SecondEnd and SparseExtension states, and counts data
 * and padding in Data and Extended. headerBlock reads each header; GNU long names and links and
 * pax records are held until the next member header, and beginData then clears them. dataDone
 * checks the member's sparse map and adds an OK or Failed line. stop adds an archive fault, after
 * which input is only counted. finish must be called after the last piece, so that an archive cut
 * short is reported.
 */
#include "archivers/tar/tar_walk.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archivers/kit/name_text.h"

namespace tessel::arc::tar {

namespace {

// Extended headers and sparse maps are read whole; none that a writer makes
// comes near this.
constexpr uint64_t kMaxExtended = 16u << 20;

// Rounds up to a whole block. Example: 1 gives 512, 512 stays 512, and 0 stays 0.
uint64_t Padded(uint64_t n) { return n + (kBlock - n % kBlock) % kBlock; }

std::optional<uint64_t> Decimal(std::string_view s) {
    // At most 19 digits, so the value fits in 64 bits. Empty text, signs and spaces give nullopt.
    if (s.empty() || s.size() > 19) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// The pointer points into the vector, so it holds only until that vector changes.
const std::string* Find(const std::vector<std::pair<std::string, std::string>>& pax, std::string_view key) {
    const std::string* found = nullptr;
    for (const auto& [k, v] : pax) {
        if (k == key) found = &v;  // the last record of a keyword counts
    }
    return found;
}

std::string At(uint64_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

std::string TarWalk::current() const {
    // Only while a member's data or sparse extension blocks are being read is there a member to
    // name.
    switch (state_) {
        case State::Data:
        case State::SparseExtension: return NameText(name_);
        default: return "(archive)";
    }
}

// Far more lines than a report can show; failures are always kept.
constexpr size_t kMaxLines = 4096;

// first_ keeps the earliest failure. OK lines stop at kMaxLines and failure lines at twice that,
// so failures still find room after OK lines are full.
void TarWalk::fail(const std::string& name, Failure f, bool member) {
    if (first_.code == kOk) first_ = f;
    if (lines_.size() < 2 * kMaxLines) lines_.push_back({MemberVerdict::Failed(name, std::move(f)), member});
}

void TarWalk::ok(const std::string& name, std::string detail) {
    if (lines_.size() < kMaxLines) {
        lines_.push_back({MemberVerdict::Ok(name, std::move(detail)), true});
    } else {
        // Beyond the cap, whole members are only counted.
        ++unlisted_;
    }
}

void TarWalk::stop(Failure f) {
    fail("(archive)", std::move(f), false);
    state_ = State::Stopped;
}

void TarWalk::take(const uint8_t* data, size_t n) {
    // Each case consumes part of the piece and breaks, so the switch runs again in the new state.
    // One piece can therefore span several headers and members.
    while (n > 0) {
        switch (state_) {
            case State::Stopped: offset_ += n; return;
            case State::AfterEnd:
                // Everything after the end blocks is counted, and any non-zero byte is remembered
                // for finish's note.
                if (!afterEndNonZero_ && !AllZero(data, n)) afterEndNonZero_ = true;
                afterEnd_ += n;
                offset_ += n;
                return;
            case State::Data:
            case State::Extended: {
                // k stops at the member's data and padding, and part stops at the data alone.
                // Padding therefore never reaches extended_ or mapText_. Example: size 700, so
                // left_ is 1024. A 1024-byte piece gives part 700, and 324 bytes of padding are
                // skipped.
                const size_t k = static_cast<size_t>(std::min<uint64_t>(n, left_));
                const size_t part = static_cast<size_t>(std::min<uint64_t>(k, dataLeft_));
                if (state_ == State::Extended) {
                    extended_.append(reinterpret_cast<const char*>(data), part);
                } else if (mapInData_ && mapBytes_ == 0 && part > 0) {
                    mapText_.append(reinterpret_cast<const char*>(data), part);
                    std::string why;
                    if (mapText_.size() % kBlock == 0 || part == dataLeft_) {
                        // False with an empty reason means more of the map is to come, which is
                        // not a fault.
                        if (!sparseMapFromData(part == dataLeft_, why) && !why.empty()) {
                            fail(NameText(name_), {kBrokenHeader, why});
                            mapInData_ = false;
                            isSparse_ = false;
                            memberFailed_ = true;  // its data is still passed; no OK line when it ends
                        }
                    }
                }
                dataLeft_ -= part;
                left_ -= k;
                offset_ += k;
                data += k;
                n -= k;
                if (left_ == 0) {
                    if (state_ == State::Extended) {
                        extendedDone();
                    } else {
                        dataDone();
                    }
                }
                break;
            }
            case State::Header:
            case State::SecondEnd:
            case State::SparseExtension: {
                const size_t k = std::min(n, kBlock - have_);
                std::memcpy(block_ + have_, data, k);
                have_ += k;
                offset_ += k;
                data += k;
                n -= k;
                if (have_ == kBlock) {
                    have_ = 0;
                    if (state_ == State::SparseExtension) {
                        sparseExtensionBlock(block_);
                    } else {
                        headerBlock(block_);
                    }
                }
                break;
            }
        }
    }
}

void TarWalk::headerBlock(const uint8_t* b) {
    // offset_ is already past the block, so the header began one block earlier.
    headerAt_ = offset_ - kBlock;
    // A first zero block moves to SecondEnd, and a second one to AfterEnd. A zero block that
    // follows a long name, long link or pax records with no member header stops the walk.
    if (AllZero(b, kBlock)) {
        if (state_ == State::SecondEnd) {
            state_ = State::AfterEnd;
        } else if (haveLongName_ || !longLink_.empty() || !pax_.empty()) {
            stop({kBrokenHeader, "extended header not followed by its member" + At(headerAt_)});
        } else {
            state_ = State::SecondEnd;
        }
        return;
    }
    if (state_ == State::SecondEnd) {
        // tar stops at the first zero block; GNU tar, bsdtar and 7-Zip all pass such an archive.
        note_ = "the second end block" + At(headerAt_) + " is not zero (tar stops at the first)";
        state_ = State::AfterEnd;
        // The non-zero block is counted as bytes after the end. finish does not replace this note.
        afterEnd_ = kBlock;
        return;
    }
    if (!ChecksumMatches(b)) {
        stop({kHeaderChecksum, "header checksum mismatch" + At(headerAt_)});
        return;
    }
    const char type = static_cast<char>(b[kTypeField]);
    std::optional<uint64_t> size = ParseNumber(b + kSizeField, 12);
    // A pax "size" record overrides the header's size for a member, but not for a following pax
    // header. A malformed record gives nullopt and stops the walk.
    if (const std::string* paxSize = Find(pax_, "size"); paxSize && type != 'x' && type != 'g') {
        size = Decimal(*paxSize);
    }
    if (!size) {
        stop({kBrokenHeader, "size field broken" + At(headerAt_)});
        return;
    }
    // GNU long names and links and pax headers are read whole into extended_, up to kMaxExtended.
    if (type == 'L' || type == 'K' || type == 'x' || type == 'g' || type == 'X') {
        if (*size > kMaxExtended) {
            stop({kBrokenHeader, "extended header of " + std::to_string(*size) + " bytes (too large)" + At(headerAt_)});
            return;
        }
        extendedType_ = type;
        extended_.clear();
        left_ = Padded(*size);
        dataLeft_ = *size;
        state_ = State::Extended;
        // A zero-size extended header is done at once, because take would never see a byte for it.
        if (left_ == 0) extendedDone();
        return;
    }
    // A member.
    name_ = haveLongName_ ? longName_ : HeaderName(b);
    if (const std::string* path = Find(pax_, "path")) name_ = *path;
    type_ = type;
    size_ = *size;
    sparse_.clear();
    // Every per-member field is reset here, so nothing carries over from the previous member.
    isSparse_ = false;
    mapInData_ = false;
    mapText_.clear();
    mapBytes_ = 0;
    realSize_ = 0;
    memberFailed_ = false;
    std::string why;
    if (type == 'S') {
        // Old GNU sparse: four pieces in the header, more in extension blocks.
        isSparse_ = true;
        const std::optional<uint64_t> real = ParseNumber(b + kGnuRealSize, 12);
        if (!real) {
            stop({kBrokenHeader, "sparse header broken (real size)" + At(headerAt_)});
            return;
        }
        realSize_ = *real;
        // Up to four 24-byte entries, each a 12-byte offset and a 12-byte length; an all-zero
        // entry ends the list.
        for (size_t i = 0; i < kGnuHeaderEntries; ++i) {
            const uint8_t* e = b + kGnuSparseField + i * 24;
            if (AllZero(e, 24)) break;
            const std::optional<uint64_t> off = ParseNumber(e, 12), len = ParseNumber(e + 12, 12);
            if (!off || !len) {
                stop({kBrokenHeader, "sparse header broken (map)" + At(headerAt_)});
                return;
            }
            sparse_.emplace_back(*off, *len);
        }
        if (b[kGnuIsExtended]) {
            // Extension blocks come before the data. sparseExtensionBlock calls beginData once a
            // block's flag is clear.
            state_ = State::SparseExtension;
            return;
        }
    } else if (const std::string* major = Find(pax_, "GNU.sparse.major"); major && *major == "1") {
        isSparse_ = true;
        mapInData_ = true;
        const std::string* real = Find(pax_, "GNU.sparse.realsize");
        const std::optional<uint64_t> r = real ? Decimal(*real) : std::nullopt;
        if (!r) {
            stop({kBrokenHeader, "pax sparse header broken (real size)" + At(headerAt_)});
            return;
        }
        realSize_ = *r;
        if (const std::string* n = Find(pax_, "GNU.sparse.name")) name_ = *n;
    } else if (Find(pax_, "GNU.sparse.map") || Find(pax_, "GNU.sparse.offset")) {
        isSparse_ = true;
        if (const std::string* n = Find(pax_, "GNU.sparse.name")) name_ = *n;
        if (!sparseMapFromPax(why)) {
            stop({kBrokenHeader, "pax sparse header broken (" + why + ")" + At(headerAt_)});
            return;
        }
    }
    beginData();
}

void TarWalk::sparseExtensionBlock(const uint8_t* b) {
    // Up to 21 entries per block. The flag at kGnuExtensionFlag says another extension block
    // follows.
    for (size_t i = 0; i < kGnuExtensionEntries; ++i) {
        const uint8_t* e = b + i * 24;
        if (AllZero(e, 24)) break;
        const std::optional<uint64_t> off = ParseNumber(e, 12), len = ParseNumber(e + 12, 12);
        if (!off || !len) {
            stop({kBrokenHeader, "sparse extension block broken" + At(offset_ - kBlock)});
            return;
        }
        sparse_.emplace_back(*off, *len);
    }
    if (!b[kGnuExtensionFlag]) beginData();
}

void TarWalk::extendedDone() {
    state_ = State::Header;
    if (extendedType_ == 'L' || extendedType_ == 'K') {
        // The value ends at the first NUL or at the content's end.
        const std::string value = extended_.substr(0, extended_.find('\0'));
        if (extendedType_ == 'L') {
            longName_ = value;
            haveLongName_ = true;
        } else {
            longLink_ = value;
        }
        return;
    }
    std::string why;
    const std::optional<PaxRecords> pax = ParsePax(extended_, why);
    if (!pax) {
        stop({kBrokenHeader, "pax extended header broken (" + why + ")" + At(headerAt_)});
        return;
    }
    // Global records apply to every later member; the ones this walk reads
    // (path, size, sparse maps) are per member by nature, so they are only checked.
    if (extendedType_ != 'g') pax_.insert(pax_.end(), pax->records.begin(), pax->records.end());
}

bool TarWalk::sparseMapFromPax(std::string& why) {
    // GNU.sparse.size is preferred as the real size, and GNU.sparse.realsize is the fallback.
    const std::string* real = Find(pax_, "GNU.sparse.size");
    if (!real) real = Find(pax_, "GNU.sparse.realsize");
    const std::optional<uint64_t> r = real ? Decimal(*real) : std::nullopt;
    if (!r) {
        why = "real size";
        return false;
    }
    realSize_ = *r;
    if (const std::string* map = Find(pax_, "GNU.sparse.map")) {
        // 0.1: "offset,size,offset,size,..."
        std::vector<uint64_t> numbers;
        size_t start = 0;
        // Example: "0,5,10,3" gives the pieces (0,5) and (10,3). An empty map, or one with a
        // trailing comma, yields an empty number, which Decimal rejects.
        while (start <= map->size()) {
            size_t comma = map->find(',', start);
            if (comma == std::string::npos) comma = map->size();
            const std::optional<uint64_t> v = Decimal(std::string_view(*map).substr(start, comma - start));
            if (!v) {
                why = "map";
                return false;
            }
            numbers.push_back(*v);
            start = comma + 1;
        }
        if (numbers.size() % 2 != 0) {
            why = "map";
            return false;
        }
        for (size_t i = 0; i < numbers.size(); i += 2) sparse_.emplace_back(numbers[i], numbers[i + 1]);
    } else {
        // 0.0: offset and numbytes records in turn.
        bool haveOffset = false;
        uint64_t offset = 0;
        // The records must alternate, in record order, offset then numbytes. Two offsets in a row,
        // a numbytes first, or a trailing offset gives a map error.
        for (const auto& [k, v] : pax_) {
            const bool isOffset = k == "GNU.sparse.offset";
            if (!isOffset && k != "GNU.sparse.numbytes") continue;
            const std::optional<uint64_t> n = Decimal(v);
            if (!n || isOffset == haveOffset) {
                why = "map";
                return false;
            }
            if (isOffset) {
                offset = *n;
            } else {
                sparse_.emplace_back(offset, *n);
            }
            haveOffset = isOffset;
        }
        if (haveOffset) {
            why = "map";
            return false;
        }
    }
    if (const std::string* count = Find(pax_, "GNU.sparse.numblocks")) {
        // A numblocks record must match the number of pieces parsed.
        if (Decimal(*count) != sparse_.size()) {
            why = "block count";
            return false;
        }
    }
    return true;
}

// Pax sparse 1.0: decimal lines (count, then offset and size of each piece)
// padded to a block. False with no reason while more of it is to come.
bool TarWalk::sparseMapFromData(bool last, std::string& why) {
    // The map is parsed again from the start of mapText_ on each call, up to count + 1 + 2 × count
    // lines in all.
    std::vector<uint64_t> numbers;
    size_t pos = 0;
    uint64_t count = 0;
    for (;;) {
        // Example: "2\n0\n5\n10\n3\n" is 11 bytes. The count is 2, five numbers are read, and the
        // pieces are (0,5) and (10,3). mapBytes_ becomes 512.
        if (numbers.size() >= 1 && numbers.size() == 1 + 2 * count) break;
        const size_t nl = mapText_.find('\n', pos);
        if (nl == std::string::npos) {
            // A line without a newline waits for more, unless the data has ended or the text has
            // grown past kMaxExtended.
            if (last || mapText_.size() > kMaxExtended) why = "sparse map in the data broken";
            return false;
        }
        const std::optional<uint64_t> v = Decimal(std::string_view(mapText_).substr(pos, nl - pos));
        if (!v) {
            why = "sparse map in the data broken";
            return false;
        }
        numbers.push_back(*v);
        if (numbers.size() == 1) {
            count = *v;
            // Counts above size_ / 2 + 1 are rejected before any piece is read.
            if (count > size_ / 2 + 1) {
                why = "sparse map in the data broken (piece count)";
                return false;
            }
        }
        pos = nl + 1;
    }
    for (size_t i = 1; i + 1 < numbers.size(); i += 2) sparse_.emplace_back(numbers[i], numbers[i + 1]);
    // The map fills whole blocks, and the pieces' data starts after them.
    mapBytes_ = Padded(pos);
    if (mapBytes_ > size_) {
        why = "sparse map in the data broken (longer than the data)";
        return false;
    }
    return true;
}

bool TarWalk::checkSparse(uint64_t stored, std::string& why) {
    uint64_t sum = 0, end = 0;
    for (const auto& [off, len] : sparse_) {
        // Pieces must rise without overlap and lie within realSize_. off > realSize_ - len is
        // tested only after len <= realSize_, so the subtraction cannot wrap. Example: with
        // realSize_ 20, (0,5) then (10,3) pass and sum to 8.
        if (off < end || len > realSize_ || off > realSize_ - len) {
            why = "sparse map broken (pieces overlap or lie past the file's size)";
            return false;
        }
        end = off + len;
        sum += len;
    }
    if (sum != stored) {
        why = "sparse map broken (" + std::to_string(sum) + " bytes mapped, " + std::to_string(stored) + " stored)";
        return false;
    }
    return true;
}

void TarWalk::beginData() {
    // The extended headers read so far belonged to this member.
    longName_.clear();
    longLink_.clear();
    haveLongName_ = false;
    pax_.clear();
    left_ = Padded(size_);
    dataLeft_ = size_;
    state_ = State::Data;
    // A member with no data is done at once.
    if (left_ == 0) dataDone();
}

void TarWalk::dataDone() {
    state_ = State::Header;
    // The member is counted even when its line is a failure.
    ++members_;
    const std::string name = NameText(name_);
    if (memberFailed_) return;
    std::string why;
    // A map in data shorter than a block was never tried inside take, so it is parsed now as
    // complete.
    if (mapInData_ && mapBytes_ == 0) {
        if (!sparseMapFromData(true, why)) {
            fail(name, {kBrokenHeader, why.empty() ? "sparse map in the data broken" : why});
            return;
        }
    }
    // The bytes stored are the data less the map's blocks.
    if (isSparse_ && !checkSparse(size_ - mapBytes_, why)) {
        fail(name, {kBrokenHeader, why});
        return;
    }
    std::string detail;
    switch (type_) {
        case '1': detail = "hard link"; break;
        case '2': detail = "symbolic link"; break;
        case '3':
        case '4': detail = "device"; break;
        case '5': detail = "directory"; break;
        case '6': detail = "FIFO"; break;
        case 'D': detail = "directory list, " + std::to_string(size_) + " bytes"; break;
        case 'V': detail = "volume label"; break;
        case 'M': detail = "continued from the previous volume, " + std::to_string(size_) + " bytes"; break;
        case '0':
        case '\0':
        case '7':
        case 'S': detail = std::to_string(isSparse_ ? realSize_ : size_) + " bytes"; break;
        default: detail = std::string("type ") + type_ + ", " + std::to_string(size_) + " bytes"; break;
    }
    // A regular entry named with a trailing '/' and size 0 is reported as a directory.
    if ((type_ == '0' || type_ == '\0') && name_.ends_with('/') && size_ == 0) detail = "directory";
    if (isSparse_) detail = "sparse, " + detail + ", " + std::to_string(size_ - mapBytes_) + " stored";
    ok(name, std::move(detail));
}

void TarWalk::finish(bool complete) {
    // An incomplete stream's decoder reports its own fault, so no cut is reported here.
    if (!complete) return;
    switch (state_) {
        case State::Header:
            if (have_ > 0) {
                stop({kReadError, "cut short inside a header" + At(offset_ - have_)});
            } else {
                stop({kReadError, "cut short: the archive ends without its end blocks" + At(offset_)});
            }
            break;
        // A single end block is only a note, not a failure.
        case State::SecondEnd: note_ = "the archive ends after one end block, not two"; break;
        case State::Data:
        case State::SparseExtension:
            // The cut member is counted and named in the failure line.
            fail(NameText(name_), {kReadError, "cut short (the archive ends inside this member)"});
            ++members_;
            state_ = State::Stopped;
            break;
        case State::Extended: stop({kReadError, "cut short inside an extended header" + At(headerAt_)}); break;
        case State::AfterEnd:
            if (afterEndNonZero_ && note_.empty()) {
                note_ =
                    std::to_string(afterEnd_) + " bytes after the end blocks, not all zero (tar does not read them)";
            }
            break;
        case State::Stopped: break;
    }
}

}  // namespace tessel::arc::tar
