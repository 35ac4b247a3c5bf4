#pragma once
// Sums of byte counts and tallies that stop at the ends of the 64-bit range
// instead of wrapping. Real figures stay far below the limits; a corrupt
// record or a hostile file must not turn a total around.

#include <cstdint>
#include <limits>
#include <optional>

namespace bw {

// a + b, or nothing when the sum leaves the signed 64-bit range.
constexpr std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// a + b, held at the end of the range it would have passed.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (const auto sum = checkedAdd(a, b)) return *sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// a + b, held at the largest unsigned 64-bit value.
constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

} // namespace bw
