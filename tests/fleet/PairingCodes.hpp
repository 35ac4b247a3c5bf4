#pragma once
// A fleet key and the pairing codes the pairing tests read.

#include "fleet/Base32.hpp"

#include <string>

namespace bw::test {

inline const std::string key32(32, '\x42');

inline const std::string keyText = Base32::encode(key32);

inline std::string code(const std::string& host, const std::string& port = "443",
                        const std::string& id = "0123456789abcdef", const std::string& key = keyText) {
    return "bw1:" + host + ":" + port + ":" + id + ":" + key;
}

} // namespace bw::test
