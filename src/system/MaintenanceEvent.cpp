#include "system/MaintenanceEvent.hpp"

#include <array>
#include <cstdint>

namespace bw {

std::string MaintenanceResult::text() const {
    switch (outcome) {
    case Outcome::requested: return detail ? "Requested. " + *detail : "Requested";
    case Outcome::done: return detail ? "Done. " + *detail : "Done";
    case Outcome::cancelled: return "Cancelled";
    case Outcome::failed: return "Failed: " + detail.value_or("Unknown reason");
    }
    return "Failed: Unknown reason";
}

std::string MaintenanceResult::recordedText() const {
    if (outcome == Outcome::requested && !detail) return "Result not recorded";
    return text();
}

std::string MaintenanceEvent::newID(const Random::Source& source) {
    std::array<uint8_t, 16> bytes{};
    Random::bytes(bytes, source);
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string id;
    id.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 0x0F];
    }
    return id;
}

} // namespace bw
