#include "model/EngineIDs.hpp"

#include <array>
#include <cstdint>

namespace bw::EngineIDs {

std::string random(const Random::Source& source) {
    std::array<std::uint8_t, 16> bytes{};
    Random::bytes(bytes, source);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
    return out;
}

} // namespace bw::EngineIDs
