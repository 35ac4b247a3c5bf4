/*
 * Builds the exact text that each side signs, and computes or checks its HMAC. A message holds the
 * body only as a digest; the nonce appears in both the request and the response text, which ties a
 * reply to its request. Both ends must build these texts byte for byte alike, or verification
 * fails.
 */
#include "fleet/FleetCrypto.hpp"

#include "platform/Hex.hpp"
#include "platform/HmacSha256.hpp"
#include "platform/Sha256.hpp"

namespace bw::FleetCrypto {
namespace {

// A view into the code's own bytes, so it must not outlive the code.
std::string_view asText(const HmacSha256::Code& code) {
    return {reinterpret_cast<const char*>(code.data()), code.size()};
}

// The hex digest of the body; libcrypto failing leaves a line that matches
// no signature, so a request or reply can never verify by accident.
std::string bodyDigest(std::string_view body) {
    auto digest = Sha256::of(body);
    return digest ? Sha256::hex(*digest) : std::string();
}

} // namespace

std::string hex(std::string_view bytes) { return Hex::lower(bytes); }

std::optional<std::string> unhex(std::string_view text) { return Hex::decode(text); }

bool isKeyID(std::string_view text) {
    if (text.size() != 16) return false;
    // Upper case is refused here because unhex accepts it.
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return false;
    return unhex(text).has_value();
}

std::string requestMessage(std::string_view time, std::string_view nonce, std::string_view body) {
    std::string out = "GET\n/v1/summary\n";
    out.append(time);
    out.push_back('\n');
    out.append(nonce);
    out.push_back('\n');
    out.append(bodyDigest(body));
    return out;
}

std::string responseMessage(std::string_view nonce, std::string_view body) {
    std::string out(nonce);
    out.push_back('\n');
    out.append(bodyDigest(body));
    return out;
}

std::string sign(std::string_view message, std::string_view key) {
    auto code = HmacSha256::of(key, message);
    // Empty means the HMAC failed; verify rejects such a signature by its length.
    return code ? hex(asText(*code)) : std::string();
}

bool verify(std::string_view signature, std::string_view message, std::string_view key) {
    // The 32 bytes of an HMAC-SHA-256 make 64 hex digits.
    if (signature.size() != 64) return false;
    auto given = unhex(signature);
    if (!given) return false;
    auto code = HmacSha256::of(key, message);
    if (!code) return false;
    return HmacSha256::equalInConstantTime(*given, asText(*code));
}

} // namespace bw::FleetCrypto
