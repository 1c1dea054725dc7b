// The per-member report that Main writes into its output buffer: one line per
// member ("OK     name  detail" / "ERROR  name  reason"), then a summary line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::arc {

class MemberReport {
public:
    explicit MemberReport(std::string& text) : text_(text) {}

    // Member lines stop at the cap (the caller's buffer is far smaller anyway);
    // the summary line the caller appends afterwards always follows.
    void line(std::string_view tag, std::string_view name, std::string_view detail) {
        if (text_.size() > kCap) {
            if (!capped_) text_ += "...\n";
            capped_ = true;
            return;
        }
        text_ += tag;
        text_ += name;
        text_ += "  ";
        text_ += detail;
        text_ += '\n';
    }
    std::string& text() { return text_; }

    static constexpr size_t kCap = 64 * 1024;

private:
    std::string& text_;
    bool capped_ = false;
};

}  // namespace tessel::arc
