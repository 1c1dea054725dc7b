// The PPMd variant I (revision 1) model and its range decoder, as ZIP method 98
// uses them. The decoder must rebuild the encoder's model bit for bit, memory
// allocator included: when the model's memory runs out decides when it is
// restarted or cut back, so the allocator below keeps the format's exact rules.
//
// All model memory is one block owned by the model; contexts, symbol states and
// free blocks are addressed by 32-bit offsets into it (0 is "none") and read
// through memcpy, so the layout is the format's and no pointer leaves the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessel::arc::zip::ppmd {

// Where the range decoder takes its bytes from. Past the end of the data it gives
// zeros and counts them: a stream that needs them was cut short.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    uint8_t next() {
        if (cur_ != end_) return *cur_++;
        return refill();
    }

protected:
    virtual uint8_t refill() = 0;  // fills [cur_, end_) again and returns its first byte
    const uint8_t* cur_ = nullptr;
    const uint8_t* end_ = nullptr;
};

inline constexpr unsigned kMinOrder = 2;
inline constexpr unsigned kMaxOrder = 16;  // the parameter word holds order - 1 in 4 bits
inline constexpr int kEndMark = -1;        // an escape out of the order-0 context
inline constexpr int kBadCode = -2;        // the code lies outside every symbol's range

class Model {
public:
    Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Reserves the model's memory (on huge pages where asked); false when it cannot be had.
    bool allocate(uint32_t bytes, bool hugePages);
    // Reads the coder's first four bytes and builds the initial model; false when
    // those bytes cannot start a stream.
    bool start(ByteSource* in, unsigned maxOrder, unsigned restoreMethod);
    // The next symbol (0..255), kEndMark or kBadCode.
    int decodeSymbol();
    // After the end mark: the coder's remaining value, 0 where the encoder flushed.
    uint32_t code() const { return code_; }

private:
    struct See {
        uint16_t summ;
        uint8_t shift;
        uint8_t count;
    };
    struct StateVal {
        uint8_t b[6];
    };

    // Raw access to the block. Contexts are 12 bytes: number of symbols - 1,
    // flags, total frequency (2), offset of the symbol states (4), suffix (4); a
    // context with one symbol keeps that symbol's state in bytes 2..7 instead.
    // A state is 6 bytes: symbol, frequency, successor (4, unaligned).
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

    uint8_t& numStats(uint32_t c) { return heap_[c]; }
    uint8_t& flags(uint32_t c) { return heap_[c + 1]; }
    unsigned summFreq(uint32_t c) const { return ld16(c + 2); }
    void setSummFreq(uint32_t c, unsigned v) { st16(c + 2, v); }
    uint32_t stats(uint32_t c) const { return ld32(c + 4); }
    void setStats(uint32_t c, uint32_t v) { st32(c + 4, v); }
    uint32_t suffix(uint32_t c) const { return ld32(c + 8); }
    void setSuffix(uint32_t c, uint32_t v) { st32(c + 8, v); }
    static uint32_t oneState(uint32_t c) { return c + 2; }

    uint8_t& sym(uint32_t s) { return heap_[s]; }
    uint8_t& freq(uint32_t s) { return heap_[s + 1]; }
    uint32_t succ(uint32_t s) const { return ld32(s + 2); }
    void setSucc(uint32_t s, uint32_t v) { st32(s + 2, v); }
    StateVal loadState(uint32_t s) const {
        StateVal v;
        std::memcpy(v.b, heap_ + s, 6);
        return v;
    }
    void storeState(uint32_t s, const StateVal& v) { std::memcpy(heap_ + s, v.b, 6); }
    // Through a local copy: a fixed 6-byte memcpy compiles to two moves, memmove to a call.
    void copyState(uint32_t to, uint32_t from) { storeState(to, loadState(from)); }
    void swapStates(uint32_t a, uint32_t b) {
        const StateVal ta = loadState(a);
        const StateVal tb = loadState(b);
        storeState(a, tb);
        storeState(b, ta);
    }

    // Free blocks: stamp (all ones while free), next free block, size in units.
    uint32_t nodeNu(uint32_t n) const { return ld32(n + 8); }

    // The suballocator (ppmd_alloc.cpp).
    unsigned u2i(unsigned nu) const { return units2Indx_[nu - 1]; }
    unsigned i2u(unsigned indx) const { return indx2Units_[indx]; }
    void insertNode(uint32_t node, unsigned indx);
    uint32_t removeNode(unsigned indx);
    void splitBlock(uint32_t ptr, unsigned oldIndx, unsigned newIndx);
    void glueFreeBlocks();
    uint32_t allocUnitsRare(unsigned indx);
    uint32_t allocUnits(unsigned indx);
    uint32_t allocContext();
    uint32_t shrinkUnits(uint32_t oldPtr, unsigned oldNu, unsigned newNu);
    uint32_t moveUnitsUp(uint32_t oldPtr, unsigned nu);
    void specialFreeUnit(uint32_t ptr);
    void freeUnits(uint32_t ptr, unsigned nu) { insertNode(ptr, u2i(nu)); }
    void expandTextArea();
    uint32_t usedMemory() const;

    // Model maintenance (ppmd_alloc.cpp: what runs when memory is short).
    void restartModel();
    void restoreModel(uint32_t c1);
    uint32_t cutOff(uint32_t ctx, unsigned order);
    void refresh(uint32_t ctx, unsigned oldNu, unsigned scale);

    // Model updates (ppmd_model.cpp).
    void rescale();
    uint32_t createSuccessors(bool skip, uint32_t s1, uint32_t c);
    uint32_t reduceOrder(uint32_t s1, uint32_t c);
    void updateModel();
    void nextContext();
    void update1();
    void update1First();
    void update2();
    See* makeEscFreq(unsigned numMasked, uint32_t* escFreq);
    uint16_t* binSumm();

    // The range decoder.
    bool decodeTotal(uint32_t total, uint32_t* count) {
        if (range_ < total) return false;  // no encoder reaches this; keeps the division sound
        range_ /= total;
        *count = code_ / range_;
        return true;
    }
    // decodeTotal for the binary contexts' total (a power of two, 1 << 14)
    // without the division: `bound` is where the code stops being a count
    // below `prob`.
    bool binaryBound(uint32_t prob, uint32_t* bound) {
        if (range_ < (1u << 14)) return false;  // as in decodeTotal
        range_ >>= 14;
        *bound = range_ * prob;
        return true;
    }
    void decodeRange(uint32_t start, uint32_t size) {
        start *= range_;
        low_ += start;
        code_ -= start;
        range_ *= size;
        normalize();
    }
    void normalize() {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBot) return;
                range_ = (0u - low_) & (kBot - 1);
            }
            code_ = (code_ << 8) | in_->next();
            range_ <<= 8;
            low_ <<= 8;
        }
    }
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBot = 1u << 15;

    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeBlock> block_;
    uint8_t* heap_ = nullptr;
    uint32_t size_ = 0;

    uint32_t loUnit_ = 0, hiUnit_ = 0, unitsStart_ = 0, text_ = 0;
    uint32_t glueCount_ = 0;
    uint32_t freeList_[38] = {};
    uint32_t stamps_[38] = {};
    uint8_t indx2Units_[38] = {};
    uint8_t units2Indx_[128] = {};
    uint8_t ns2Indx_[260] = {};
    uint8_t ns2BSIndx_[256] = {};

    uint32_t minContext_ = 0, maxContext_ = 0, foundState_ = 0;
    unsigned orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0, maxOrder_ = 0, restoreMethod_ = 0;
    int32_t runLength_ = 0, initRL_ = 0;
    See see_[24][32] = {};
    See dummySee_ = {};
    uint16_t binSumm_[25][64] = {};

    // Symbols already ruled out while escaping: mask_[symbol] == maskGen_. A new
    // generation per symbol clears them all without touching the array.
    uint8_t newMaskGeneration() {
        if (++maskGen_ == 0) {
            std::memset(mask_, 0, sizeof(mask_));
            maskGen_ = 1;
        }
        return maskGen_;
    }
    uint8_t mask_[256] = {};
    uint8_t maskGen_ = 0;

    ByteSource* in_ = nullptr;
    uint32_t range_ = 0, code_ = 0, low_ = 0;
};

}  // namespace tessel::arc::zip::ppmd
