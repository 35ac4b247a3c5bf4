/*
 * Produces random bytes from the kernel, and from a seeded generator when the chosen source fails.
 * A request enters through `bytes`, which tries the source first, and `uuidText` shapes sixteen
 * such bytes into text. Since `bytes` has no result, callers cannot tell which path supplied the
 * data.
 */
#include "platform/Random.hpp"

#include "platform/RetryEINTR.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <random>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace bw::Random {
namespace {

std::mt19937_64& fallbackGenerator() {
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{
            static_cast<std::uint64_t>(device()),
            static_cast<std::uint64_t>(device()),
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<std::uint64_t>(::getpid()),
            static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())),
        };
        return std::mt19937_64(seed);
    }();
    return generator;
}

} // namespace

int systemBytesError(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // Each round asks just for the part still missing, so a short read moves `filled` on and
        // the loop continues behind it. An empty span makes no call.
        const ssize_t got = retryEINTR([&] { return ::getrandom(out.data() + filled, out.size() - filled, 0); });
        if (got < 0) return errno;
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

bool systemBytes(std::span<std::uint8_t> out) { return systemBytesError(out) == 0; }

void bytes(std::span<std::uint8_t> out, const Source& source) {
    // An empty `Source` also takes the fallback, since calling it would throw. After a failed
    // source the loop below overwrites the whole span, so no partial output stays.
    if (source && source(out)) return;
    auto& generator = fallbackGenerator();
    for (auto& byte : out) byte = static_cast<std::uint8_t>(generator() & 0xff);
}

std::string uuidText(const Source& source) {
    std::array<std::uint8_t, 16> raw{};
    bytes(raw, source);
    // Keeps the low four bits and forces the high ones: 0xAB becomes 0x4B.
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0F) | 0x40); // version 4
    // Fixes the top two bits at binary 10, so 0xFF becomes 0xBF.
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[raw[i] >> 4];
        text += digits[raw[i] & 0x0F];
    }
    return text;
}

} // namespace bw::Random
