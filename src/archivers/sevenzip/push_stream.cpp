// Decoders that write their output through a callback (the ZIP module's
// Deflate64) read as a stream: the decoder runs on a thread of its own and
// hands its output over in pieces, at most a few pieces ahead of the reader.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "archivers/sevenzip/coder_streams.h"
#include "archivers/zip/methods/decoders.h"

namespace tessel::arc::sevenzip {

namespace {

// Once queued_ reaches this, the sink blocks until the reader catches up. The test runs before a
// piece is added, so the bytes held can exceed this by at most one piece. For example, with 4 MiB
// minus one byte queued, a 64 KiB piece is still accepted.
constexpr size_t kAhead = 4u << 20;  // decoded bytes held for the reader at most

class PushStream final : public InStream {
public:
    PushStream(std::unique_ptr<InStream> in, zip::MethodDecoder decode, std::string method, uint64_t outSize)
        : in_(std::move(in)), method_(std::move(method)) {
        // The decoder starts here, so it is already decoding before the first read. thread_ is set
        // in the body, so every other member is already built when run begins.
        thread_ = std::thread([this, decode, outSize] { run(decode, outSize); });
    }
    // abort_ is set under the lock. A sink waiting for room then returns without queuing, and
    // input.read returns 0, so the decoder can wind down. join waits for run to store its result,
    // since the thread uses this object's members.
    ~PushStream() override {
        {
            std::lock_guard lock(m_);
            abort_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    PushStream(const PushStream&) = delete;
    PushStream& operator=(const PushStream&) = delete;

    size_t read(uint8_t* b, size_t n) override {
        std::unique_lock lock(m_);
        // This returns only once a piece is queued or run has ended. Queued output is handed over
        // before any stored failure is thrown, and an empty queue with no failure means end of
        // stream.
        changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
        if (queue_.empty()) {
            if (failure_.code != kOk) throw StreamFailure{failure_};
            return 0;
        }
        std::vector<uint8_t>& front = queue_.front();
        // At most the rest of the front piece is copied. A read can therefore return fewer than n
        // bytes even when more pieces are queued.
        const size_t k = std::min(n, front.size() - frontPos_);
        std::memcpy(b, front.data() + frontPos_, k);
        frontPos_ += k;
        queued_ -= k;
        if (frontPos_ == front.size()) {
            queue_.pop_front();
            frontPos_ = 0;
        }
        // This wakes a sink waiting for queued_ to fall below kAhead.
        changed_.notify_all();
        return k;
    }

private:
    void run(zip::MethodDecoder decode, uint64_t outSize) {
        std::optional<Failure> inputFailure;
        zip::MethodInput input;
        input.size = outSize;
        input.packedSize = outSize;
        // The input's own failures are kept in inputFailure and reported as -1. A later ReadError
        // status then reports that failure instead of a bare "read error".
        input.read = [&](uint8_t* b, size_t cap) -> long {
            if (aborted()) return 0;
            try {
                return static_cast<long>(in_->read(b, cap));
            } catch (const StreamFailure& e) {
                inputFailure = e.failure;
                return -1;
            } catch (const EndMarkRetry&) {
                inputFailure = Failure{kMemberChecksum, "LZMA stream does not end at its size"};
                return -1;
            }
        };
        input.sink = [&](const uint8_t* b, size_t n) {
            std::unique_lock lock(m_);
            // The decoder thread blocks here while the reader is kAhead bytes behind. After an
            // abort the piece is dropped.
            changed_.wait(lock, [&] { return abort_ || queued_ < kAhead; });
            if (abort_) return;
            queue_.emplace_back(b, b + n);
            queued_ += n;
            changed_.notify_all();
        };
        // For MethodStatus::Ok, f keeps the value it was constructed with.
        Failure f;
        try {
            const zip::MethodResult r = decode(input);
            switch (r.status) {
                case zip::MethodStatus::Ok: break;
                case zip::MethodStatus::ReadError:
                    f = inputFailure ? *inputFailure : Failure{kReadError, "read error"};
                    break;
                case zip::MethodStatus::NoMemory: f = {kNoHeapMemory, "out of memory"}; break;
                case zip::MethodStatus::Broken:
                case zip::MethodStatus::CutShort: f = {kMemberChecksum, method_ + " " + r.reason}; break;
            }
        } catch (const std::bad_alloc&) {
            f = {kNoHeapMemory, "out of memory"};
        }
        // failure_ and finished_ are set together under the lock, so read never sees finished_
        // without the failure that goes with it.
        std::lock_guard lock(m_);
        failure_ = std::move(f);
        finished_ = true;
        changed_.notify_all();
    }
    bool aborted() {
        std::lock_guard lock(m_);
        return abort_;
    }

    std::unique_ptr<InStream> in_;
    std::string method_;
    std::mutex m_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    size_t frontPos_ = 0;
    size_t queued_ = 0;
    bool finished_ = false;
    bool abort_ = false;
    Failure failure_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<InStream> MakeDeflate64Stream(std::unique_ptr<InStream> in, uint64_t outSize) {
    return std::make_unique<PushStream>(std::move(in), zip::DecodeDeflate64, "Deflate64", outSize);
}

}  // namespace tessel::arc::sevenzip
