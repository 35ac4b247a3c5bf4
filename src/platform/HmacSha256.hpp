#pragma once
// HMAC-SHA-256 (RFC 2104) over OpenSSL's libcrypto, and the constant-time
// comparison that checks an authentication code.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw::HmacSha256 {

using Code = std::array<std::uint8_t, 32>;

// The code of `message` under `key` (any length, as HMAC allows); nothing
// only when libcrypto fails.
std::optional<Code> of(std::string_view key, std::string_view message);

// Whether two byte strings are equal, in time that depends on their length
// only (CRYPTO_memcmp), never stopping at the first differing byte.
bool equalInConstantTime(std::string_view a, std::string_view b);

} // namespace bw::HmacSha256
