/*
 * Computes a 32-byte authentication code in one libcrypto call, and compares byte strings without
 * stopping at a difference.
 */
#include "platform/HmacSha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace bw::HmacSha256 {

std::optional<Code> of(std::string_view key, std::string_view message) {
    Code code{};
    unsigned int length = 0;
    // HMAC() takes a null key pointer as "no key"; give it a valid one.
    static const unsigned char none = 0;
    // HMAC() takes the key length as an int, so a longer key would not survive the cast below.
    if (key.size() > 0x7fffffff) return std::nullopt;
    const void* keyData = key.empty() ? &none : static_cast<const void*>(key.data());
    if (HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), code.data(), &length) == nullptr ||
        length != code.size())
        return std::nullopt;
    return code;
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same count from both sides, so unequal lengths must leave first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace bw::HmacSha256
