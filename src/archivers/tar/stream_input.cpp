/*
 * Reads a file in order through one buffer of up to kChunk bytes, whose first byte sits at file
 * position base_; cur_ and end_ index into that buffer. peek refills the buffer only once it is
 * drained. consume, byte and exact advance cur_, and seek either moves within the buffer or drops
 * it so the next peek reads at the new place. The failure helpers, CheckTrailing and CopyPlain
 * give every decoder the same reports.
 */
#include "archivers/tar/stream_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessel::arc::tar {

// No larger than the file: most files checked are small.
Input::Input(const FileReader& file, uint64_t start)
    : file_(file), capacity_(static_cast<size_t>(std::clamp<uint64_t>(file.size(), 1, kChunk))),
      buf_(new (std::nothrow) uint8_t[capacity_]), base_(start) {
    // A constructor cannot return a failure, so a failed allocation is thrown.
    if (!buf_) throw std::bad_alloc();
}

std::span<const uint8_t> Input::peek() {
    if (cur_ < end_) return {buf_.get() + cur_, end_ - cur_};
    // This makes the first unread byte the new base. For example, base 0 with cur_ at 1 MiB
    // refills from 1 MiB.
    base_ += cur_;
    cur_ = 0;
    // At or past the file's size nothing is read, and end_ of 0 gives the empty span that means
    // the end.
    end_ = base_ < file_.size() ? file_.readAt(base_, buf_.get(), capacity_) : 0;
    return {buf_.get(), end_};
}

void Input::seek(uint64_t pos) {
    // A position inside the held bytes, including the one just past them, keeps the buffer. For
    // example, with base 0 and end_ of 1 MiB, seeking to 100 sets cur_ to 100.
    if (pos >= base_ && pos <= base_ + end_) {
        cur_ = static_cast<size_t>(pos - base_);
        return;
    }
    base_ = pos;
    cur_ = end_ = 0;
}

bool Input::byte(uint8_t& b) {
    const std::span<const uint8_t> s = peek();
    if (s.empty()) return false;
    b = s[0];
    ++cur_;
    return true;
}

bool Input::exact(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const std::span<const uint8_t> s = peek();
        if (s.empty()) return false;
        const size_t k = std::min(n, s.size());
        std::memcpy(p, s.data(), k);
        cur_ += k;
        p += k;
        n -= k;
    }
    return true;
}

Failure CutShort(const Input& in, const std::string& what) {
    // A failed read also leaves peek empty, so a read error is reported before a cut-short stream.
    if (in.readError()) return {kReadError, "read error"};
    return {kReadError, what + ": cut short (the file ends inside the stream)"};
}

Failure Broken(const std::string& what, const std::string& why) { return {kMemberChecksum, what + ": " + why}; }

Failure CheckTrailing(Input& in, std::string& note) {
    const uint64_t start = in.pos();
    bool zeros = true;
    for (std::span<const uint8_t> s = in.peek(); !s.empty(); s = in.peek()) {
        // After the first nonzero byte the scan stops, but every piece is still consumed so n
        // counts all trailing bytes.
        if (zeros && std::any_of(s.begin(), s.end(), [](uint8_t b) { return b != 0; })) zeros = false;
        in.consume(s.size());
    }
    if (in.readError()) return {kReadError, "read error"};
    const uint64_t n = in.pos() - start;
    if (n == 0) return {};
    if (zeros) {
        note = std::to_string(n) + " zero bytes after the end of the stream (padding)";
        return {};
    }
    return {kBrokenHeader, std::to_string(n) + " bytes after the end of the stream at offset " + std::to_string(start)};
}

StreamResult CopyPlain(Input& in, Sink& sink) {
    for (std::span<const uint8_t> s = in.peek(); !s.empty(); s = in.peek()) {
        sink.take(s.data(), s.size());
        in.consume(s.size());
    }
    StreamResult r;
    if (in.readError()) r.failure = {kReadError, "read error"};
    // Plain bytes carry no check of their own.
    r.dataChecked = false;
    return r;
}

}  // namespace tessel::arc::tar
