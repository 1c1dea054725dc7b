/*
 * Links a cabinet to the neighbours its header names, so a folder spanning cabinets of a set reads
 * as one chain. BuildSet walks back through previous-cabinet names, then forward through
 * next-cabinet names from the starting cabinet. Each step resolves the name in the archive's own
 * directory, refuses a file already joined, checks the signature, then opens and links it through
 * libmspack. The first failing step stops that direction and is kept as a Gap in the returned
 * ends.
 */
#include "archivers/cab/cab_set.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "archivers/cab/cab_mspack.h"
#include "archivers/kit/ascii_case.h"
#include "archivers/kit/file_reader.h"
#include "archivers/result_codes.h"

namespace tessel::arc::cab {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The cabinet a header names, looked for in the archive's own directory: the
// exact name first, else a name equal but for letter case (the writer's
// system did not tell case apart). Only the last part of the name counts.
// listed says whether the directory's listing decided the answer.
std::optional<std::string> FindNeighbour(const std::string& archive, const std::string& named, bool& listed) {
    // The name comes from the cabinet and may use either separator; "dir\\x.cab" gives "x.cab".
    const size_t cut = named.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? named : named.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const std::string dir = DirectoryOf(archive);
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    if (IsRegularFile(prefix + name)) return prefix + name;
    // Set before opendir, so the caller learns the listing was consulted even when the directory
    // cannot be opened.
    listed = true;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> best;  // the smallest matching name, so the choice never depends on order
    while (const dirent* e = ::readdir(d)) {
        // A match no smaller than the current best is skipped without a stat; of "B.CAB" and
        // "b.cab" the first wins, as uppercase sorts first.
        if (!EqualsIgnoringAsciiCase(e->d_name, name) || (best && *best <= e->d_name)) continue;
        if (IsRegularFile(prefix + e->d_name)) best = e->d_name;
    }
    ::closedir(d);
    if (!best) return std::nullopt;
    return prefix + *best;
}

// A file that does not begin with "MSCF" is some other file that happens to
// bear the name, not a damaged cabinet; one that does is judged by libmspack.
bool StartsWithSignature(const std::string& path) {
    FileReader file;
    unsigned char magic[4];
    return file.open(path) && file.readExact(0, magic, sizeof magic) && std::memcmp(magic, "MSCF", 4) == 0;
}

// Device and inode identify a file however it is named, so a case variant or a link of a joined
// cabinet counts as the same file.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

class SetBuilder {
public:
    SetBuilder(mscab_decompressor* d, std::deque<std::string>& paths) : d_(d), paths_(paths) {}

    SetEnds build(mscabd_cabinet* cab) {
        SetEnds ends;
        std::vector<FileId> seen;
        // The starting cabinet counts as seen, so names that lead back to it end in a Broken gap
        // instead of a loop.
        if (auto id = IdOf(cab->filename)) seen.push_back(*id);
        mscabd_cabinet* cur = cab;
        while ((cur->flags & MSCAB_HDR_PREVCAB) && cur->prevname != nullptr) {
            mscabd_cabinet* joined = join(cur, cur->prevname, true, seen, ends.before, ends.listed);
            if (joined == nullptr) break;
            cur = joined;
        }
        // head is the earliest cabinet reached, even when a gap stopped the backward walk.
        ends.head = cur;
        // The forward walk starts again from the starting cabinet, since those before it are
        // already joined.
        cur = cab;
        while ((cur->flags & MSCAB_HDR_NEXTCAB) && cur->nextname != nullptr) {
            mscabd_cabinet* joined = join(cur, cur->nextname, false, seen, ends.after, ends.listed);
            if (joined == nullptr) break;
            cur = joined;
        }
        return ends;
    }

private:
    mscabd_cabinet* join(mscabd_cabinet* cur, const char* named, bool previous, std::vector<FileId>& seen,
                         std::optional<Gap>& gap, bool& listed) {
        const std::optional<std::string> path = FindNeighbour(cur->filename, named, listed);
        if (!path) {
            gap = Gap{named, "", Gap::Kind::NotFound, {}};
            return nullptr;
        }
        const std::optional<FileId> id = IdOf(*path);
        // A path that cannot be stat'ed is reported like a repeat.
        if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) {
            gap = Gap{named, *path, Gap::Kind::Broken, {kBrokenHeader, "named twice in the cabinet set"}};
            return nullptr;
        }
        if (!StartsWithSignature(*path)) {
            gap = Gap{named, *path, Gap::Kind::NotACabinet, {}};
            return nullptr;
        }
        // push_back on a deque leaves earlier elements in place, so names handed to libmspack
        // before stay valid.
        paths_.push_back(*path);  // libmspack keeps the name's pointer
        mscabd_cabinet* other = d_->open(d_, paths_.back().c_str());
        if (other == nullptr) {
            gap = Gap{named, *path, Gap::Kind::Broken, FromMspackError(d_->last_error(d_))};
            return nullptr;
        }
        const int err = previous ? d_->prepend(d_, cur, other) : d_->append(d_, cur, other);
        if (err != MSPACK_ERR_OK) {
            // other was opened but not linked, so it is closed here.
            d_->close(d_, other);
            gap = Gap{named, *path, Gap::Kind::Broken, {kBrokenHeader, "does not continue the cabinet set"}};
            return nullptr;
        }
        seen.push_back(*id);
        return other;
    }

    mscab_decompressor* d_;
    std::deque<std::string>& paths_;
};

}  // namespace

std::string DirectoryOf(const std::string& path) {
    // "a/b.cab" gives "a", "b.cab" gives ".", "/b.cab" gives "/".
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool LinksBothWays(const SetEnds& ends) {
    // A single cabinet, or a null head, passes; each step checks that the successor's previous
    // name resolves to the same file as the current cabinet.
    for (mscabd_cabinet* c = ends.head; c != nullptr && c->nextcab != nullptr; c = c->nextcab) {
        const mscabd_cabinet* next = c->nextcab;
        if (!(next->flags & MSCAB_HDR_PREVCAB) || next->prevname == nullptr) return false;
        bool listed = false;
        const std::optional<std::string> back = FindNeighbour(next->filename, next->prevname, listed);
        if (!back) return false;
        const std::optional<FileId> a = IdOf(*back), b = IdOf(c->filename);
        if (!a || !b || *a != *b) return false;
    }
    return true;
}

SetEnds BuildSet(mscab_decompressor* d, std::deque<std::string>& paths, mscabd_cabinet* cab) {
    return SetBuilder(d, paths).build(cab);
}

}  // namespace tessel::arc::cab
