// The ZIP module's failures: a result code and the reason the report gives.
#pragma once

#include <cstdint>
#include <string>

#include "archivers/kit/failure.h"
#include "archivers/result_codes.h"

namespace tessel::arc::zip {

using arc::Failure;

inline const Failure kNoFile{kCannotOpen, kCannotOpenReason};
inline const Failure kNotZip{kNotThisFormat, "not a ZIP archive"};
// Local headers but no end of central directory: the end was cut off.
inline const Failure kCutShort{kReadError, "archive cut short (no central directory)"};
// An end record is there but no central directory matches it.
inline const Failure kDirectoryDamaged{kBrokenHeader, "central directory damaged"};
inline const Failure kEmptyDenied{kBrokenHeader,
                                  "central directory damaged (the end record says no members, "
                                  "yet other ZIP records stand in the file)"};
inline const Failure kEndRecordsDisagree{kBrokenHeader, "end records disagree (classic and Zip64)"};
inline const Failure kCommentCut{kBrokenComment, "archive comment runs past the end of the file"};
// Strong encryption of the central directory: no member can be named or read.
inline const Failure kEncryptedDirectory{kPassword, "central directory encrypted"};
inline const Failure kEncrypted{kPassword, "encrypted"};
inline const Failure kMethod{kUnsupportedMethod, "unsupported method"};
inline const Failure kNoLocalHeader{kBrokenHeader, "local header missing"};
inline const Failure kLocalExtraBroken{kBrokenHeader, "local header's extra field broken"};
// Decoded to another length than the header records.
inline const Failure kSizeMismatch{kMemberChecksum, "size mismatch"};
inline const Failure kCrcMismatch{kMemberChecksum, "CRC mismatch"};
// The compressed stream itself is broken (bad block type, Huffman code or distance).
inline const Failure kBrokenStream{kBrokenHuffman, "compressed data broken"};
// The member's compressed bytes end before its deflate stream does.
inline const Failure kStreamCutShort{kMemberChecksum, "compressed data ends early"};
inline const Failure kReadFailed{kReadError, "read error"};
inline const Failure kOutOfMemory{kNoHeapMemory, "out of memory"};
// Local header against its central directory entry (reason completed by the field).
constexpr int32_t kLocalDiffers = kBrokenHeader;

}  // namespace tessel::arc::zip
