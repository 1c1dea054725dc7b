// PPMd variant H as 7z method 030401 uses it: the model (order 2..64, its
// memory given by the coder's properties) and 7z's range decoder. The
// decoder rebuilds the encoder's model bit for bit, its allocator included:
// when the model's memory runs out decides when the model restarts.
//
// All model memory is one block; contexts (12 bytes: symbol count, total
// frequency, states, suffix), states (6 bytes: symbol, frequency, successor)
// and free blocks are addressed by 32-bit offsets into it (0 is "none").
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace tessel::arc::sevenzip::ppmdh {

inline constexpr unsigned kMinOrder = 2;
inline constexpr unsigned kMaxOrder = 64;
inline constexpr uint32_t kMinMemory = 1u << 11;
inline constexpr uint32_t kMaxMemory = 0xFFFFFFFFu - 12 * 3;
inline constexpr int kEndMark = -1;
inline constexpr int kBadCode = -2;

// Where the range decoder takes its bytes; past their end it gives zeros and
// says so (overrun()).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint8_t next() = 0;
};

class Model {
public:
    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    bool allocate(uint32_t bytes);
    // Reads the range coder's first five bytes; false when they cannot start a stream.
    bool start(ByteSource* in, unsigned maxOrder);
    int decodeSymbol();  // 0..255, kEndMark or kBadCode
    uint32_t code() const { return code_; }

private:
    struct See {
        uint16_t summ;
        uint8_t shift;
        uint8_t count;
    };
    struct State {
        uint8_t symbol;
        uint8_t freq;
        uint32_t successor;
    };

    uint16_t ld16(uint32_t o) const {
        uint16_t v;
        std::memcpy(&v, heap_ + o, 2);
        return v;
    }
    uint32_t ld32(uint32_t o) const {
        uint32_t v;
        std::memcpy(&v, heap_ + o, 4);
        return v;
    }
    void st16(uint32_t o, unsigned v) {
        const auto x = static_cast<uint16_t>(v);
        std::memcpy(heap_ + o, &x, 2);
    }
    void st32(uint32_t o, uint32_t v) { std::memcpy(heap_ + o, &v, 4); }

    // Context fields.
    unsigned numStats(uint32_t c) const { return ld16(c); }
    void setNumStats(uint32_t c, unsigned v) { st16(c, v); }
    unsigned summFreq(uint32_t c) const { return ld16(c + 2); }
    void setSummFreq(uint32_t c, unsigned v) { st16(c + 2, v); }
    uint32_t stats(uint32_t c) const { return ld32(c + 4); }
    void setStats(uint32_t c, uint32_t v) { st32(c + 4, v); }
    uint32_t suffix(uint32_t c) const { return ld32(c + 8); }
    void setSuffix(uint32_t c, uint32_t v) { st32(c + 8, v); }
    static uint32_t oneState(uint32_t c) { return c + 2; }
    // State fields.
    uint8_t& sym(uint32_t s) { return heap_[s]; }
    uint8_t& freq(uint32_t s) { return heap_[s + 1]; }
    uint32_t succ(uint32_t s) const { return ld16(s + 2) | (uint32_t{ld16(s + 4)} << 16); }
    void setSucc(uint32_t s, uint32_t v) {
        st16(s + 2, v & 0xFFFF);
        st16(s + 4, v >> 16);
    }
    State load(uint32_t s) const { return {heap_[s], heap_[s + 1], succ(s)}; }
    void store(uint32_t s, const State& v) {
        heap_[s] = v.symbol;
        heap_[s + 1] = v.freq;
        setSucc(s, v.successor);
    }
    void swapStates(uint32_t a, uint32_t b) {
        uint8_t t[6];
        std::memcpy(t, heap_ + a, 6);
        std::memmove(heap_ + a, heap_ + b, 6);
        std::memcpy(heap_ + b, t, 6);
    }

    // The allocator.
    unsigned u2i(unsigned nu) const { return units2Indx_[nu - 1]; }
    unsigned i2u(unsigned i) const { return indx2Units_[i]; }
    void insertNode(uint32_t node, unsigned indx);
    uint32_t removeNode(unsigned indx);
    void splitBlock(uint32_t ptr, unsigned oldIndx, unsigned newIndx);
    void glueFreeBlocks();
    uint32_t allocUnitsRare(unsigned indx);
    uint32_t allocUnits(unsigned indx);
    uint32_t shrinkUnits(uint32_t oldPtr, unsigned oldNu, unsigned newNu);

    void restartModel();
    uint32_t createSuccessors(bool skip);
    void updateModel();
    void rescale();
    void nextContext();
    void update1();
    void update1First();
    void updateBin();
    void update2();
    See* makeEscFreq(unsigned numMasked, uint32_t* escFreq);

    // 7z's range decoder.
    uint32_t threshold(uint32_t total) {
        range_ /= total;
        return code_ / range_;
    }
    void decode(uint32_t start, uint32_t size) {
        code_ -= start * range_;
        range_ *= size;
        normalize();
    }
    unsigned decodeBit(uint32_t size0) {
        const uint32_t bound = (range_ >> 14) * size0;
        unsigned bit;
        if (code_ < bound) {
            bit = 0;
            range_ = bound;
        } else {
            bit = 1;
            code_ -= bound;
            range_ -= bound;
        }
        normalize();
        return bit;
    }
    void normalize() {
        while (range_ < (1u << 24)) {
            code_ = (code_ << 8) | in_->next();
            range_ <<= 8;
        }
    }

    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeBlock> block_;
    uint8_t* heap_ = nullptr;
    uint32_t size_ = 0;
    uint32_t alignOffset_ = 0;

    uint32_t loUnit_ = 0, hiUnit_ = 0, unitsStart_ = 0, text_ = 0;
    uint32_t glueCount_ = 0;
    uint32_t freeList_[38] = {};
    uint8_t indx2Units_[38] = {};
    uint8_t units2Indx_[128] = {};
    uint8_t ns2Indx_[256] = {};
    uint8_t ns2BSIndx_[256] = {};
    uint8_t hb2Flag_[256] = {};

    uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
    unsigned orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0, maxOrder_ = 0, hiBitsFlag_ = 0;
    int32_t runLength_ = 0, initRL_ = 0;
    See see_[25][16] = {};
    See dummySee_ = {};
    uint16_t binSumm_[128][64] = {};

    ByteSource* in_ = nullptr;
    uint32_t range_ = 0, code_ = 0;
};

}  // namespace tessel::arc::sevenzip::ppmdh
