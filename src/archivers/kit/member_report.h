// The per-member report that Main writes into its output buffer, the same for
// every module:
//   OK     name  (detail)
//   ERROR  name  reason
//   SKIP   name  reason               (a member that could not be reached)
//   NOTE   text
//   FMT: N members, all OK            (or "FMT: N members, F failed: reason",
//                                      ", S skipped" after it, or "S skipped: reason")
// Names go through NameText before they get here. A report longer than the
// caller's buffer loses member lines, never its summary (FitReport).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessel::arc {

// The line that stands for member lines left out of a report.
inline constexpr std::string_view kLinesLeftOut = "...\n";

// A report made to fit `room` bytes: whole lines from its start, the mark for
// those left out, and always its last line (the summary). Only when the
// summary alone does not fit is the text simply cut.
inline std::string FitReport(std::string_view text, size_t room) {
    if (text.size() <= room) return std::string(text);
    const size_t lastEnd = text.ends_with('\n') ? text.size() - 1 : text.size();
    const size_t lastNl = text.substr(0, lastEnd).rfind('\n');
    const std::string_view last = text.substr(lastNl == std::string_view::npos ? 0 : lastNl + 1);
    if (last.size() + kLinesLeftOut.size() > room) return std::string(text.substr(0, room));
    const size_t keepNl = text.substr(0, room - last.size() - kLinesLeftOut.size()).rfind('\n');
    const std::string_view head = text.substr(0, keepNl == std::string_view::npos ? 0 : keepNl + 1);
    std::string out(head);
    if (!head.ends_with(kLinesLeftOut)) out += kLinesLeftOut;
    out += last;
    return out;
}

class MemberReport {
public:
    explicit MemberReport(std::string& text) : text_(text) {}

    void ok(std::string_view name, std::string_view detail) {
        std::string d;
        d.reserve(detail.size() + 2);
        d += '(';
        d += detail;
        d += ')';
        line("OK     ", name, d);
    }
    // Counts a failure; the first one's reason goes into the summary.
    void error(std::string_view name, std::string_view reason) {
        if (failed_++ == 0) firstReason_ = reason;
        line("ERROR  ", name, reason);
    }
    // The whole archive failed before any member was reached (it cannot be
    // opened, is not of the format, its first header is broken): the one
    // "(archive)" line and a summary of no members.
    void archiveFailure(std::string_view format, std::string_view reason) {
        error("(archive)", reason);
        summary(format, 0);
    }
    // A member left unchecked because its data cannot be reached (a missing
    // volume, say): no damage, but the summary counts it. One line may stand
    // for `count` members that could not even be named.
    void skip(std::string_view name, std::string_view reason, int count = 1) {
        if (skipped_ == 0) firstSkipReason_ = reason;
        skipped_ += count;
        line("SKIP   ", name, reason);
    }
    void note(std::string_view text) {
        if (capped()) return;
        text_ += "NOTE   ";
        text_ += text;
        text_ += '\n';
    }
    // The closing line; written even when member lines were capped.
    void summary(std::string_view format, int members) {
        text_ += format;
        text_ += ": " + std::to_string(members) + " members, ";
        if (failed_ == 0 && skipped_ == 0) {
            text_ += "all OK\n";
        } else if (failed_ == 0) {
            text_ += std::to_string(skipped_) + " skipped: " + firstSkipReason_ + "\n";
        } else {
            text_ += std::to_string(failed_) + " failed: " + firstReason_;
            if (skipped_ > 0) text_ += ", " + std::to_string(skipped_) + " skipped";
            text_ += "\n";
        }
    }
    int failed() const { return failed_; }
    int skipped() const { return skipped_; }

    // Member lines stop at the cap (the caller's buffer is far smaller anyway).
    void line(std::string_view tag, std::string_view name, std::string_view detail) {
        if (capped()) return;
        text_ += tag;
        text_ += name;
        text_ += "  ";
        text_ += detail;
        text_ += '\n';
    }
    std::string& text() { return text_; }

    static constexpr size_t kCap = 64 * 1024;

private:
    bool capped() {
        if (text_.size() <= kCap) return false;
        if (!capped_) text_ += kLinesLeftOut;
        capped_ = true;
        return true;
    }
    std::string& text_;
    bool capped_ = false;
    int failed_ = 0;
    int skipped_ = 0;
    std::string firstReason_;
    std::string firstSkipReason_;
};

}  // namespace tessel::arc
