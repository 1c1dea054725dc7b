// BCJ2: x86 branch targets split out of the code. The main stream holds the
// code with the targets of some E8 (call), E9 (jump) and Jcc (0F 8x)
// instructions taken out; a range-coded bit per such instruction says whether
// its absolute target (big-endian) follows in the call or the jump stream.
#include <array>
#include <utility>

#include "archivers/sevenzip/coder_streams.h"

namespace tessel::arc::sevenzip {

namespace {

constexpr uint32_t kTopValue = 1u << 24;
constexpr unsigned kProbBits = 11;
constexpr unsigned kMoveBits = 5;

[[noreturn]] void Broken(const char* what) { ThrowFailure(kMemberChecksum, std::string("BCJ2 ") + what); }

class Bcj2Stream final : public InStream {
public:
    Bcj2Stream(std::vector<std::unique_ptr<InStream>> in, uint64_t outSize)
        : main_(std::move(in[0])), call_(std::move(in[1]), 1 << 14), jump_(std::move(in[2]), 1 << 14),
          rc_(std::move(in[3]), 1 << 14), outSize_(outSize) {
        probs_.fill(1u << (kProbBits - 1));
        for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | rcByte();
        if (code_ == 0xFFFFFFFFu) Broken("range coder starts wrongly");
    }

    size_t read(uint8_t* b, size_t n) override {
        size_t done = 0;
        while (done < n && out_ < outSize_) {
            if (pendingLen_ > 0) {
                b[done++] = pending_[4 - pendingLen_--];
                ++out_;
                continue;
            }
            if (jumpPending_) {
                jumpPending_ = false;
                const uint8_t op = lastOp_;
                uint16_t* prob = op == 0xE8 ? &probs_[prev_] : op == 0xE9 ? &probs_[256] : &probs_[257];
                if (bit(*prob)) {
                    InBuffer& src = op == 0xE8 ? call_ : jump_;
                    uint32_t target = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (src.cur == src.end && !src.fill())
                            Broken(op == 0xE8 ? "call stream ends early" : "jump stream ends early");
                        target = (target << 8) | *src.cur++;
                    }
                    const uint32_t rel = target - static_cast<uint32_t>(out_ + 4);
                    for (int i = 0; i < 4; ++i) pending_[i] = static_cast<uint8_t>(rel >> (8 * i));
                    pendingLen_ = 4;
                    prev_ = static_cast<uint8_t>(rel >> 24);
                } else {
                    prev_ = op;
                }
                continue;
            }
            if (main_.cur == main_.end && !main_.fill()) Broken("main stream ends early");
            // Copy plain bytes up to the next branch opcode.
            while (done < n && out_ < outSize_ && main_.cur != main_.end) {
                const uint8_t c = *main_.cur++;
                b[done++] = c;
                ++out_;
                if ((c & 0xFE) == 0xE8 || (prev_ == 0x0F && (c & 0xF0) == 0x80)) {
                    lastOp_ = c;
                    // A branch opcode as the very last byte carries no bit.
                    jumpPending_ = out_ < outSize_;
                    break;
                }
                prev_ = c;
            }
        }
        if (done == 0 && out_ >= outSize_ && !checkedEnd_) {
            checkedEnd_ = true;
            if (!main_.atEnd()) Broken("main stream goes on past the output's size");
            if (!call_.atEnd()) Broken("call stream goes on past its use");
            if (!jump_.atEnd()) Broken("jump stream goes on past its use");
        }
        return done;
    }

private:
    uint8_t rcByte() {
        if (rc_.cur == rc_.end && !rc_.fill()) Broken("range coder stream ends early");
        return *rc_.cur++;
    }
    bool bit(uint16_t& prob) {
        const uint32_t bound = (range_ >> kProbBits) * prob;
        bool one;
        if (code_ < bound) {
            range_ = bound;
            prob = static_cast<uint16_t>(prob + (((1u << kProbBits) - prob) >> kMoveBits));
            one = false;
        } else {
            range_ -= bound;
            code_ -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> kMoveBits));
            one = true;
        }
        if (range_ < kTopValue) {
            range_ <<= 8;
            code_ = (code_ << 8) | rcByte();
        }
        return one;
    }

    InBuffer main_;
    InBuffer call_;
    InBuffer jump_;
    InBuffer rc_;
    uint64_t outSize_;
    uint64_t out_ = 0;
    std::array<uint16_t, 258> probs_{};
    uint32_t range_ = 0xFFFFFFFFu;
    uint32_t code_ = 0;
    uint8_t prev_ = 0;
    uint8_t lastOp_ = 0;
    bool jumpPending_ = false;
    uint8_t pending_[4] = {};
    int pendingLen_ = 0;
    bool checkedEnd_ = false;
};

}  // namespace

std::unique_ptr<InStream> MakeBcj2Stream(std::vector<std::unique_ptr<InStream>> inputs, uint64_t outSize) {
    return std::make_unique<Bcj2Stream>(std::move(inputs), outSize);
}

}  // namespace tessel::arc::sevenzip
