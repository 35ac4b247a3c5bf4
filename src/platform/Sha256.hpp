#pragma once
// Streaming SHA-256 over OpenSSL's libcrypto: feed bytes in any number of
// pieces, then take the 32-byte digest once.
//   Sha256 hash;
//   hash.update(chunk);           // repeatedly
//   auto digest = hash.finish();  // nothing if libcrypto failed

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False once libcrypto has failed; later calls then do nothing.
    bool update(std::string_view bytes);
    bool update(const void* data, std::size_t size);
    // The digest of everything fed; nothing after a failure. The object is
    // used up afterwards.
    std::optional<Digest> finish();

    // The digest of one piece of bytes.
    static std::optional<Digest> of(std::string_view bytes);
    // 64 lower-case hexadecimal characters.
    static std::string hex(const Digest& digest);

private:
    void* context_ = nullptr; // EVP_MD_CTX
    bool ok_ = false;
};

} // namespace bw
