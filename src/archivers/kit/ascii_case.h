// Comparing names and command words without regard to letter case.
#pragma once

#include <algorithm>
#include <string_view>

namespace tessel::arc {

// Letter case of A to Z only: bytes of other scripts (a CP932 or UTF-8 file
// name) compare as they are, whatever the locale of the calling program.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace tessel::arc
