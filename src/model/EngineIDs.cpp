/*
 * Builds identifiers from random bytes alone, without checking for duplicates.
 */
#include "model/EngineIDs.hpp"

#include "platform/Hex.hpp"

#include <array>
#include <cstdint>

namespace bw::EngineIDs {

std::string random(const Random::Source& source) {
    std::array<std::uint8_t, 16> bytes{};
    Random::bytes(bytes, source);
    // The explicit size keeps zero bytes in the view.
    return Hex::lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace bw::EngineIDs
