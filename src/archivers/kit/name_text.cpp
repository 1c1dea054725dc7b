#include "archivers/kit/name_text.h"

#include <iconv.h>

#include <algorithm>

namespace tessel::arc {

namespace {

// One converter per thread: members may be reported from several threads.
class Cp932Converter {
public:
    Cp932Converter() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932Converter() {
        if (ok()) iconv_close(cd_);
    }
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    bool convert(std::string_view raw, std::string& out) {
        if (!ok()) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string in(raw);
        out.assign(raw.size() * 3 + 4, '\0');
        char* ip = in.data();
        size_t il = in.size();
        char* op = out.data();
        size_t ol = out.size();
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        out.resize(out.size() - ol);
        return true;
    }

private:
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

bool IsUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size() || (len == 2 && c < 0xC2)) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

std::string Printable(std::string s) {
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return s;
}

}  // namespace

std::string NameText(std::string_view raw) {
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return Printable(std::string(raw));
    }
    // Valid UTF-8 first: Japanese text in CP932 is almost never valid UTF-8
    // (its kana and most kanji lead with 0x81 to 0x9F, which UTF-8 never
    // starts with), while UTF-8 names from newer writers are often valid CP932.
    if (IsUtf8(raw)) return Printable(std::string(raw));
    thread_local Cp932Converter cp932;
    std::string out;
    if (cp932.convert(raw, out)) return Printable(std::move(out));
    out.assign(raw);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return Printable(std::move(out));
}

}  // namespace tessel::arc
