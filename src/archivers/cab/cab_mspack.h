// libmspack behind our own mspack_system: the archive is read through a
// buffered pread, decoded output is discarded, so a test writes nothing to
// disk. Also the table that turns libmspack's errors into result codes.
#pragma once

#include <mspack.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "archivers/cab/cab_folder.h"
#include "archivers/kit/file_reader.h"

namespace tessel::arc::cab {

Failure FromMspackError(int error);

// Failures our own checks find, outside libmspack.
extern const Failure kNoFile;
extern const Failure kNoCabinet;
extern const Failure kMethod;

// The output name given to extract(): our system opens it as a sink.
extern const char* const kSinkName;

// The cabinet files one test reads, each opened and read once: the locator,
// libmspack and our own folder reading share them. Safe to use from several
// threads.
class FileShelf {
public:
    // The open file, or nullptr when the path cannot be opened for reading.
    const FileReader* open(const std::string& path);

private:
    std::mutex mutex_;
    std::map<std::string, FileReader> files_;
};

// A cab decompressor on our system, set to report damage, never to repair it.
// With a shelf, the files libmspack opens come from it.
struct Decompressor {
    explicit Decompressor(uint64_t fileSize, FileShelf* shelf = nullptr);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    // libmspack hands our calls this; they find the shelf behind it.
    struct System {
        mspack_system calls;
        FileShelf* shelf;
    };
    System system;
    mscab_decompressor* d;
};

struct Opened {
    mscabd_cabinet* cab = nullptr;
    Failure failure;
};

// A plain cabinet at the file's start, else the cabinets found anywhere in it.
Opened OpenCabinets(mscab_decompressor* d, const std::string& path, bool searchOnly);

// The method's name for the report.
const char* MethodName(int compType);

}  // namespace tessel::arc::cab
