#include "archivers/sevenzip/coder_streams.h"

#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "archivers/codecs/bzip2_decoder.h"
#include "archivers/codecs/fast_inflate.h"
#include "archivers/kit/le_bytes.h"

namespace tessel::arc::sevenzip {

void ThrowFailure(int32_t code, std::string reason) { throw StreamFailure{{code, std::move(reason)}}; }

namespace {

// Dictionaries beyond what any writer offers are refused, not allocated.
constexpr uint64_t kMaxDictionary = uint64_t{1536} << 20;

enum class Method {
    Copy,
    Swap2,
    Swap4,
    Lzma,
    Lzma2,
    Filter,
    Bcj2,
    Bzip2,
    Deflate,
    Deflate64,
    Ppmd,
    Zstd,
    Aes,
    Unknown
};

struct MethodInfo {
    Method method;
    lzma_vli filter = 0;  // liblzma's filter id, for Filter
};

MethodInfo Classify(const std::vector<uint8_t>& id) {
    const std::string name = MethodName(id);
    if (name == "Copy") return {Method::Copy};
    if (name == "Swap2") return {Method::Swap2};
    if (name == "Swap4") return {Method::Swap4};
    if (name == "LZMA") return {Method::Lzma};
    if (name == "LZMA2") return {Method::Lzma2};
    if (name == "BCJ2") return {Method::Bcj2};
    if (name == "BZip2") return {Method::Bzip2};
    if (name == "Deflate") return {Method::Deflate};
    if (name == "Deflate64") return {Method::Deflate64};
    if (name == "PPMD") return {Method::Ppmd};
    if (name == "ZSTD") return {Method::Zstd};
    if (name == "7zAES") return {Method::Aes};
    if (name == "BCJ") return {Method::Filter, LZMA_FILTER_X86};
    if (name == "PPC") return {Method::Filter, LZMA_FILTER_POWERPC};
    if (name == "IA64") return {Method::Filter, LZMA_FILTER_IA64};
    if (name == "ARM") return {Method::Filter, LZMA_FILTER_ARM};
    if (name == "ARMT") return {Method::Filter, LZMA_FILTER_ARMTHUMB};
    if (name == "SPARC") return {Method::Filter, LZMA_FILTER_SPARC};
    if (name == "ARM64") return {Method::Filter, LZMA_FILTER_ARM64};
    if (name == "Delta") return {Method::Filter, LZMA_FILTER_DELTA};
    return {Method::Unknown};
}

[[noreturn]] void Damaged(const std::string& method, const char* what) {
    ThrowFailure(kMemberChecksum, method + " " + what);
}

// A stream's input must end with the stream: a byte left over is damage.
void ExpectInputEnd(InBuffer& in, const std::string& method) {
    if (!in.atEnd()) Damaged(method, "data goes on after the end of its stream");
}

class CopyStream final : public InStream {
public:
    explicit CopyStream(std::unique_ptr<InStream> in) : in_(std::move(in)) {}
    size_t read(uint8_t* b, size_t n) override { return in_->read(b, n); }

private:
    std::unique_ptr<InStream> in_;
};

// Byte order swapped in groups of 2 or 4; a last, shorter group stays as it is.
class SwapStream final : public InStream {
public:
    SwapStream(std::unique_ptr<InStream> in, size_t width) : in_(std::move(in)), width_(width), buf_(kSize) {}
    size_t read(uint8_t* b, size_t n) override {
        if (pos_ == ready_) fill();
        const size_t k = std::min(n, ready_ - pos_);
        std::memcpy(b, buf_.data() + pos_, k);
        pos_ += k;
        return k;
    }

private:
    static constexpr size_t kSize = 1 << 16;
    void fill() {
        // Bytes of an unfinished group move to the front first.
        std::memmove(buf_.data(), buf_.data() + ready_, len_ - ready_);
        len_ -= ready_;
        pos_ = ready_ = 0;
        bool ended = false;
        while (len_ < width_ || len_ % width_ != 0) {
            const size_t k = in_->read(buf_.data() + len_, kSize - len_);
            if (k == 0) {
                ended = true;
                break;
            }
            len_ += k;
        }
        ready_ = ended ? len_ : len_ - len_ % width_;
        for (size_t i = 0; i + width_ <= ready_; i += width_) {
            for (size_t a = i, z = i + width_ - 1; a < z; ++a, --z) std::swap(buf_[a], buf_[z]);
        }
    }
    std::unique_ptr<InStream> in_;
    size_t width_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;    // next byte to hand out
    size_t ready_ = 0;  // bytes swapped and ready
    size_t len_ = 0;    // bytes in the buffer
};

// Any bytes as LZMA2 chunks stored uncompressed: liblzma runs its filters
// only in front of LZMA or LZMA2, so a filter over another method reads its
// input through this.
class Lzma2Wrap final : public InStream {
public:
    explicit Lzma2Wrap(std::unique_ptr<InStream> in) : in_(std::move(in)), chunk_(kChunk) {}
    size_t read(uint8_t* b, size_t n) override {
        size_t done = 0;
        while (done < n && !finished_) {
            if (pos_ == len_) {
                size_t got = 0;
                while (got < kChunk) {
                    const size_t k = in_->read(chunk_.data() + got, kChunk - got);
                    if (k == 0) break;
                    got += k;
                }
                if (got == 0) {
                    b[done++] = 0x00;  // end of the LZMA2 stream
                    finished_ = true;
                    break;
                }
                head_[0] = first_ ? 0x01 : 0x02;
                head_[1] = static_cast<uint8_t>((got - 1) >> 8);
                head_[2] = static_cast<uint8_t>((got - 1) & 0xFF);
                first_ = false;
                headPos_ = 0;
                pos_ = 0;
                len_ = got;
            }
            while (headPos_ < 3 && done < n) b[done++] = head_[headPos_++];
            const size_t k = std::min(n - done, len_ - pos_);
            std::memcpy(b + done, chunk_.data() + pos_, k);
            pos_ += k;
            done += k;
        }
        return done;
    }

private:
    static constexpr size_t kChunk = 1 << 16;
    std::unique_ptr<InStream> in_;
    std::vector<uint8_t> chunk_;
    uint8_t head_[3] = {};
    size_t headPos_ = 3;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool first_ = true;
    bool finished_ = false;
};

// liblzma decoders are kept per thread between folders: set up again for the
// same dictionary size, liblzma reuses its memory.
struct StreamPool {
    std::vector<lzma_stream*> free;
    ~StreamPool() {
        for (lzma_stream* s : free) {
            lzma_end(s);
            delete s;
        }
    }
};
thread_local StreamPool tPool;

class LzmaStream final : public InStream {
public:
    // strictEnd: the stream must end after that many bytes without an end mark.
    LzmaStream(std::unique_ptr<InStream> in, const lzma_filter* filters, std::string method,
               uint64_t strictEnd = UINT64_MAX)
        : in_(std::move(in), 1 << 17), method_(std::move(method)), strictEnd_(strictEnd) {
        if (!tPool.free.empty()) {
            s_ = tPool.free.back();
            tPool.free.pop_back();
        } else {
            s_ = new lzma_stream(LZMA_STREAM_INIT);
        }
        const lzma_ret rc = lzma_raw_decoder(s_, filters);
        if (rc == LZMA_MEM_ERROR) ThrowFailure(kNoHeapMemory, "out of memory for the " + method_ + " decoder");
        if (rc != LZMA_OK) Damaged(method_, "properties are invalid");
    }
    ~LzmaStream() override {
        if (healthy_ && tPool.free.size() < 4 && lzma_memusage(s_) < (uint64_t{80} << 20)) {
            tPool.free.push_back(s_);
        } else {
            lzma_end(s_);
            delete s_;
        }
    }
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;

    size_t read(uint8_t* b, size_t n) override {
        if (done_) return 0;
        healthy_ = false;
        for (;;) {
            if (in_.cur == in_.end) in_.fill();
            const bool last = in_.cur == in_.end;
            s_->next_in = in_.cur;
            s_->avail_in = static_cast<size_t>(in_.end - in_.cur);
            s_->next_out = b;
            s_->avail_out = n;
            const lzma_ret rc = lzma_code(s_, last ? LZMA_FINISH : LZMA_RUN);
            in_.cur = s_->next_in;
            const size_t produced = n - s_->avail_out;
            total_ += produced;
            if (rc == LZMA_DATA_ERROR && total_ == strictEnd_) throw EndMarkRetry{};
            if (rc == LZMA_STREAM_END) {
                done_ = true;
                ExpectInputEnd(in_, method_);
                healthy_ = true;
                return produced;
            }
            if (rc == LZMA_OK) {
                if (produced > 0) {
                    healthy_ = true;
                    return produced;
                }
                if (last) Damaged(method_, "stream ends early");
                continue;
            }
            if (rc == LZMA_BUF_ERROR) Damaged(method_, "stream ends early");
            if (rc == LZMA_MEM_ERROR || rc == LZMA_MEMLIMIT_ERROR) ThrowFailure(kNoHeapMemory, "out of memory");
            Damaged(method_, "data broken");
        }
    }

private:
    InBuffer in_;
    std::string method_;
    lzma_stream* s_ = nullptr;
    uint64_t strictEnd_;
    uint64_t total_ = 0;
    bool done_ = false;
    bool healthy_ = true;
};

uint64_t DictionaryFor(uint64_t declared, uint64_t outSize) {
    // No match reaches before the stream's first byte; a power of two lets
    // liblzma reuse the last folder's dictionary.
    uint64_t d = 4096;
    while (d < outSize && d < declared) d <<= 1;
    return std::min<uint64_t>(std::max<uint64_t>(d, LZMA_DICT_SIZE_MIN), std::max<uint64_t>(declared, 4096));
}

std::unique_ptr<InStream> MakeLzma(const Coder& c, std::unique_ptr<InStream> in, uint64_t outSize, bool endMark) {
    if (c.props.size() < 5) Damaged("LZMA", "properties are invalid");
    const unsigned p = c.props[0];
    if (p >= 9 * 5 * 5) Damaged("LZMA", "properties are invalid");
    lzma_options_lzma opt{};
    opt.lc = p % 9;
    opt.lp = (p / 9) % 5;
    opt.pb = p / 45;
    const uint64_t declared = Le32(c.props.data() + 1);
    if (std::min(declared, outSize) > kMaxDictionary) ThrowFailure(kNoHeapMemory, "LZMA dictionary too large");
    opt.dict_size = static_cast<uint32_t>(DictionaryFor(declared, outSize));
    // The size is known from the header: the stream ends there, with its
    // range coder flushed; or, read once more, with an end mark (the folder
    // holds it to the size).
    const uint64_t known = endMark ? UINT64_MAX : outSize;
    opt.ext_flags = 0;
    opt.ext_size_low = static_cast<uint32_t>(known);
    opt.ext_size_high = static_cast<uint32_t>(known >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    return std::make_unique<LzmaStream>(std::move(in), filters, "LZMA", endMark ? UINT64_MAX : outSize);
}

std::unique_ptr<InStream> MakeLzma2(const Coder& c, std::unique_ptr<InStream> in, uint64_t outSize) {
    if (c.props.size() < 1 || c.props[0] > 40) Damaged("LZMA2", "properties are invalid");
    const unsigned p = c.props[0];
    const uint64_t declared = p == 40 ? 0xFFFFFFFFu : (uint64_t{2} | (p & 1)) << (p / 2 + 11);
    if (std::min(declared, outSize) > kMaxDictionary) ThrowFailure(kNoHeapMemory, "LZMA2 dictionary too large");
    lzma_options_lzma opt{};
    opt.dict_size = static_cast<uint32_t>(DictionaryFor(declared, outSize));
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    return std::make_unique<LzmaStream>(std::move(in), filters, "LZMA2");
}

std::unique_ptr<InStream> MakeFilter(const Coder& c, lzma_vli id, std::unique_ptr<InStream> in) {
    const std::string name = MethodName(c.id);
    lzma_options_bcj bcj{};
    lzma_options_delta delta{};
    void* options = nullptr;
    if (id == LZMA_FILTER_DELTA) {
        if (c.props.size() != 1) Damaged(name, "properties are invalid");
        delta.type = LZMA_DELTA_TYPE_BYTE;
        delta.dist = c.props[0] + 1u;
        options = &delta;
    } else if (c.props.size() == 4) {
        bcj.start_offset = Le32(c.props.data());
        options = &bcj;
    } else if (!c.props.empty()) {
        Damaged(name, "properties are invalid");
    }
    lzma_options_lzma store{};
    store.dict_size = LZMA_DICT_SIZE_MIN;
    lzma_filter filters[3] = {{id, options}, {LZMA_FILTER_LZMA2, &store}, {LZMA_VLI_UNKNOWN, nullptr}};
    return std::make_unique<LzmaStream>(std::make_unique<Lzma2Wrap>(std::move(in)), filters, name);
}

// BZip2 on our own decoder: every block and stream CRC; streams one after
// another are one coder's output.
class Bzip2Stream final : public InStream {
public:
    Bzip2Stream(std::unique_ptr<InStream> in, unsigned threads)
        : in_(std::move(in)),
          dec_([this](uint8_t* b, size_t cap) { return pull(b, cap); }, Bzip2Options{.threads = threads}) {}

    size_t read(uint8_t* b, size_t n) override {
        const long got = dec_.read(b, n);
        if (got > 0) return static_cast<size_t>(got);
        if (got < 0) {
            if (inputFailure_) throw StreamFailure{*inputFailure_};
            switch (dec_.status()) {
                case Bzip2Status::NoMemory: ThrowFailure(kNoHeapMemory, "out of memory");
                case Bzip2Status::Unsupported: ThrowFailure(kUnsupportedMethod, "BZip2 " + dec_.reason());
                case Bzip2Status::ReadError: ThrowFailure(kReadError, "read error");
                default: Damaged("BZip2", dec_.reason().c_str());
            }
        }
        if (dec_.bytesAfter() != 0) Damaged("BZip2", "data goes on after the end of its stream");
        return 0;
    }

private:
    long pull(uint8_t* b, size_t cap) {
        try {
            return static_cast<long>(in_->read(b, cap));
        } catch (const StreamFailure& e) {
            inputFailure_ = e.failure;
            return -1;
        }
    }
    std::unique_ptr<InStream> in_;
    std::optional<Failure> inputFailure_;
    Bzip2Decoder dec_;
};

class DeflateStream final : public InStream {
public:
    explicit DeflateStream(std::unique_ptr<InStream> in) : in_(std::move(in)) { inflater_.reset(); }
    size_t read(uint8_t* b, size_t n) override {
        while (!done_) {
            if (in_.cur == in_.end && !in_.fill()) Damaged("Deflate", "stream ends early");
            const auto step = inflater_.inflate({in_.cur, static_cast<size_t>(in_.end - in_.cur)}, {b, n});
            in_.cur += step.consumed;
            fed_ += step.consumed;
            if (step.status == InflateStatus::Broken) Damaged("Deflate", "data broken");
            if (step.status == InflateStatus::End) {
                done_ = true;
                // Bytes the decoder took ahead but that lie past the stream's end.
                if (fed_ != inflater_.streamInputBytes())
                    Damaged("Deflate", "data goes on after the end of its stream");
                ExpectInputEnd(in_, "Deflate");
            }
            if (step.produced > 0) return step.produced;
        }
        return 0;
    }

private:
    InBuffer in_;
    Inflater inflater_;
    uint64_t fed_ = 0;
    bool done_ = false;
};

// zstd as the 7z forks write it: plain frames one after the other (skippable
// frames among them), each checked against its own checksum when it has one.
class ZstdStream final : public InStream {
public:
    explicit ZstdStream(std::unique_ptr<InStream> in) : in_(std::move(in)), d_(ZSTD_createDStream()) {
        if (d_ == nullptr) ThrowFailure(kNoHeapMemory, "out of memory");
        ZSTD_DCtx_setParameter(d_, ZSTD_d_windowLogMax, 31);
    }
    ~ZstdStream() override { ZSTD_freeDStream(d_); }
    ZstdStream(const ZstdStream&) = delete;
    ZstdStream& operator=(const ZstdStream&) = delete;

    size_t read(uint8_t* b, size_t n) override {
        for (;;) {
            if (in_.cur == in_.end && !in_.fill()) {
                if (frameOpen_) Damaged("ZSTD", "stream ends early");
                return 0;
            }
            ZSTD_inBuffer ib{in_.cur, static_cast<size_t>(in_.end - in_.cur), 0};
            ZSTD_outBuffer ob{b, n, 0};
            const size_t rc = ZSTD_decompressStream(d_, &ob, &ib);
            in_.cur += ib.pos;
            if (ZSTD_isError(rc)) {
                if (ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation) ThrowFailure(kNoHeapMemory, "out of memory");
                Damaged("ZSTD",
                        ZSTD_getErrorCode(rc) == ZSTD_error_checksum_wrong ? "frame checksum mismatch" : "data broken");
            }
            frameOpen_ = rc != 0;
            if (ob.pos > 0) return ob.pos;
        }
    }

private:
    InBuffer in_;
    ZSTD_DStream* d_;
    bool frameOpen_ = false;
};

}  // namespace

// A small stream gets a small buffer: archives of many small files make a
// buffer per coder per file.
InBuffer::InBuffer(std::unique_ptr<InStream> source, size_t size)
    : source_(std::move(source)), size_(static_cast<size_t>(std::clamp<uint64_t>(source_->sizeHint(), 16, size))),
      buf_(new uint8_t[size_]) {}

bool InBuffer::fill() {
    if (cur != end) return true;
    if (ended_) return false;
    const size_t n = source_->read(buf_.get(), size_);
    if (n == 0) {
        ended_ = true;
        return false;
    }
    cur = buf_.get();
    end = cur + n;
    return true;
}

bool InBuffer::atEnd() { return !fill(); }

std::optional<Failure> CoderProblem(const Coder& coder) {
    const MethodInfo m = Classify(coder.id);
    if (m.method == Method::Aes) return Failure{kPassword, "encrypted (7zAES; no password is tried)"};
    if (m.method == Method::Unknown) return Failure{kUnsupportedMethod, "unsupported method " + MethodName(coder.id)};
    const uint32_t wantIn = m.method == Method::Bcj2 ? 4 : 1;
    if (coder.inStreams != wantIn || coder.outStreams != 1)
        return Failure{kBrokenHeader, MethodName(coder.id) + " coder has the wrong number of streams"};
    return std::nullopt;
}

std::unique_ptr<InStream> MakeCoderStream(const Coder& coder, std::vector<std::unique_ptr<InStream>> inputs,
                                          uint64_t outSize, const CoderOptions& options) {
    const MethodInfo m = Classify(coder.id);
    switch (m.method) {
        case Method::Copy: return std::make_unique<CopyStream>(std::move(inputs[0]));
        case Method::Swap2: return std::make_unique<SwapStream>(std::move(inputs[0]), 2);
        case Method::Swap4: return std::make_unique<SwapStream>(std::move(inputs[0]), 4);
        case Method::Lzma: return MakeLzma(coder, std::move(inputs[0]), outSize, options.lzmaEndMark);
        case Method::Lzma2: return MakeLzma2(coder, std::move(inputs[0]), outSize);
        case Method::Filter: return MakeFilter(coder, m.filter, std::move(inputs[0]));
        case Method::Bcj2: return MakeBcj2Stream(std::move(inputs), outSize);
        case Method::Bzip2: return std::make_unique<Bzip2Stream>(std::move(inputs[0]), options.threads);
        case Method::Deflate: return std::make_unique<DeflateStream>(std::move(inputs[0]));
        case Method::Deflate64: return MakeDeflate64Stream(std::move(inputs[0]), outSize);
        case Method::Ppmd: return MakePpmdStream(coder, std::move(inputs[0]), outSize);
        case Method::Zstd: return std::make_unique<ZstdStream>(std::move(inputs[0]));
        case Method::Aes:
        case Method::Unknown: break;
    }
    const std::optional<Failure> f = CoderProblem(coder);
    ThrowFailure(f->code, f->reason);
}

}  // namespace tessel::arc::sevenzip
