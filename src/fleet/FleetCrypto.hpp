#pragma once
// The primitives both ends of a fleet exchange compute identically: hex text,
// key identifiers, the two canonical strings that are signed, and signing and
// verification with HMAC-SHA-256. Texts are handled as their bytes; nothing
// here keeps state, so every call may run on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace bw::FleetCrypto {

// Two lower-case hex digits per byte.
std::string hex(std::string_view bytes);
// The bytes of an even-length hex text in either case; nothing otherwise.
std::optional<std::string> unhex(std::string_view text);
// Exactly 16 characters over "0123456789abcdef".
bool isKeyID(std::string_view text);

// "GET\n/v1/summary\n<time>\n<nonce>\n<hex SHA-256 of body>", no final line feed.
std::string requestMessage(std::string_view time, std::string_view nonce, std::string_view body);
// "<nonce>\n<hex SHA-256 of body>".
std::string responseMessage(std::string_view nonce, std::string_view body);

// 64 lower-case hex digits of the HMAC-SHA-256 of `message` under `key`.
std::string sign(std::string_view message, std::string_view key);
// Whether `signature` (64 hex digits, either case) is that HMAC; compared in
// constant time.
bool verify(std::string_view signature, std::string_view message, std::string_view key);

} // namespace bw::FleetCrypto
