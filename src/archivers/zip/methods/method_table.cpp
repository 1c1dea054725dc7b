#include "archivers/zip/methods/decoders.h"

namespace tessel::arc::zip {

MethodDecoder FindMethodDecoder(uint16_t method) {
    switch (method) {
        case 1: return DecodeShrink;
        case 2:
        case 3:
        case 4:
        case 5: return DecodeReduce;
        case 6: return DecodeImplode;
        case 9: return DecodeDeflate64;
        case 12: return DecodeBzip2;
        case 14: return DecodeLzma;
        case 20:  // zstd's first number, before 93 was assigned
        case 93: return DecodeZstd;
        case 95: return DecodeXz;
        case 98: return DecodePpmd;
        default: return nullptr;
    }
}

}  // namespace tessel::arc::zip
