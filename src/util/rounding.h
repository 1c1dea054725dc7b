// The one rounding of every computed place, size and font size: to the nearest
// whole number, a half going to the even neighbour (9.5 -> 10, 8.5 -> 8, -2.5 -> -2).
#pragma once

#include <cmath>

namespace tessel {

inline long long RoundHalfEven(double value) {
    double lower = std::floor(value);
    double fraction = value - lower;
    if (fraction > 0.5) return static_cast<long long>(lower) + 1;
    if (fraction < 0.5) return static_cast<long long>(lower);
    long long l = static_cast<long long>(lower);
    return (l % 2 == 0) ? l : l + 1;
}

}  // namespace tessel
