// ZIP method 98: PPMd variant I, revision 1. The member data starts with a 16-bit
// parameter word (model order - 1 in bits 0-3, memory in MiB - 1 in bits 4-11,
// restoration method in bits 12-15), then the range coder's bytes. The encoder ends
// the stream with an escape out of the order-0 context and flushes its coder, so a
// sound member decodes to exactly its size, then the end mark, with the coder's
// value back at 0 and no byte left over.
#include <algorithm>
#include <string>

#include "archivers/codecs/checksums.h"
#include "archivers/zip/methods/decoders.h"
#include "archivers/zip/methods/method_io.h"
#include "archivers/zip/methods/ppmd_model.h"

namespace tessel::arc::zip {

namespace {

using detail::Done;
using detail::Fail;

constexpr size_t kInBuffer = 1 << 16;
constexpr size_t kOutBuffer = 1 << 16;
constexpr uint64_t kHugePagesFrom = uint64_t{4} << 20;  // members this large get a model on huge pages

// The member's bytes for the range decoder; past their end it gives zeros and
// remembers that it had to.
class MemberSource final : public ppmd::ByteSource {
public:
    MemberSource(const ReadFn& read, uint64_t packedSize)
        : read_(read), capacity_(static_cast<size_t>(std::clamp<uint64_t>(packedSize, 1, kInBuffer))),
          buf_(new uint8_t[capacity_]) {}

    bool overrun() const { return overrun_; }
    bool readError() const { return readError_; }
    // Whether any byte is left after what the decoder took.
    bool moreData() {
        if (cur_ != end_) return true;
        if (!fill()) return false;
        return true;
    }

private:
    bool fill() {
        if (atEnd_) return false;
        const long n = read_(buf_.get(), capacity_);
        if (n <= 0) {
            readError_ = n < 0;
            atEnd_ = true;
            return false;
        }
        cur_ = buf_.get();
        end_ = cur_ + n;
        return true;
    }
    uint8_t refill() override {
        if (fill()) return *cur_++;
        overrun_ = true;
        return 0;
    }

    const ReadFn& read_;
    size_t capacity_;
    std::unique_ptr<uint8_t[]> buf_;
    bool atEnd_ = false;
    bool overrun_ = false;
    bool readError_ = false;
};

}  // namespace

MethodResult DecodePpmd(const MethodInput& in) {
    MemberSource src(in.read, in.packedSize);
    const uint8_t lo = src.next();
    const uint8_t hi = src.next();
    if (src.readError()) return Fail(MethodStatus::ReadError, "read error");
    if (src.overrun()) return Fail(MethodStatus::CutShort, "PPMd parameters cut short");
    const unsigned word = lo | (hi << 8);
    const unsigned order = (word & 0x0F) + 1;
    const uint32_t memory = (((word >> 4) & 0xFF) + 1) << 20;
    const unsigned restore = word >> 12;
    if (order < ppmd::kMinOrder) return Fail(MethodStatus::Broken, "PPMd model order 1 is not allowed");
    // 0 restarts the model when its memory is full, 1 cuts it back; 2 ("freeze")
    // is not written into ZIP archives, the rest is undefined.
    if (restore > 1)
        return Fail(MethodStatus::Broken, "PPMd restoration method " + std::to_string(restore) + " is not supported");

    auto model = std::unique_ptr<ppmd::Model>(new (std::nothrow) ppmd::Model);
    if (!model || !model->allocate(memory, in.size >= kHugePagesFrom))
        return Fail(MethodStatus::NoMemory, "no memory for the PPMd model");
    const bool startOk = model->start(&src, order, restore);
    if (src.readError()) return Fail(MethodStatus::ReadError, "read error");
    if (src.overrun()) return Fail(MethodStatus::CutShort, "PPMd data cut short");
    if (!startOk) return Fail(MethodStatus::Broken, "PPMd data does not start a stream");

    const size_t outSize = static_cast<size_t>(std::clamp<uint64_t>(in.size, 1, kOutBuffer));
    std::unique_ptr<uint8_t[]> out(new uint8_t[outSize]);
    uint32_t crc = 0;
    uint64_t done = 0;
    size_t fill = 0;
    auto flush = [&] {
        crc = Crc32(crc, out.get(), fill);
        done += fill;
        fill = 0;
    };
    const uint64_t total = in.size;
    for (uint64_t n = 0; n < total; n++) {
        const int symbol = model->decodeSymbol();
        // Every byte of a sound stream is read by the time its end mark is decoded,
        // so needing one more means the data was cut short.
        if (src.readError() || src.overrun() || symbol < 0) {
            flush();
            if (src.readError()) return Fail(MethodStatus::ReadError, "read error", done, crc);
            if (src.overrun()) return Fail(MethodStatus::CutShort, "PPMd data cut short", done, crc);
            if (symbol == ppmd::kEndMark)
                return Fail(MethodStatus::Broken, "PPMd stream ends before the member's size", done, crc);
            return Fail(MethodStatus::Broken, "invalid PPMd code", done, crc);
        }
        out[fill++] = static_cast<uint8_t>(symbol);
        if (fill == outSize) flush();
    }
    flush();

    const int last = model->decodeSymbol();
    if (src.readError()) return Fail(MethodStatus::ReadError, "read error", done, crc);
    if (src.overrun()) return Fail(MethodStatus::CutShort, "PPMd data cut short", done, crc);
    if (last != ppmd::kEndMark)
        return Fail(MethodStatus::Broken, "PPMd stream goes on past the member's size", done, crc);
    if (model->code() != 0) return Fail(MethodStatus::Broken, "PPMd stream does not end cleanly", done, crc);
    if (src.moreData()) return Fail(MethodStatus::Broken, "data after the end of the PPMd stream", done, crc);
    if (src.readError()) return Fail(MethodStatus::ReadError, "read error", done, crc);
    return Done(done, crc);
}

}  // namespace tessel::arc::zip
