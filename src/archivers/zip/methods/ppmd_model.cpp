// Decoding one symbol with the PPMd variant I model, and the model's update after
// it: frequency counts, new contexts for the symbol just seen, escape estimates.
#include "archivers/zip/methods/ppmd_model.h"

namespace tessel::arc::zip::ppmd {

namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr unsigned GetMean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

void SeeUpdate(auto* see) {
    if (see->shift < kPeriodBits && --see->count == 0) {
        see->summ = static_cast<uint16_t>(see->summ << 1);
        see->count = static_cast<uint8_t>(3u << see->shift++);
    }
}

}  // namespace

// A count grew past the limit: halve all counts of the context, keep the states
// sorted by count and drop the ones that fall to zero.
void Model::rescale() {
    const uint32_t mc = minContext_;
    const uint32_t first = stats(mc);
    uint32_t s = foundState_;
    if (s != first) {
        const StateVal tmp = loadState(s);
        do {
            copyState(s, s - 6);
            s -= 6;
        } while (s != first);
        storeState(s, tmp);
    }
    unsigned escFreq = summFreq(mc) - freq(s);
    freq(s) = static_cast<uint8_t>(freq(s) + 4);
    const unsigned adder = orderFall_ != 0;
    freq(s) = static_cast<uint8_t>((freq(s) + adder) >> 1);
    unsigned sumFreq = freq(s);

    unsigned i = numStats(mc);
    do {
        s += 6;
        escFreq -= freq(s);
        freq(s) = static_cast<uint8_t>((freq(s) + adder) >> 1);
        sumFreq += freq(s);
        if (freq(s) > freq(s - 6)) {
            uint32_t s1 = s;
            const StateVal tmp = loadState(s1);
            do {
                copyState(s1, s1 - 6);
                s1 -= 6;
            } while (s1 != first && tmp.b[1] > freq(s1 - 6));
            storeState(s1, tmp);
        }
    } while (--i);

    if (freq(s) == 0) {
        const unsigned oldNs = numStats(mc);
        i = 0;
        do {
            i++;
            s -= 6;
        } while (freq(s) == 0);
        escFreq += i;
        numStats(mc) = static_cast<uint8_t>(oldNs - i);
        if (numStats(mc) == 0) {
            StateVal tmp = loadState(first);
            unsigned f = (2u * tmp.b[1] + escFreq - 1) / escFreq;
            if (f > kMaxFreq / 3) f = kMaxFreq / 3;
            tmp.b[1] = static_cast<uint8_t>(f);
            freeUnits(first, (oldNs + 2) >> 1);
            flags(mc) = static_cast<uint8_t>((flags(mc) & 0x10) + 0x08 * (tmp.b[0] >= 0x40));
            foundState_ = oneState(mc);
            storeState(foundState_, tmp);
            return;
        }
        const unsigned n0 = (oldNs + 2) >> 1;
        const unsigned n1 = (numStats(mc) + 2u) >> 1;
        if (n0 != n1) setStats(mc, shrinkUnits(first, n0, n1));
        uint32_t t = stats(mc);
        unsigned fl = flags(mc) & ~0x08u;
        fl |= 0x08 * (sym(t) >= 0x40);
        for (unsigned k = numStats(mc); k != 0; k--) {
            t += 6;
            fl |= 0x08 * (sym(t) >= 0x40);
        }
        flags(mc) = static_cast<uint8_t>(fl);
    }
    setSummFreq(mc, sumFreq + escFreq - (escFreq >> 1));
    flags(mc) |= 0x04;
    foundState_ = stats(mc);
}

// Makes the contexts one order longer for the symbol just seen, from the shorter
// ones that still point into the text; returns the longest, 0 when memory ran out.
uint32_t Model::createSuccessors(bool skip, uint32_t s1, uint32_t c) {
    const uint32_t upBranch = succ(foundState_);
    const uint8_t fSym = sym(foundState_);
    uint32_t ps[kMaxOrder + 2];
    unsigned numPs = 0;
    if (!skip) ps[numPs++] = foundState_;

    while (suffix(c) != 0) {
        uint32_t s;
        c = suffix(c);
        if (s1 != 0) {
            s = s1;
            s1 = 0;
        } else if (numStats(c) != 0) {
            s = stats(c);
            for (unsigned k = numStats(c); sym(s) != fSym && k != 0; k--) s += 6;
            if (freq(s) < kMaxFreq - 9) {
                freq(s)++;
                setSummFreq(c, summFreq(c) + 1);
            }
        } else {
            s = oneState(c);
            // The count test first: it spares reading the suffix, often a cache miss.
            if (freq(s) < 24 && numStats(suffix(c)) == 0) freq(s)++;
        }
        const uint32_t successor = succ(s);
        if (successor != upBranch) {
            c = successor;
            break;
        }
        if (numPs == sizeof(ps) / sizeof(ps[0])) return 0;  // deeper than any order: not a model
        ps[numPs++] = s;
    }
    if (numPs == 0) return c;

    StateVal up;
    const uint8_t upSym = heap_[upBranch];
    up.b[0] = upSym;
    const uint32_t upSucc = upBranch + 1;
    std::memcpy(up.b + 2, &upSucc, 4);
    const auto newFlags = static_cast<uint8_t>(0x10 * (fSym >= 0x40) + 0x08 * (upSym >= 0x40));
    if (numStats(c) == 0) {
        up.b[1] = freq(oneState(c));
    } else {
        uint32_t s = stats(c);
        for (unsigned k = numStats(c); sym(s) != upSym && k != 0; k--) s += 6;
        const unsigned cf = freq(s) - 1u;
        unsigned s0 = summFreq(c) - numStats(c) - cf;
        if (s0 == 0) s0 = 1;  // counts always leave room; keeps a broken model from dividing by 0
        up.b[1] = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
    }

    do {
        const uint32_t c1 = allocContext();
        if (c1 == 0) return 0;
        numStats(c1) = 0;
        flags(c1) = newFlags;
        storeState(oneState(c1), up);
        setSuffix(c1, c);
        setSucc(ps[--numPs], c1);
        c = c1;
    } while (numPs != 0);
    return c;
}

// The symbol had no context longer than the current one: walk the suffixes,
// pointing their states for it at the text, until one has a successor.
uint32_t Model::reduceOrder(uint32_t s1, uint32_t c) {
    uint32_t s = 0;
    const uint32_t c1 = c;
    const uint32_t upBranch = text_;
    const uint8_t fSym = sym(foundState_);
    setSucc(foundState_, upBranch);
    orderFall_++;

    for (;;) {
        if (s1 != 0) {
            c = suffix(c);
            s = s1;
            s1 = 0;
        } else {
            if (suffix(c) == 0) return c;
            c = suffix(c);
            if (numStats(c) != 0) {
                s = stats(c);
                for (unsigned k = numStats(c); sym(s) != fSym && k != 0; k--) s += 6;
                if (freq(s) < kMaxFreq - 9) {
                    freq(s) = static_cast<uint8_t>(freq(s) + 2);
                    setSummFreq(c, summFreq(c) + 2);
                }
            } else {
                s = oneState(c);
                freq(s) = static_cast<uint8_t>(freq(s) + (freq(s) < 32));
            }
        }
        if (succ(s) != 0) break;
        setSucc(s, upBranch);
        orderFall_++;
    }

    if (succ(s) <= upBranch) {
        const uint32_t saved = foundState_;
        foundState_ = s;
        setSucc(s, createSuccessors(false, 0, c));
        foundState_ = saved;
    }
    if (orderFall_ == 1 && c1 == maxContext_) {
        setSucc(foundState_, succ(s));
        text_--;
    }
    return succ(s);
}

void Model::updateModel() {
    uint32_t fSuccessor = succ(foundState_);
    const unsigned fFreq = freq(foundState_);
    const uint8_t fSymbol = sym(foundState_);
    uint32_t s = 0;

    if (fFreq < kMaxFreq / 4 && suffix(minContext_) != 0) {
        const uint32_t c = suffix(minContext_);
        if (numStats(c) == 0) {
            s = oneState(c);
            if (freq(s) < 32) freq(s)++;
        } else {
            s = stats(c);
            if (sym(s) != fSymbol) {
                for (unsigned k = numStats(c); sym(s) != fSymbol && k != 0; k--) s += 6;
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

    uint32_t c = maxContext_;
    if (orderFall_ == 0 && fSuccessor != 0) {
        const uint32_t cs = createSuccessors(true, s, minContext_);
        if (cs == 0) {
            setSucc(foundState_, 0);
            restoreModel(c);
        } else {
            setSucc(foundState_, cs);
            maxContext_ = cs;
        }
        return;
    }

    heap_[text_++] = fSymbol;
    uint32_t successor = text_;
    if (text_ >= unitsStart_) {
        restoreModel(c);
        return;
    }

    if (fSuccessor == 0) {
        const uint32_t cs = reduceOrder(s, minContext_);
        if (cs == 0) {
            restoreModel(c);
            return;
        }
        fSuccessor = cs;
    } else if (fSuccessor < unitsStart_) {
        const uint32_t cs = createSuccessors(false, s, minContext_);
        if (cs == 0) {
            restoreModel(c);
            return;
        }
        fSuccessor = cs;
    }

    if (--orderFall_ == 0) {
        successor = fSuccessor;
        text_ -= (maxContext_ != minContext_);
    }

    const unsigned ns = numStats(minContext_);
    const unsigned s0 = summFreq(minContext_) - ns - fFreq;
    const unsigned flag = 0x08 * (fSymbol >= 0x40);

    for (; c != minContext_; c = suffix(c)) {
        const unsigned ns1 = numStats(c);
        if (ns1 != 0) {
            if ((ns1 & 1) != 0) {
                // The state block is full: move to one a unit larger.
                const unsigned oldNu = (ns1 + 1) >> 1;
                const unsigned i = u2i(oldNu);
                if (i != u2i(oldNu + 1)) {
                    const uint32_t block = allocUnits(i + 1);
                    if (block == 0) {
                        restoreModel(c);
                        return;
                    }
                    const uint32_t old = stats(c);
                    std::memmove(heap_ + block, heap_ + old, oldNu * 12u);
                    insertNode(old, i);
                    setStats(c, block);
                }
            }
            setSummFreq(c, summFreq(c) + (3 * ns1 + 1 < ns));
        } else {
            const uint32_t s2 = allocUnits(0);
            if (s2 == 0) {
                restoreModel(c);
                return;
            }
            storeState(s2, loadState(oneState(c)));
            setStats(c, s2);
            if (freq(s2) < kMaxFreq / 4 - 1)
                freq(s2) = static_cast<uint8_t>(freq(s2) << 1);
            else
                freq(s2) = kMaxFreq - 4;
            setSummFreq(c, freq(s2) + initEsc_ + (ns > 2));
        }
        uint32_t cf = 2 * fFreq * (summFreq(c) + 6);
        const uint32_t sf = s0 + summFreq(c);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            setSummFreq(c, summFreq(c) + 4);
        } else {
            cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
            setSummFreq(c, summFreq(c) + cf);
        }
        const uint32_t s2 = stats(c) + (ns1 + 1) * 6;
        setSucc(s2, successor);
        sym(s2) = fSymbol;
        freq(s2) = static_cast<uint8_t>(cf);
        flags(c) |= static_cast<uint8_t>(flag);
        numStats(c) = static_cast<uint8_t>(ns1 + 1);
    }
    maxContext_ = minContext_ = fSuccessor;
    __builtin_prefetch(heap_ + fSuccessor);
}

void Model::nextContext() {
    const uint32_t c = succ(foundState_);
    if (orderFall_ == 0 && c > text_) {
        __builtin_prefetch(heap_ + c);
        minContext_ = maxContext_ = c;
    } else {
        updateModel();
        minContext_ = maxContext_;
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
    prevSuccess_ = 2u * freq(foundState_) >= summFreq(minContext_);
    runLength_ += static_cast<int32_t>(prevSuccess_);
    setSummFreq(minContext_, summFreq(minContext_) + 4);
    freq(foundState_) = static_cast<uint8_t>(freq(foundState_) + 4);
    if (freq(foundState_) > kMaxFreq) rescale();
    nextContext();
}

void Model::update2() {
    setSummFreq(minContext_, summFreq(minContext_) + 4);
    freq(foundState_) = static_cast<uint8_t>(freq(foundState_) + 4);
    if (freq(foundState_) > kMaxFreq) rescale();
    runLength_ = initRL_;
    updateModel();
    minContext_ = maxContext_;
}

inline Model::See* Model::makeEscFreq(unsigned numMasked, uint32_t* escFreq) {
    const uint32_t mc = minContext_;
    const unsigned ns = numStats(mc);
    if (ns == 0xFF) {
        *escFreq = 1;
        return &dummySee_;
    }
    See* see = &see_[ns2Indx_[ns + 2] - 3][0] + (summFreq(mc) > 11 * (ns + 1)) +
               2 * (2 * ns < numStats(suffix(mc)) + numMasked) + flags(mc);
    const unsigned r = see->summ >> see->shift;
    see->summ = static_cast<uint16_t>(see->summ - r);
    *escFreq = r + (r == 0);
    return see;
}

inline uint16_t* Model::binSumm() {
    const uint32_t mc = minContext_;
    return &binSumm_[ns2Indx_[freq(oneState(mc)) - 1]][ns2BSIndx_[numStats(suffix(mc))] + prevSuccess_ + flags(mc) +
                                                       ((static_cast<uint32_t>(runLength_) >> 26) & 0x20)];
}

int Model::decodeSymbol() {
    uint32_t mc = minContext_;
    // The suffix is needed on an escape and by every binary context: start loading it.
    __builtin_prefetch(heap_ + suffix(mc));
    if (numStats(mc) != 0) {
        uint32_t s = stats(mc);
        uint32_t count;
        if (!decodeTotal(summFreq(mc), &count)) return kBadCode;
        uint32_t hiCnt = freq(s);
        if (count < hiCnt) {
            decodeRange(0, hiCnt);
            foundState_ = s;
            const uint8_t symbol = sym(s);
            update1First();
            return symbol;
        }
        prevSuccess_ = 0;
        unsigned i = numStats(mc);
        do {
            s += 6;
            hiCnt += freq(s);
            if (hiCnt > count) {
                decodeRange(hiCnt - freq(s), freq(s));
                foundState_ = s;
                const uint8_t symbol = sym(s);
                update1();
                return symbol;
            }
        } while (--i);
        if (count >= summFreq(mc)) return kBadCode;
        decodeRange(hiCnt, summFreq(mc) - hiCnt);
        const uint8_t gen = newMaskGeneration();
        for (uint32_t t = stats(mc); t <= s; t += 6) mask_[sym(t)] = gen;
    } else {
        uint16_t* prob = binSumm();
        // The total is a power of two: the count is compared, not divided out.
        uint32_t bound;
        if (!binaryBound(*prob, &bound)) return kBadCode;
        if (code_ < bound) {
            decodeRange(0, *prob);
            *prob = static_cast<uint16_t>(*prob + (1u << kIntBits) - GetMean(*prob));
            foundState_ = oneState(mc);
            const uint8_t symbol = sym(foundState_);
            freq(foundState_) = static_cast<uint8_t>(freq(foundState_) + (freq(foundState_) < 196));
            prevSuccess_ = 1;
            runLength_++;
            nextContext();
            return symbol;
        }
        decodeRange(*prob, kBinScale - *prob);
        *prob = static_cast<uint16_t>(*prob - GetMean(*prob));
        initEsc_ = kExpEscape[*prob >> 10];
        mask_[sym(oneState(mc))] = newMaskGeneration();
        prevSuccess_ = 0;
    }

    for (;;) {
        uint32_t ps[256];
        const unsigned numMasked = numStats(minContext_);
        do {
            orderFall_++;
            if (suffix(minContext_) == 0) return kEndMark;
            minContext_ = suffix(minContext_);
        } while (numStats(minContext_) == numMasked);
        mc = minContext_;

        uint32_t hiCnt = 0;
        unsigned n = 0;
        uint32_t s = stats(mc);
        const unsigned last = numStats(mc);
        const uint8_t gen = maskGen_;
        for (unsigned k = 0; k <= last; k++, s += 6) {
            // Without a branch: which symbols are masked is close to random.
            const unsigned open = mask_[sym(s)] != gen;
            hiCnt += freq(s) & (0u - open);
            ps[n] = s;
            n += open;
        }
        if (n == 0) return kBadCode;  // a suffix always holds more symbols than its child
        uint32_t freqSum;
        See* see = makeEscFreq(numMasked, &freqSum);
        freqSum += hiCnt;
        uint32_t count;
        if (!decodeTotal(freqSum, &count)) return kBadCode;
        if (count < hiCnt) {
            unsigned k = 0;
            hiCnt = freq(ps[0]);
            while (hiCnt <= count) hiCnt += freq(ps[++k]);
            s = ps[k];
            decodeRange(hiCnt - freq(s), freq(s));
            SeeUpdate(see);
            foundState_ = s;
            const uint8_t symbol = sym(s);
            update2();
            return symbol;
        }
        if (count >= freqSum) return kBadCode;
        decodeRange(hiCnt, freqSum - hiCnt);
        see->summ = static_cast<uint16_t>(see->summ + freqSum);
        for (unsigned k = 0; k < n; k++) mask_[sym(ps[k])] = maskGen_;
    }
}

}  // namespace tessel::arc::zip::ppmd
