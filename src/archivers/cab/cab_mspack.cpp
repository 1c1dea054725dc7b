#include "archivers/cab/cab_mspack.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "archivers/result_codes.h"

namespace tessel::arc::cab {

namespace {

// How each libmspack error becomes a result code.
struct ErrorRow {
    int mspackError;
    int32_t code;
    const char* reason;
};

constexpr ErrorRow kErrorTable[] = {
    // Our system could not open the archive file.
    {MSPACK_ERR_OPEN, kCannotOpen, kCannotOpenReason},
    // Reads fail or stop short: the cabinet is cut short or unreadable.
    {MSPACK_ERR_READ, kReadError, "archive cut short or unreadable"},
    {MSPACK_ERR_SEEK, kReadError, "archive cut short or unreadable"},
    // No "MSCF" header where a cabinet should start.
    {MSPACK_ERR_SIGNATURE, kNotThisFormat, "not a cabinet"},
    // Header fields out of range: folder or file records, offsets, counts.
    {MSPACK_ERR_DATAFORMAT, kBrokenHeader, "headers broken"},
    // A data block does not match its checksum.
    {MSPACK_ERR_CHECKSUM, kMemberChecksum, "data block checksum mismatch"},
    // The decoder found the compressed stream broken (Huffman tables, codes).
    {MSPACK_ERR_DECRUNCH, kBrokenHuffman, "compressed data broken"},
    {MSPACK_ERR_NOMEMORY, kNoHeapMemory, "out of memory"},
    // Our sink never fails; kept so every library error has a row.
    {MSPACK_ERR_WRITE, kWriteError, "write error"},
};
// Anything else (argument errors): the cabinet could not be used as it is.
constexpr ErrorRow kErrorOther{-1, kBrokenHeader, "cabinet damaged"};

}  // namespace

Failure FromMspackError(int error) {
    for (const ErrorRow& r : kErrorTable) {
        if (r.mspackError == error) return {r.code, r.reason};
    }
    return {kErrorOther.code, kErrorOther.reason};
}

const Failure kNoFile{kCannotOpen, kCannotOpenReason};
const Failure kNoCabinet{kNotThisFormat, "not a cabinet"};
const Failure kMethod{kUnsupportedMethod, "unsupported method"};

namespace {

// --- our mspack_system: buffered reads of the archive, writes discarded ---

struct CabFile {
    bool sink = false;
    const FileReader* file = nullptr;
    std::unique_ptr<FileReader> own;  // when no shelf holds it
    int64_t size = 0;
    int64_t pos = 0;
    std::vector<unsigned char> buf;
    int64_t bufStart = 0;
    size_t bufLen = 0;
};

constexpr int64_t kReadBuffer = 256 * 1024;

CabFile* AsCab(mspack_file* f) { return reinterpret_cast<CabFile*>(f); }

mspack_file* SysOpen(mspack_system* system, const char* filename, int mode) {
    auto* f = new (std::nothrow) CabFile;
    if (f == nullptr) return nullptr;
    if (mode == MSPACK_SYS_OPEN_WRITE) {
        f->sink = true;  // decoded output goes nowhere: nothing touches the disk
        return reinterpret_cast<mspack_file*>(f);
    }
    if (mode != MSPACK_SYS_OPEN_READ) {
        delete f;
        return nullptr;
    }
    FileShelf* shelf = reinterpret_cast<Decompressor::System*>(system)->shelf;
    if (shelf != nullptr) {
        f->file = shelf->open(filename);
    } else {
        f->own.reset(new (std::nothrow) FileReader);
        if (f->own != nullptr && f->own->open(filename)) f->file = f->own.get();
    }
    if (f->file == nullptr) {
        delete f;
        return nullptr;
    }
    f->size = static_cast<int64_t>(f->file->size());
    return reinterpret_cast<mspack_file*>(f);
}

void SysClose(mspack_file* file) { delete AsCab(file); }

// All of n bytes unless the file ends; -1 on an error.
int64_t ReadFully(const FileReader& file, unsigned char* out, size_t n, int64_t offset) {
    const size_t done = file.readAt(static_cast<uint64_t>(offset), out, n);
    return file.readError() ? -1 : static_cast<int64_t>(done);
}

int SysRead(mspack_file* file, void* buffer, int bytes) {
    CabFile* f = AsCab(file);
    if (f == nullptr || f->sink || bytes < 0) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    int done = 0;
    while (done < bytes && f->pos < f->size) {
        const int64_t inBuf = f->pos - f->bufStart;
        if (inBuf >= 0 && inBuf < static_cast<int64_t>(f->bufLen)) {
            const size_t n =
                std::min<size_t>(f->bufLen - static_cast<size_t>(inBuf), static_cast<size_t>(bytes - done));
            std::memcpy(out + done, f->buf.data() + inBuf, n);
            done += static_cast<int>(n);
            f->pos += static_cast<int64_t>(n);
            continue;
        }
        const size_t want = static_cast<size_t>(bytes - done);
        if (want >= static_cast<size_t>(kReadBuffer) || (!f->buf.empty() && want >= f->buf.size())) {
            const int64_t got = ReadFully(*f->file, out + done, want, f->pos);
            if (got < 0) return -1;
            if (got == 0) break;
            done += static_cast<int>(got);
            f->pos += got;
            continue;
        }
        // Small files get a buffer of their own size, not the full one.
        if (f->buf.empty()) f->buf.resize(static_cast<size_t>(std::clamp<int64_t>(f->size, 1, kReadBuffer)));
        const int64_t got = ReadFully(*f->file, f->buf.data(), f->buf.size(), f->pos);
        if (got < 0) return -1;
        f->bufStart = f->pos;
        f->bufLen = static_cast<size_t>(got);
        if (got == 0) break;
    }
    return done;
}

int SysWrite(mspack_file* file, void*, int bytes) {
    CabFile* f = AsCab(file);
    if (f == nullptr || !f->sink || bytes < 0) return -1;
    return bytes;
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
    CabFile* f = AsCab(file);
    if (f == nullptr || f->sink) return -1;
    int64_t base = 0;
    switch (mode) {
        case MSPACK_SYS_SEEK_START: base = 0; break;
        case MSPACK_SYS_SEEK_CUR: base = f->pos; break;
        case MSPACK_SYS_SEEK_END: base = f->size; break;
        default: return -1;
    }
    const int64_t to = base + static_cast<int64_t>(offset);
    if (to < 0 || to > f->size) return -1;
    f->pos = to;
    return 0;
}

off_t SysTell(mspack_file* file) {
    CabFile* f = AsCab(file);
    return f != nullptr ? static_cast<off_t>(f->pos) : -1;
}

void SysMessage(mspack_file*, const char*, ...) {}  // warnings are not ours to print
void* SysAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void SysFree(void* p) { std::free(p); }
void SysCopy(void* src, void* dest, size_t bytes) { std::memmove(dest, src, bytes); }

}  // namespace

const FileReader* FileShelf::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto [it, added] = files_.try_emplace(path);
    if (added && !it->second.open(path)) {
        files_.erase(it);
        return nullptr;
    }
    return &it->second;
}

const char* const kSinkName = "(discarded)";

Decompressor::Decompressor(uint64_t fileSize, FileShelf* shelf)
    : system{{SysOpen, SysClose, SysRead, SysWrite, SysSeek, SysTell, SysMessage, SysAlloc, SysFree, SysCopy, nullptr},
             shelf},
      d(mspack_create_cab_decompressor(&system.calls)) {
    if (d == nullptr) return;
    // Damage must be reported, never repaired or skipped over.
    d->set_param(d, MSCABD_PARAM_FIXMSZIP, 0);
    d->set_param(d, MSCABD_PARAM_SALVAGE, 0);
    d->set_param(d, MSCABD_PARAM_SEARCHBUF, static_cast<int>(std::clamp<uint64_t>(fileSize, 4, 1 << 20)));
    d->set_param(d, MSCABD_PARAM_DECOMPBUF, 64 * 1024);
}

Decompressor::~Decompressor() {
    if (d != nullptr) mspack_destroy_cab_decompressor(d);
}

Opened OpenCabinets(mscab_decompressor* d, const std::string& path, bool searchOnly) {
    Opened o;
    if (!searchOnly) {
        o.cab = d->open(d, path.c_str());
        if (o.cab != nullptr) return o;
        const int err = d->last_error(d);
        if (err != MSPACK_ERR_SIGNATURE) {
            o.failure = FromMspackError(err);
            return o;
        }
    }
    o.cab = d->search(d, path.c_str());
    if (o.cab == nullptr) {
        const int err = d->last_error(d);
        o.failure = err == MSPACK_ERR_OK ? kNoCabinet : FromMspackError(err);
    }
    return o;
}

const char* MethodName(int compType) {
    switch (MSCABD_COMP_METHOD(compType)) {
        case MSCAB_COMP_NONE: return "stored";
        case MSCAB_COMP_MSZIP: return "MSZIP";
        case MSCAB_COMP_QUANTUM: return "Quantum";
        case MSCAB_COMP_LZX: return "LZX";
        default: return "other";
    }
}

}  // namespace tessel::arc::cab
