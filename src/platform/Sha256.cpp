/*
 * Wraps a libcrypto digest context behind one flag, ok_: the constructor sets it, a failed update
 * clears it, and finish clears it before finalising, so a second finish or a late update yields
 * nothing.
 */
#include "platform/Sha256.hpp"

#include "platform/Hex.hpp"

#include <openssl/evp.h>

namespace bw {

namespace {
EVP_MD_CTX* ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }
} // namespace

Sha256::Sha256() {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    context_ = c;
    ok_ = c != nullptr && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx(context_)); }

bool Sha256::update(std::string_view bytes) { return update(bytes.data(), bytes.size()); }

bool Sha256::update(const void* data, std::size_t size) {
    if (!ok_) return false;
    // An empty view may carry a null pointer, so it counts as success without reaching libcrypto.
    if (size == 0) return true;
    ok_ = EVP_DigestUpdate(ctx(context_), data, size) == 1;
    return ok_;
}

std::optional<Sha256::Digest> Sha256::finish() {
    if (!ok_) return std::nullopt;
    ok_ = false;
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx(context_), digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
    return digest;
}

std::optional<Sha256::Digest> Sha256::of(std::string_view bytes) {
    Sha256 hash;
    // The result can be ignored: a failed update clears ok_, and finish then returns nothing.
    hash.update(bytes);
    return hash.finish();
}

std::string Sha256::hex(const Digest& digest) {
    return Hex::lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

} // namespace bw
