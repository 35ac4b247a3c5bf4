// Pairing codes are pasted in by the user from another machine: any text must
// parse without a crash. An accepted code has a port in range, a 32-byte key,
// a lower-case host and key id, is accepted the same way when loopback hosts
// are allowed, and written again in its canonical form reads back as the same
// code. Base32 decodes what it encodes, and what it decodes it encodes back to
// the same text (in upper case).
#include "fleet/Base32.hpp"
#include "fleet/FleetKeyStore.hpp"
#include "fleet/FleetPairingCode.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using bw::FleetPairingCode;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool sameCode(const std::optional<FleetPairingCode>& a, const std::optional<FleetPairingCode>& b) {
    if (!a || !b) return !a && !b;
    return a->host == b->host && a->port == b->port && a->id == b->id && a->key == b->key;
}

bool hasUpper(std::string_view text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

void checkCode(std::string_view text) {
    const auto code = FleetPairingCode::parse(text);
    if (!sameCode(code, FleetPairingCode::parse(text, true)) && code) broken("loopback permission changed a code");
    if (!code) return;
    if (code->port < 1 || code->port > 65535) broken("port out of range");
    if (code->key.size() != bw::fleetKeySize) broken("key of the wrong size");
    if (hasUpper(code->host) || hasUpper(code->id)) broken("host or id not in lower case");
    const bool v6 = code->host.find(':') != std::string::npos;
    const std::string canonical = std::string(FleetPairingCode::scheme) + (v6 ? "[" + code->host + "]" : code->host) +
                                  ":" + std::to_string(code->port) + ":" + code->id + ":" +
                                  bw::Base32::encode(code->key);
    if (!sameCode(FleetPairingCode::parse(canonical), code)) broken("a code written again reads differently");
}

void checkBase32(std::string_view bytes) {
    const std::string text = bw::Base32::encode(bytes);
    if (bw::Base32::decode(text) != std::string(bytes)) broken("Base32 does not decode what it encodes");
    if (auto decoded = bw::Base32::decode(bytes)) {
        std::string upper(bytes);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (bw::Base32::encode(*decoded) != upper)
            broken("Base32 decoded a text that is not the encoding of its bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkCode(text);
    checkBase32(text);
    return 0;
}
