// Tests an LZH archive: walks its headers and decodes every member with
// our own -lh4- to -lh7- decoder or lhasa's raw decoders for the other
// methods, checking each member's CRC-16 ourselves.
#pragma once

#include <cstdint>
#include <string>

namespace tessel::arc::lzh {

// Why a test failed, as found by the walker or a decoder.
enum class Failure {
    None,
    CannotOpen,
    ReadError,
    NotLzh,
    HeaderBroken,
    HeaderCutShort,
    HeaderChecksum,
    HeaderCrc,
    DataCutShort,
    UnknownMethod,
    NoMemory,
    CrcMismatch,
    DecoderRanOut,
    DecoderGaveUp,
    BrokenTable,
    BadDistance,
};

// The result code Main gives for a failure, and a short text for the report.
int32_t CodeOf(Failure f);
const char* TextOf(Failure f);

struct TestResult {
    int32_t code = 0;        // 0 when every member passed
    Failure failure = Failure::None;
    std::string member;      // the first failing member (empty for archive-level failures)
    int members = 0;         // members tested, directories included
};

// The full test; appends one line per member and a summary to report.
TestResult TestArchive(const std::string& path, std::string& report);
// Whether the file holds an LZH archive, plain or behind a self-extracting stub.
bool RecogniseArchive(const std::string& path);

}  // namespace tessel::arc::lzh
