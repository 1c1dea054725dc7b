// 7z's PPMd (variant H) coder as a stream: five property bytes (model order,
// memory size), then the range coder's bytes. The writer knows the size and
// ends without an end mark (or with one, when asked), its coder flushed: a
// sound stream leaves the coder's value at 0 and no byte unread.
#include <utility>

#include "archivers/kit/le_bytes.h"
#include "archivers/sevenzip/coder_streams.h"
#include "archivers/sevenzip/ppmd_h.h"

namespace tessel::arc::sevenzip {

namespace {

class Source final : public ppmdh::ByteSource {
public:
    explicit Source(std::unique_ptr<InStream> in) : in_(std::move(in)) {}
    uint8_t next() override {
        if (in_.cur == in_.end && !in_.fill()) {
            overrun_ = true;
            return 0;
        }
        return *in_.cur++;
    }
    bool overrun() const { return overrun_; }
    bool atEnd() { return in_.atEnd(); }

private:
    InBuffer in_;
    bool overrun_ = false;
};

[[noreturn]] void Broken(const char* what) { ThrowFailure(kMemberChecksum, std::string("PPMD ") + what); }

class PpmdStream final : public InStream {
public:
    PpmdStream(const Coder& c, std::unique_ptr<InStream> in, uint64_t outSize) : src_(std::move(in)), left_(outSize) {
        if (c.props.size() != 5) Broken("properties are invalid");
        const unsigned order = c.props[0];
        const uint32_t memory = Le32(c.props.data() + 1);
        if (order < ppmdh::kMinOrder || order > ppmdh::kMaxOrder || memory < ppmdh::kMinMemory ||
            memory > ppmdh::kMaxMemory)
            Broken("properties are invalid");
        model_ = std::make_unique<ppmdh::Model>();
        if (!model_->allocate(memory)) ThrowFailure(kNoHeapMemory, "out of memory for the PPMd model");
        if (!model_->start(&src_, order)) Broken("data does not start a stream");
    }

    size_t read(uint8_t* b, size_t n) override {
        size_t done = 0;
        while (done < n && left_ > 0) {
            const int symbol = model_->decodeSymbol();
            if (src_.overrun()) Broken("stream ends early");
            if (symbol == ppmdh::kEndMark) Broken("stream ends before its size");
            if (symbol < 0) Broken("data broken");
            b[done++] = static_cast<uint8_t>(symbol);
            --left_;
        }
        if (left_ == 0 && !finished_) {
            finished_ = true;
            // An end mark may follow the last symbol.
            if (model_->code() != 0 || !src_.atEnd()) {
                if (model_->decodeSymbol() != ppmdh::kEndMark || src_.overrun()) {
                    Broken("data goes on after the end of its stream");
                }
            }
            if (model_->code() != 0) Broken("stream does not end cleanly");
            if (!src_.atEnd()) Broken("data goes on after the end of its stream");
        }
        return done;
    }

private:
    Source src_;
    std::unique_ptr<ppmdh::Model> model_;
    uint64_t left_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<InStream> MakePpmdStream(const Coder& c, std::unique_ptr<InStream> in, uint64_t outSize) {
    return std::make_unique<PpmdStream>(c, std::move(in), outSize);
}

}  // namespace tessel::arc::sevenzip
