#include "archivers/codecs/bzip2_decoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "archivers/codecs/bzip2_block.h"

namespace tessel::arc {

using bz2::Block;
using bz2::BlockStatus;

namespace {

// The most input one valid block can take: 900000 symbols of at most 20 bits,
// the selectors and the tables, with room to spare.
constexpr size_t kMaxBlockBytes = 2560 * 1024;
constexpr size_t kReadPiece = 1 << 20;

inline uint64_t LoadBe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// A block decoded ahead on a helper thread from a copy of its input.
struct Job {
    uint64_t bit = 0;  // absolute bit position of its magic
    std::vector<uint8_t> input;
    Block block;
    BlockStatus status = BlockStatus::Bad;
    enum { Queued, Running, Done } state = Queued;
};

}  // namespace

struct Bzip2Decoder::State {
    ReadFn readFn;
    Bzip2Options options;

    // The input: win[0, winLen) holds the bytes from absolute offset winStart on.
    std::unique_ptr<uint8_t[]> win;
    size_t winCap = 0;
    size_t winLen = 0;
    uint64_t winStart = 0;
    bool eof = false;
    bool readError = false;
    uint64_t bit = 0;  // absolute bit position of what is parsed next

    enum class Phase { StreamHeader, Block, Output, Finished, Failed } phase = Phase::StreamHeader;
    Bzip2Status status = Bzip2Status::Ok;
    std::string reason;
    unsigned streams = 0;
    uint64_t streamBytes = 0;
    uint64_t bytesAfter = 0;
    uint64_t totalOut = 0;
    uint32_t maxSize = 0;    // this stream's block size limit
    uint32_t streamCrc = 0;  // combined from the block CRCs, as the writer does
    uint32_t blockCrc = 0;   // of the current block's output so far
    bool firstStream = true;

    // The block being written out, before its run-length step.
    Block cur;
    uint32_t idx = 0;      // next byte of cur.bytes
    int last = -1;         // the byte of the current run
    unsigned equal = 0;    // how many times it came in a row
    uint32_t pending = 0;  // repeats of `last` still to write

    // Block-parallel mode.
    std::vector<std::thread> helpers;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<Job>> jobs;  // in input order
    std::deque<uint64_t> candidates;        // magics found and not yet given a job
    std::vector<Block> spare;
    uint64_t scanned = 0;  // absolute byte offset the magic scan has reached
    bool stop = false;
    bool solo = false;  // no more blocks handed out

    ~State() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        cv.notify_all();
        for (auto& t : helpers) t.join();
    }

    bool parallel() const { return options.threads > 1 && !solo; }

    void fail(Bzip2Status st, std::string why) {
        if (st == Bzip2Status::CutShort && readError) st = Bzip2Status::ReadError, why = "read error";
        status = st;
        reason = std::move(why);
        phase = Phase::Failed;
    }
    void failBlock(BlockStatus st) {
        switch (st) {
            case BlockStatus::Short: return fail(Bzip2Status::CutShort, "data ends inside the stream");
            case BlockStatus::Randomised:
                return fail(Bzip2Status::Unsupported, "randomised block (bzip2 before 0.9.5)");
            case BlockStatus::NoMemory: return fail(Bzip2Status::NoMemory, "out of memory");
            default: return fail(Bzip2Status::BadData, "compressed data broken");
        }
    }

    size_t offset() const { return static_cast<size_t>(bit / 8 - winStart); }
    size_t avail() const { return winLen - offset(); }

    // Makes sure `ahead` bytes from the read position are in the window, or
    // all there is; reads whole pieces until the window is full.
    bool fill(size_t ahead) {
        if (avail() >= ahead || eof) return true;
        if (!win) {
            winCap = parallel() ? 16 * kReadPiece : 4 * kReadPiece;
            win.reset(new (std::nothrow) uint8_t[winCap + 8]);
            if (!win) return false;
        }
        const size_t off = offset();
        std::memmove(win.get(), win.get() + off, winLen - off);
        winStart += off;
        winLen -= off;
        while (winLen < winCap && !eof) {
            const long r = readFn(win.get() + winLen, std::min(winCap - winLen, kReadPiece));
            if (r <= 0) {
                eof = true;
                readError = r < 0;
            } else {
                winLen += std::min(static_cast<size_t>(r), winCap - winLen);
            }
        }
        std::memset(win.get() + winLen, 0, 8);
        return true;
    }

    // Reads the rest of the input, counting it.
    uint64_t drain() {
        uint64_t n = avail();
        winStart += winLen;
        winLen = 0;
        bit = winStart * 8;
        uint8_t buf[16384];
        while (!eof) {
            const long r = readFn(buf, sizeof buf);
            if (r <= 0) {
                eof = true;
                readError = r < 0;
            } else {
                n += static_cast<uint64_t>(r);
            }
        }
        return n;
    }

    void streamHeader() {
        if (!fill(4)) return fail(Bzip2Status::NoMemory, "out of memory");
        const uint8_t* p = win.get() + offset();
        const size_t n = avail();
        static const uint8_t kMagic[3] = {'B', 'Z', 'h'};
        const size_t prefix = std::min<size_t>(n, 3);
        const bool magicSoFar = std::memcmp(p, kMagic, prefix) == 0 && (n < 4 || (p[3] >= '1' && p[3] <= '9'));
        if (n >= 4 && magicSoFar) {
            maxSize = (p[3] - '0') * 100000u;
            streamCrc = 0;
            bit += 32;
            phase = Phase::Block;
            return;
        }
        if (firstStream) {
            if (n == 0) return fail(readError ? Bzip2Status::ReadError : Bzip2Status::CutShort, "no data");
            if (magicSoFar) return fail(Bzip2Status::CutShort, "data ends inside the stream");
            return fail(Bzip2Status::BadData, "not bzip2 data");
        }
        if (n > 0 && n < 4 && magicSoFar) return fail(Bzip2Status::CutShort, "data ends inside the stream");
        bytesAfter = drain();
        if (readError) return fail(Bzip2Status::ReadError, "read error");
        phase = Phase::Finished;
    }

    void endOfStream() {
        const size_t n = avail();
        if ((bit & 7) + 80 > n * 8) return fail(Bzip2Status::CutShort, "data ends inside the stream");
        const auto crc = static_cast<uint32_t>(bz2::PeekBits(win.get() + offset(), n, (bit & 7) + 48, 32));
        if (crc != streamCrc) return fail(Bzip2Status::BadData, "stream CRC does not match");
        bit = (bit + 80 + 7) / 8 * 8;
        ++streams;
        streamBytes = bit / 8;
        firstStream = false;
        if (!options.multiStream) {
            phase = Phase::Finished;
            return;
        }
        phase = Phase::StreamHeader;
    }

    void nextBlock() {
        if (parallel()) launch();
        if (!fill(kMaxBlockBytes)) return fail(Bzip2Status::NoMemory, "out of memory");
        const uint8_t* p = win.get() + offset();
        const size_t n = avail();
        const uint64_t magic = bz2::PeekBits(p, n, bit & 7, 48);
        if ((bit & 7) + 48 > n * 8) return fail(Bzip2Status::CutShort, "data ends inside the stream");
        if (magic == bz2::kEndMagic) return endOfStream();
        if (magic != bz2::kBlockMagic) return fail(Bzip2Status::BadData, "compressed data broken");
        if (parallel() && takeJob()) return startOutput();
        if (phase == Phase::Failed) return;
        const BlockStatus st = bz2::DecodeBlock(p, n, bit & 7, maxSize, cur);
        if (st != BlockStatus::Ok) return failBlock(eof || st != BlockStatus::Short ? st : BlockStatus::Bad);
        bit += cur.endBit - (bit & 7);
        startOutput();
    }

    void startOutput() {
        idx = 0;
        last = -1;
        equal = 0;
        pending = 0;
        blockCrc = 0;
        phase = Phase::Output;
        if (parallel()) launch();
    }

    // The final run-length step: four equal bytes are followed by a count of
    // further repeats.
    size_t emit(uint8_t* out, size_t capacity) {
        uint8_t* d = out;
        uint8_t* const e = out + capacity;
        const uint8_t* src = cur.bytes.get();
        uint32_t i = idx;
        const uint32_t n = cur.size;
        while (d < e) {
            if (pending) {
                const size_t k = std::min<size_t>(pending, static_cast<size_t>(e - d));
                std::memset(d, last, k);
                d += k;
                pending -= static_cast<uint32_t>(k);
                continue;
            }
            if (i == n) break;
            const uint8_t b = src[i++];
            if (equal == 4) {
                pending = b;
                equal = 0;
                continue;
            }
            if (b == last) {
                ++equal;
            } else {
                last = b;
                equal = 1;
            }
            *d++ = b;
        }
        idx = i;
        const size_t produced = static_cast<size_t>(d - out);
        blockCrc = bz2::Crc(blockCrc, out, produced);
        totalOut += produced;
        if (i == n && pending == 0) {
            if (blockCrc != cur.crc) {
                fail(Bzip2Status::BadData, "block CRC does not match");
            } else {
                streamCrc = (streamCrc << 1 | streamCrc >> 31) ^ blockCrc;
                phase = Phase::Block;
            }
        }
        return produced;
    }

    // --- block-parallel mode ------------------------------------------------

    // Finds block magics in the bytes read since the last scan.
    void scan() {
        const uint64_t end = winStart + winLen;
        uint64_t q = std::max(scanned, winStart + offset());
        if (end < 8 || q + 8 > end) return;
        const uint8_t* base = win.get() - winStart;
        for (; q + 8 <= end; ++q) {
            const uint64_t v = LoadBe64(base + q);
            for (unsigned s = 0; s < 8; ++s)
                if (((v << s) >> 16) == bz2::kBlockMagic) candidates.push_back(q * 8 + s);
        }
        scanned = q;
    }

    // Hands the next candidates to the helpers, a few blocks ahead. Without
    // memory or a thread for that the blocks are decoded here, one by one.
    void launch() {
        if (solo) return;
        try {
            launchJobs();
        } catch (const std::exception&) {
            solo = true;
        }
    }
    void launchJobs() {
        fill(winCap / 2);
        scan();
        const size_t ahead = options.threads + 1;
        bool added = false;
        std::unique_lock lock(m);
        while (jobs.size() < ahead && !candidates.empty()) {
            const uint64_t at = candidates.front();
            if (at < bit) {
                candidates.pop_front();
                continue;
            }
            const uint64_t from = at / 8;
            const uint64_t end = winStart + winLen;
            if (!eof && end - from < kMaxBlockBytes) break;
            candidates.pop_front();
            auto job = std::make_unique<Job>();
            job->bit = at;
            // Up to the next magic when there is one (a block that runs past
            // it, past a false magic, is decoded again here).
            uint64_t upTo = std::min<uint64_t>(end, from + kMaxBlockBytes);
            if (!candidates.empty()) upTo = std::min(upTo, candidates.front() / 8 + 16);
            const size_t len = static_cast<size_t>(upTo - from);
            const uint8_t* src = win.get() + (from - winStart);
            job->input.assign(src, src + len);
            if (!spare.empty()) {
                job->block = std::move(spare.back());
                spare.pop_back();
            }
            jobs.push_back(std::move(job));
            added = true;
        }
        if (added && helpers.size() + 1 < options.threads) {
            lock.unlock();
            while (helpers.size() + 1 < options.threads) helpers.emplace_back([this] { helperLoop(); });
            return;
        }
        lock.unlock();
        if (added) cv.notify_all();
    }

    static void run(Job& job) {
        job.status = bz2::DecodeBlock(job.input.data(), job.input.size(), job.bit & 7, bz2::kMaxBlock, job.block);
    }

    void helperLoop() {
        std::unique_lock lock(m);
        for (;;) {
            Job* job = nullptr;
            cv.wait(lock, [&] {
                if (stop) return true;
                for (auto& j : jobs)
                    if (j->state == Job::Queued) {
                        job = j.get();
                        return true;
                    }
                return false;
            });
            if (stop) return;
            job->state = Job::Running;
            lock.unlock();
            run(*job);
            lock.lock();
            job->state = Job::Done;
            cv.notify_all();
        }
    }

    // Takes the block at `bit` from a helper's work when one decoded it there
    // (waiting, or decoding a later one meanwhile, while it runs). False when
    // no job fits: the caller then decodes it here.
    bool takeJob() {
        std::unique_lock lock(m);
        for (;;) {
            while (!jobs.empty() && jobs.front()->bit < bit) {
                // A magic found inside a block's data: wait it out and drop it.
                if (jobs.front()->state == Job::Running) {
                    cv.wait(lock);
                    continue;
                }
                recycle(std::move(jobs.front()));
                jobs.pop_front();
            }
            if (jobs.empty() || jobs.front()->bit != bit) return false;
            Job& job = *jobs.front();
            if (job.state == Job::Queued) {
                job.state = Job::Running;
                lock.unlock();
                run(job);
                lock.lock();
                job.state = Job::Done;
                cv.notify_all();
            }
            if (job.state == Job::Done) break;
            // It runs elsewhere: decode a later one meanwhile, or wait.
            Job* other = nullptr;
            for (auto& j : jobs)
                if (j->state == Job::Queued) {
                    other = j.get();
                    break;
                }
            if (other) {
                other->state = Job::Running;
                lock.unlock();
                run(*other);
                lock.lock();
                other->state = Job::Done;
                cv.notify_all();
            } else {
                cv.wait(lock);
            }
        }
        std::unique_ptr<Job> job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        if (job->status != BlockStatus::Ok) {
            recycle(std::move(job));
            return false;  // decoded again here, for the exact verdict
        }
        if (job->block.size > maxSize) {
            failBlock(BlockStatus::Bad);
            recycle(std::move(job));
            return false;
        }
        bit = job->bit - (job->bit & 7) + job->block.endBit;
        std::swap(cur, job->block);
        recycle(std::move(job));
        return true;
    }

    void recycle(std::unique_ptr<Job> job) {
        if (job->block.capacity) spare.push_back(std::move(job->block));
    }
};

Bzip2Decoder::Bzip2Decoder(ReadFn read, Bzip2Options options) : s_(std::make_unique<State>()) {
    s_->readFn = std::move(read);
    s_->options = options;
    if (s_->options.threads == 0) s_->options.threads = 1;
}

Bzip2Decoder::~Bzip2Decoder() = default;

long Bzip2Decoder::read(uint8_t* out, size_t capacity) {
    using Phase = State::Phase;
    State& s = *s_;
    size_t done = 0;
    while (done < capacity) {
        switch (s.phase) {
            case Phase::StreamHeader: s.streamHeader(); break;
            case Phase::Block: s.nextBlock(); break;
            case Phase::Output: done += s.emit(out + done, capacity - done); break;
            case Phase::Finished: return static_cast<long>(done);
            case Phase::Failed: return done ? static_cast<long>(done) : -1;
        }
    }
    return static_cast<long>(done);
}

Bzip2Status Bzip2Decoder::status() const { return s_->status; }
const std::string& Bzip2Decoder::reason() const { return s_->reason; }
unsigned Bzip2Decoder::streams() const { return s_->streams; }
uint64_t Bzip2Decoder::streamBytes() const { return s_->streamBytes; }
uint64_t Bzip2Decoder::bytesAfter() const { return s_->bytesAfter; }
uint64_t Bzip2Decoder::totalOut() const { return s_->totalOut; }

}  // namespace tessel::arc
