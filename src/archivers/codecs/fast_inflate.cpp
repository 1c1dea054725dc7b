#include "archivers/codecs/fast_inflate.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace tessel::arc {

struct Inflater::State {
    inflate_state s;
    uint64_t fed = 0;  // input bytes handed to the decoder since reset
    bool ended = false;
    bool broken = false;
};

// Not zeroed: the decoder's state is some tens of KiB, one per member, and
// isal_inflate_init sets every field it reads before writing it.
Inflater::Inflater() : state_(std::make_unique_for_overwrite<State>()) { reset(); }
Inflater::~Inflater() = default;

void Inflater::reset(std::span<const uint8_t> dictionary, bool crc) {
    isal_inflate_init(&state_->s);
    // Raw deflate; with the gzip flag the decoder keeps the CRC-32 of its
    // output and, without a header, expects none.
    state_->s.crc_flag = crc ? ISAL_GZIP_NO_HDR : ISAL_DEFLATE;
    state_->fed = 0;
    state_->ended = false;
    state_->broken = false;
    if (!dictionary.empty()) {
        const size_t keep = std::min<size_t>(dictionary.size(), IGZIP_HIST_SIZE);
        const uint8_t* tail = dictionary.data() + dictionary.size() - keep;
        // The library takes a non-const pointer but only copies from it.
        isal_inflate_set_dict(&state_->s, const_cast<uint8_t*>(tail), static_cast<uint32_t>(keep));
    }
}

Inflater::Step Inflater::inflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
    Step step;
    if (state_->broken) {
        step.status = InflateStatus::Broken;
        return step;
    }
    if (state_->ended) {
        step.status = InflateStatus::End;
        return step;
    }
    inflate_state& s = state_->s;
    // The library counts in 32 bits; larger pieces are taken in turns.
    constexpr size_t kMaxPiece = std::numeric_limits<uint32_t>::max() / 2;
    const uint8_t* inPtr = in.data();
    size_t inLeft = in.size();
    uint8_t* outPtr = out.data();
    size_t outLeft = out.size();
    for (;;) {
        const uint32_t inPiece = static_cast<uint32_t>(std::min(inLeft, kMaxPiece));
        const uint32_t outPiece = static_cast<uint32_t>(std::min(outLeft, kMaxPiece));
        s.next_in = const_cast<uint8_t*>(inPtr);
        s.avail_in = inPiece;
        s.next_out = outPtr;
        s.avail_out = outPiece;
        const int rc = isal_inflate(&s);
        const size_t used = inPiece - s.avail_in;
        const size_t wrote = outPiece - s.avail_out;
        inPtr += used;
        inLeft -= used;
        outPtr += wrote;
        outLeft -= wrote;
        state_->fed += used;
        step.consumed += used;
        step.produced += wrote;
        if (rc < 0) {
            state_->broken = true;
            step.status = InflateStatus::Broken;
            return step;
        }
        if (s.block_state == ISAL_BLOCK_FINISH) {
            state_->ended = true;
            step.status = InflateStatus::End;
            return step;
        }
        // Stop once a side is used up or the call made no progress.
        if ((used == 0 && wrote == 0) || inLeft == 0 || outLeft == 0) return step;
    }
}

uint32_t Inflater::crc() const { return state_->s.crc; }

uint64_t Inflater::streamInputBytes() const {
    // The decoder reads ahead into its bit buffer; bytes it holds there unread
    // are not part of the stream.
    const uint64_t held = static_cast<uint64_t>(state_->s.read_in_length) / 8;
    return state_->fed >= held ? state_->fed - held : 0;
}

uint64_t Inflater::totalOut() const { return state_->s.total_out; }

InflatedStream InflateAll(Inflater& inflater, const std::function<long(uint8_t*, size_t)>& read,
                          std::span<uint8_t> inBuffer, std::span<uint8_t> outBuffer, uint64_t stopAfter) {
    InflatedStream r;
    inflater.reset({}, true);
    size_t start = 0, end = 0;  // unconsumed input: inBuffer[start, end)
    bool inputEnded = false;
    for (;;) {
        if (start == end && !inputEnded) {
            const long got = read(inBuffer.data(), inBuffer.size());
            if (got < 0) {
                r.readError = true;
                break;
            }
            start = 0;
            end = static_cast<size_t>(got);
            inputEnded = got == 0;
        }
        const Inflater::Step step = inflater.inflate(inBuffer.subspan(start, end - start), outBuffer);
        start += step.consumed;
        r.size += step.produced;
        r.status = step.status;
        if (r.size > stopAfter) {
            r.tooLong = true;
            break;
        }
        if (step.status != InflateStatus::More) break;
        if (inputEnded && step.produced == 0 && step.consumed == 0) break;  // cut short
    }
    r.crc = inflater.crc();
    return r;
}

}  // namespace tessel::arc
