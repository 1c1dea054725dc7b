/*
 * Decodes bytes with a prediction-by-partial-matching context model driving a range decoder. Model
 * keeps everything in one malloc'd block addressed by 32-bit offsets, so 0 can mean none. Text
 * grows up from the bottom, contexts are cut downward from hiUnit_ and state arrays upward from
 * loUnit_, all in 12-byte units sorted into 38 size classes with free lists. allocate must run
 * before start, which primes the decoder and builds the order-0 context. Each decodeSymbol call
 * then returns a byte, kBadCode or kEndMark and feeds the update methods, which grow the context
 * tree and restart the model when memory runs out.
 */
#include "archivers/sevenzip/ppmd_h.h"

#include <cstdlib>

namespace tessel::arc::sevenzip::ppmdh {

namespace {

// One unit holds a context record or two 6-byte states, so 256 states fill 128 units.
constexpr uint32_t kUnitSize = 12;
// The step rule in allocate gives sizes 1–4, then 6–12 by 2, 15–24 by 3 and 28–128 by 4 units: 38
// classes.
constexpr unsigned kNumIndexes = 38;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Adaptation step for a binary probability, prob/128 rounded: prob 8000 gives (8000 + 32) >> 7 =
// 62.
unsigned Mean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

}  // namespace

// alignOffset_ (1 to 4) keeps every unit off offset 0, and the extra unit past the end is the
// sentinel glueFreeBlocks needs. indx2Units_[i] becomes class i's unit count and units2Indx_[n -
// 1] the smallest class holding n units.
bool Model::allocate(uint32_t bytes) {
    alignOffset_ = 4 - (bytes & 3);
    const uint64_t total = uint64_t{alignOffset_} + bytes + kUnitSize;
    block_.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total))));
    if (!block_) return false;
    heap_ = block_.get();
    size_ = bytes;
    unsigned k = 0;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        do {
            units2Indx_[k++] = static_cast<uint8_t>(i);
        } while (--step);
        indx2Units_[i] = static_cast<uint8_t>(k);
    }
    // Groups a suffix's state count for the binary column: 1 gives 0, 2 gives 2, 3–11 give 4, 12
    // or more give 6; doubled so prevSuccess_ fills the low bit.
    ns2BSIndx_[0] = 0 << 1;
    ns2BSIndx_[1] = 1 << 1;
    std::memset(ns2BSIndx_ + 2, 2 << 1, 9);
    std::memset(ns2BSIndx_ + 11, 3 << 1, 256 - 11);
    // After 0, 1, 2 come runs of growing length (3 once, 4 twice, 5 three times…), topping out at
    // 24 to match see_'s 25 rows.
    unsigned i = 0;
    for (; i < 3; ++i) ns2Indx_[i] = static_cast<uint8_t>(i);
    for (unsigned m = i, step = 1; i < 256; ++i) {
        ns2Indx_[i] = static_cast<uint8_t>(m);
        if (--step == 0) step = (++m) - 2;
    }
    std::memset(hb2Flag_, 0, 0x40);
    std::memset(hb2Flag_ + 0x40, 8, 0x100 - 0x40);
    return true;
}

// The free-list link lives in the block's first 4 bytes; removeNode expects a non-empty list.
void Model::insertNode(uint32_t node, unsigned indx) {
    st32(node, freeList_[indx]);
    freeList_[indx] = node;
}

uint32_t Model::removeNode(unsigned indx) {
    const uint32_t node = freeList_[indx];
    freeList_[indx] = ld32(node);
    return node;
}

// Keeps the first i2u(newIndx) units and frees the rest; a remainder between class sizes becomes
// the largest class below it plus a tail of at most 3 units, e.g. 9 freed units become 8 and 1.
void Model::splitBlock(uint32_t ptr, unsigned oldIndx, unsigned newIndx) {
    const unsigned nu = i2u(oldIndx) - i2u(newIndx);
    ptr += i2u(newIndx) * kUnitSize;
    unsigned i = u2i(nu);
    if (i2u(i) != nu) {
        const unsigned k = i2u(--i);
        insertNode(ptr + k * kUnitSize, nu - k - 1);
    }
    insertNode(ptr, i);
}

// Free blocks: stamp (2), units (2), next (4), previous (4).
void Model::glueFreeBlocks() {
    // Moves every free block onto one circular list through the sentinel, stamped 0 with its unit
    // count, lets each block absorb free blocks that follow it in memory, then returns the merged
    // runs to the free lists.
    const uint32_t head = alignOffset_ + size_;
    uint32_t n = head;
    // allocUnitsRare counts this down on failed searches and glues again only at 0; restartModel
    // sets 0 so the first rare allocation glues at once.
    glueCount_ = 255;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        const unsigned nu = i2u(i);
        uint32_t next = freeList_[i];
        freeList_[i] = 0;
        while (next != 0) {
            const uint32_t node = next;
            st32(node + 4, n);  // node->Next
            st32(n + 8, next);  // n->Prev
            n = next;
            next = ld32(node);
            st16(node, 0);
            st16(node + 2, nu);
        }
    }
    // Stamping the sentinel and the gap at loUnit_ with 1 stops merging from running into them.
    st16(head, 1);
    st32(head + 4, n);
    st32(n + 8, head);
    if (loUnit_ != hiUnit_) st16(loUnit_, 1);
    while (n != head) {
        const uint32_t node = n;
        uint32_t nu = ld16(node + 2);
        for (;;) {
            const uint32_t node2 = node + nu * kUnitSize;
            nu += ld16(node2 + 2);
            // Merging stops at a block not stamped 0 or when the count would overflow the 16-bit
            // field.
            if (ld16(node2) != 0 || nu >= 0x10000) break;
            const uint32_t prev2 = ld32(node2 + 8);
            const uint32_t next2 = ld32(node2 + 4);
            st32(prev2 + 4, next2);
            st32(next2 + 8, prev2);
            st16(node + 2, nu);
        }
        n = ld32(node + 4);
    }
    for (n = ld32(head + 4); n != head;) {
        uint32_t node = n;
        const uint32_t next = ld32(node + 4);
        unsigned nu = ld16(node + 2);
        for (; nu > 128; nu -= 128, node += 128 * kUnitSize) insertNode(node, kNumIndexes - 1);
        unsigned i = u2i(nu);
        if (i2u(i) != nu) {
            const unsigned k = i2u(--i);
            insertNode(node + k * kUnitSize, nu - k - 1);
        }
        insertNode(node, i);
        n = next;
    }
}

// Takes a larger free block and splits it; failing that, lowers unitsStart_ into the space above
// the text while strictly more than the needed bytes remain. 0 means memory is exhausted and
// callers restart the model.
uint32_t Model::allocUnitsRare(unsigned indx) {
    if (glueCount_ == 0) {
        glueFreeBlocks();
        if (freeList_[indx] != 0) return removeNode(indx);
    }
    unsigned i = indx;
    do {
        if (++i == kNumIndexes) {
            const uint32_t numBytes = i2u(indx) * kUnitSize;
            --glueCount_;
            if (unitsStart_ - text_ > numBytes) {
                unitsStart_ -= numBytes;
                return unitsStart_;
            }
            return 0;
        }
    } while (freeList_[i] == 0);
    const uint32_t r = removeNode(i);
    splitBlock(r, i, indx);
    return r;
}

uint32_t Model::allocUnits(unsigned indx) {
    if (freeList_[indx] != 0) return removeNode(indx);
    const uint32_t numBytes = i2u(indx) * kUnitSize;
    if (numBytes <= hiUnit_ - loUnit_) {
        const uint32_t r = loUnit_;
        loUnit_ += numBytes;
        return r;
    }
    return allocUnitsRare(indx);
}

// Returns where the block now lives: the same offset when the class is unchanged or the tail is
// split off in place, else a free block of the smaller class holding a copy.
uint32_t Model::shrinkUnits(uint32_t oldPtr, unsigned oldNu, unsigned newNu) {
    const unsigned i0 = u2i(oldNu);
    const unsigned i1 = u2i(newNu);
    if (i0 == i1) return oldPtr;
    if (freeList_[i1] != 0) {
        const uint32_t ptr = removeNode(i1);
        std::memmove(heap_ + ptr, heap_ + oldPtr, newNu * kUnitSize);
        insertNode(oldPtr, i0);
        return ptr;
    }
    splitBlock(oldPtr, i0, i1);
    return oldPtr;
}

// The unit area is the top 7/8 in whole units: for size_ 1,000,000, 1000000/8/12 = 10416, times 84
// = 874944 bytes, leaving 125056 for text.
void Model::restartModel() {
    std::memset(freeList_, 0, sizeof freeList_);
    text_ = alignOffset_;
    hiUnit_ = text_ + size_;
    loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glueCount_ = 0;
    orderFall_ = maxOrder_;
    // Negative, e.g. -7 for maxOrder_ 6, so decodeSymbol's sign-bit column term applies until hits
    // raise it to 0.
    runLength_ = initRL_ = -static_cast<int32_t>(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    prevSuccess_ = 0;
    hiUnit_ -= kUnitSize;
    minContext_ = maxContext_ = hiUnit_;
    setSuffix(minContext_, 0);
    setNumStats(minContext_, 256);
    setSummFreq(minContext_, 256 + 1);
    foundState_ = loUnit_;
    setStats(minContext_, loUnit_);
    for (unsigned i = 0; i < 256; ++i) store(loUnit_ + i * 6, {static_cast<uint8_t>(i), 1, 0});
    loUnit_ += (256 / 2) * kUnitSize;
    for (unsigned i = 0; i < 128; ++i) {
        for (unsigned k = 0; k < 8; ++k) {
            // Column k takes table entry k mod 8, its share shrinking as the row (a frequency
            // minus 1) grows.
            const auto val = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
            for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = val;
        }
    }
    for (unsigned i = 0; i < 25; ++i) {
        for (unsigned k = 0; k < 16; ++k) {
            See& s = see_[i][k];
            // Row i's first estimate from makeEscFreq is ((5i + 10) << 3) >> 3 = 5i + 10.
            s.shift = kPeriodBits - 4;
            s.summ = static_cast<uint16_t>((5 * i + 10) << s.shift);
            s.count = 4;
        }
    }
}

// A leading byte other than 0, or a code of all ones, returns false before the model is built.
bool Model::start(ByteSource* in, unsigned maxOrder) {
    in_ = in;
    code_ = 0;
    range_ = 0xFFFFFFFFu;
    if (in_->next() != 0) return false;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | in_->next();
    if (code_ == 0xFFFFFFFFu) return false;
    maxOrder_ = maxOrder;
    restartModel();
    dummySee_.shift = kPeriodBits;
    dummySee_.summ = 0;
    dummySee_.count = 64;
    return true;
}

// Walks suffixes collecting the found symbol's states whose successor is still this text position,
// stops at the first one leading to a real context, then gives each collected state a new
// single-state context predicting the byte at upBranch. Returns 0 when no unit can be had.
uint32_t Model::createSuccessors(bool skip) {
    uint32_t c = minContext_;
    const uint32_t upBranch = succ(foundState_);
    uint32_t ps[kMaxOrder];
    unsigned numPs = 0;
    if (!skip) ps[numPs++] = foundState_;
    const uint8_t fsym = sym(foundState_);
    while (suffix(c) != 0) {
        c = suffix(c);
        uint32_t s;
        if (numStats(c) != 1) {
            for (s = stats(c); sym(s) != fsym; s += 6) {}
        } else {
            s = oneState(c);
        }
        const uint32_t successor = succ(s);
        if (successor != upBranch) {
            c = successor;
            if (numPs == 0) return c;
            break;
        }
        ps[numPs++] = s;
    }
    State up{heap_[upBranch], 0, upBranch + 1};
    if (numStats(c) == 1) {
        up.freq = freq(oneState(c));
    } else {
        uint32_t s = stats(c);
        for (; sym(s) != up.symbol; s += 6) {}
        const uint32_t cf = freq(s) - 1u;
        const uint32_t s0 = summFreq(c) - numStats(c) - cf;
        // With cf = 10 and s0 = 4, 2cf exceeds s0, so the frequency is 1 + (20 + 12 - 1) / 8 = 4;
        // otherwise it is 1 or 2.
        up.freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }
    do {
        uint32_t c1;
        if (hiUnit_ != loUnit_) {
            hiUnit_ -= kUnitSize;
            c1 = hiUnit_;
        } else if (freeList_[0] != 0) {
            c1 = removeNode(0);
        } else {
            c1 = allocUnitsRare(0);
            if (c1 == 0) return 0;
        }
        setNumStats(c1, 1);
        store(oneState(c1), up);
        setSuffix(c1, c);
        setSucc(ps[--numPs], c1);
        c = c1;
    } while (numPs != 0);
    return c;
}

// Credits the symbol in the suffix, then either builds successors at full order or appends the
// symbol to the text and adds a state for it to each context from maxContext_ down to, not
// including, minContext_. Failed allocation or full text restarts the model.
void Model::updateModel() {
    uint32_t fSuccessor = succ(foundState_);
    const uint8_t fsym = sym(foundState_);
    if (freq(foundState_) < kMaxFreq / 4 && suffix(minContext_) != 0) {
        const uint32_t c = suffix(minContext_);
        if (numStats(c) == 1) {
            const uint32_t s = oneState(c);
            if (freq(s) < 32) ++freq(s);
        } else {
            uint32_t s = stats(c);
            if (sym(s) != fsym) {
                do {
                    s += 6;
                } while (sym(s) != fsym);
                if (freq(s) >= freq(s - 6)) {
                    swapStates(s, s - 6);
                    s -= 6;
                }
            }
            if (freq(s) < kMaxFreq - 9) {
                freq(s) = static_cast<uint8_t>(freq(s) + 2);
                setSummFreq(c, summFreq(c) + 2);
            }
        }
    }
    if (orderFall_ == 0) {
        minContext_ = maxContext_ = createSuccessors(true);
        if (minContext_ == 0) {
            restartModel();
            return;
        }
        setSucc(foundState_, minContext_);
        return;
    }
    heap_[text_++] = fsym;
    uint32_t successor = text_;
    if (text_ >= unitsStart_) {
        restartModel();
        return;
    }
    if (fSuccessor != 0) {
        // Text lies below all units, so a successor at or below the text pointer is still a text
        // position.
        if (fSuccessor <= successor) {
            const uint32_t cs = createSuccessors(false);
            if (cs == 0) {
                restartModel();
                return;
            }
            fSuccessor = cs;
        }
        if (--orderFall_ == 0) {
            successor = fSuccessor;
            text_ -= (maxContext_ != minContext_) ? 1 : 0;
        }
    } else {
        setSucc(foundState_, successor);
        fSuccessor = minContext_;
    }
    const unsigned ns = numStats(minContext_);
    const uint32_t s0 = summFreq(minContext_) - ns - (freq(foundState_) - 1u);
    const unsigned fFreq = freq(foundState_);
    for (uint32_t c = maxContext_; c != minContext_; c = suffix(c)) {
        const unsigned ns1 = numStats(c);
        if (ns1 != 1) {
            // An even count fills ns1/2 units exactly, so one more state moves the array only if
            // the class changes: 8 states move from class 3 to 4, 10 states already sit in the
            // 6-unit class.
            if ((ns1 & 1) == 0) {
                const unsigned oldNu = ns1 >> 1;
                const unsigned i = u2i(oldNu);
                if (i != u2i(oldNu + 1)) {
                    const uint32_t ptr = allocUnits(i + 1);
                    if (ptr == 0) {
                        restartModel();
                        return;
                    }
                    const uint32_t oldPtr = stats(c);
                    std::memmove(heap_ + ptr, heap_ + oldPtr, oldNu * kUnitSize);
                    insertNode(oldPtr, i);
                    setStats(c, ptr);
                }
            }
            const unsigned sf = summFreq(c);
            setSummFreq(c, sf + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (sf <= 8 * ns1)));
        } else {
            // The old state's frequency doubles below 30, else becomes 120.
            const uint32_t s = allocUnits(0);
            if (s == 0) {
                restartModel();
                return;
            }
            State one = load(oneState(c));
            setStats(c, s);
            if (one.freq < kMaxFreq / 4 - 1) {
                one.freq = static_cast<uint8_t>(one.freq << 1);
            } else {
                one.freq = kMaxFreq - 4;
            }
            store(s, one);
            setSummFreq(c, one.freq + initEsc_ + (ns > 3));
        }
        // With fFreq 4, total 20 and s0 30: cf = 208, sf = 50, under 300, so the frequency is 3
        // and the total grows by 3.
        uint32_t cf = 2 * fFreq * (summFreq(c) + 6);
        const uint32_t sf = s0 + summFreq(c);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            setSummFreq(c, summFreq(c) + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            setSummFreq(c, summFreq(c) + cf);
        }
        const uint32_t s = stats(c) + ns1 * 6;
        store(s, {fsym, static_cast<uint8_t>(cf), successor});
        setNumStats(c, ns1 + 1);
    }
    maxContext_ = minContext_ = fSuccessor;
}

// Moves the found state to the front with +4, halves every frequency keeping falling order, drops
// zero states and shrinks the array, turning single-state when one remains.
void Model::rescale() {
    const uint32_t st = stats(minContext_);
    uint32_t s = foundState_;
    {
        const State tmp = load(s);
        for (; s != st; s -= 6) std::memmove(heap_ + s, heap_ + s - 6, 6);
        store(s, tmp);
    }
    unsigned escFreq = summFreq(minContext_) - freq(s);
    freq(s) = static_cast<uint8_t>(freq(s) + 4);
    const unsigned adder = orderFall_ != 0 ? 1 : 0;
    freq(s) = static_cast<uint8_t>((freq(s) + adder) >> 1);
    unsigned sumFreq = freq(s);
    unsigned i = numStats(minContext_) - 1;
    do {
        s += 6;
        escFreq -= freq(s);
        freq(s) = static_cast<uint8_t>((freq(s) + adder) >> 1);
        sumFreq += freq(s);
        if (freq(s) > freq(s - 6)) {
            uint32_t s1 = s;
            const State tmp = load(s1);
            do {
                std::memmove(heap_ + s1, heap_ + s1 - 6, 6);
                s1 -= 6;
            } while (s1 != st && tmp.freq > freq(s1 - 6));
            store(s1, tmp);
        }
    } while (--i);
    if (freq(s) == 0) {
        const unsigned numStatsOld = numStats(minContext_);
        do {
            ++i;
            s -= 6;
        } while (freq(s) == 0);
        escFreq += i;
        setNumStats(minContext_, numStatsOld - i);
        if (numStats(minContext_) == 1) {
            State tmp = load(st);
            do {
                // Halves the frequency, rounding down, per halving of the escape share until that
                // is 1 or less.
                tmp.freq = static_cast<uint8_t>(tmp.freq - (tmp.freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            insertNode(st, u2i((numStatsOld + 1) >> 1));
            foundState_ = oneState(minContext_);
            store(foundState_, tmp);
            return;
        }
        const unsigned n0 = (numStatsOld + 1) >> 1;
        const unsigned n1 = (numStats(minContext_) + 1) >> 1;
        if (n0 != n1) setStats(minContext_, shrinkUnits(st, n0, n1));
    }
    setSummFreq(minContext_, sumFreq + escFreq - (escFreq >> 1));
    foundState_ = stats(minContext_);
}

// The column adds 1 when fewer symbols are unmasked than the suffix holds beyond this context's
// count, 2 for a small total, 4 when masked outnumber unmasked, and hiBitsFlag_'s 8; the estimate
// is at least 1 and taken off the cell's sum.
Model::See* Model::makeEscFreq(unsigned numMasked, uint32_t* escFreq) {
    const unsigned ns = numStats(minContext_);
    if (ns == 256) {
        *escFreq = 1;
        return &dummySee_;
    }
    const unsigned nonMasked = ns - numMasked;
    See* see = see_[ns2Indx_[nonMasked - 1]] + (nonMasked < numStats(suffix(minContext_)) - ns) +
               2 * (summFreq(minContext_) < 11 * ns) + 4 * (numMasked > nonMasked) + hiBitsFlag_;
    const unsigned r = see->summ >> see->shift;
    see->summ = static_cast<uint16_t>(see->summ - r);
    *escFreq = r + (r == 0);
    return see;
}

// A built successor at full order is entered directly; otherwise updateModel runs.
void Model::nextContext() {
    const uint32_t c = succ(foundState_);
    if (orderFall_ == 0 && c > text_) {
        minContext_ = maxContext_ = c;
    } else {
        updateModel();
    }
}

void Model::update1() {
    uint32_t s = foundState_;
    freq(s) = static_cast<uint8_t>(freq(s) + 4);
    setSummFreq(minContext_, summFreq(minContext_) + 4);
    if (freq(s) > freq(s - 6)) {
        swapStates(s, s - 6);
        foundState_ = s -= 6;
        if (freq(s) > kMaxFreq) rescale();
    }
    nextContext();
}

void Model::update1First() {
    prevSuccess_ = (2u * freq(foundState_) > summFreq(minContext_)) ? 1 : 0;
    runLength_ += static_cast<int32_t>(prevSuccess_);
    setSummFreq(minContext_, summFreq(minContext_) + 4);
    freq(foundState_) = static_cast<uint8_t>(freq(foundState_) + 4);
    if (freq(foundState_) > kMaxFreq) rescale();
    nextContext();
}

void Model::updateBin() {
    freq(foundState_) = static_cast<uint8_t>(freq(foundState_) + (freq(foundState_) < 128 ? 1 : 0));
    prevSuccess_ = 1;
    ++runLength_;
    nextContext();
}

void Model::update2() {
    freq(foundState_) = static_cast<uint8_t>(freq(foundState_) + 4);
    setSummFreq(minContext_, summFreq(minContext_) + 4);
    if (freq(foundState_) > kMaxFreq) rescale();
    runLength_ = initRL_;
    updateModel();
}

// Multi-state contexts decode among states or escape; single-state ones decode one binary
// probability; escapes then try suffixes with seen symbols masked.
int Model::decodeSymbol() {
    // Symbols already ruled out while escaping.
    bool masked[256];
    if (numStats(minContext_) != 1) {
        uint32_t s = stats(minContext_);
        const uint32_t total = summFreq(minContext_);
        if (total == 0 || range_ < total) return kBadCode;
        const uint32_t count = threshold(total);
        uint32_t hiCnt = freq(s);
        if (count < hiCnt) {
            decode(0, freq(s));
            foundState_ = s;
            const uint8_t symbol = sym(s);
            update1First();
            return symbol;
        }
        prevSuccess_ = 0;
        unsigned i = numStats(minContext_) - 1;
        do {
            s += 6;
            if ((hiCnt += freq(s)) > count) {
                decode(hiCnt - freq(s), freq(s));
                foundState_ = s;
                const uint8_t symbol = sym(s);
                update1();
                return symbol;
            }
        } while (--i);
        if (count >= total) return kBadCode;
        // foundState_ still names the previous symbol's state here.
        hiBitsFlag_ = hb2Flag_[sym(foundState_)];
        decode(hiCnt, total - hiCnt);
        std::memset(masked, 0, sizeof masked);
        masked[sym(s)] = true;
        i = numStats(minContext_) - 1;
        do {
            s -= 6;
            masked[sym(s)] = true;
        } while (--i);
    } else {
        const uint32_t one = oneState(minContext_);
        hiBitsFlag_ = hb2Flag_[sym(foundState_)];
        // Column: prevSuccess_ (0/1) + suffix group (0–6) + flags 8 and 16 + 32 while runLength_
        // is negative, at most 63.
        uint16_t& prob = binSumm_[freq(one) - 1][prevSuccess_ + ns2BSIndx_[numStats(suffix(minContext_)) - 1] +
                                                 hiBitsFlag_ + 2 * hb2Flag_[sym(one)] + ((runLength_ >> 26) & 0x20)];
        if (decodeBit(prob) == 0) {
            prob = static_cast<uint16_t>(prob + (1u << kIntBits) - Mean(prob));
            foundState_ = one;
            const uint8_t symbol = sym(one);
            updateBin();
            return symbol;
        }
        prob = static_cast<uint16_t>(prob - Mean(prob));
        initEsc_ = kExpEscape[prob >> 10];
        std::memset(masked, 0, sizeof masked);
        masked[sym(one)] = true;
        prevSuccess_ = 0;
    }
    for (;;) {
        uint32_t ps[256];
        const unsigned numMasked = numStats(minContext_);
        do {
            ++orderFall_;
            if (suffix(minContext_) == 0) return kEndMark;
            minContext_ = suffix(minContext_);
        } while (numStats(minContext_) == numMasked);
        uint32_t hiCnt = 0;
        uint32_t s = stats(minContext_);
        const unsigned num = numStats(minContext_) - numMasked;
        for (unsigned i = 0; i != num; s += 6) {
            if (!masked[sym(s)]) {
                hiCnt += freq(s);
                ps[i++] = s;
            }
        }
        uint32_t freqSum = 0;
        See* see = makeEscFreq(numMasked, &freqSum);
        freqSum += hiCnt;
        if (freqSum == 0 || range_ < freqSum) return kBadCode;
        const uint32_t count = threshold(freqSum);
        if (count < hiCnt) {
            unsigned k = 0;
            hiCnt = 0;
            while ((hiCnt += freq(ps[k])) <= count) ++k;
            s = ps[k];
            decode(hiCnt - freq(s), freq(s));
            // At count 0 and shift under 7, the sum doubles, shift rises and the count restarts at
            // 3 << old shift.
            if (see->shift < kPeriodBits && --see->count == 0) {
                see->summ = static_cast<uint16_t>(see->summ << 1);
                see->count = static_cast<uint8_t>(3 << see->shift++);
            }
            foundState_ = s;
            const uint8_t symbol = sym(s);
            update2();
            return symbol;
        }
        if (count >= freqSum) return kBadCode;
        decode(hiCnt, freqSum - hiCnt);
        see->summ = static_cast<uint16_t>(see->summ + freqSum);
        for (unsigned k = 0; k < num; ++k) masked[sym(ps[k])] = true;
    }
}

}  // namespace tessel::arc::sevenzip::ppmdh
