#include "model/AppInventoryKey.hpp"

#include <cstdio>

namespace bw {
namespace {

// Quoted with backslash escapes for '"' and '\', so that no path can make two
// different keys read the same.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string AppInventoryKey::description() const {
    std::string out = "AppInventoryKey(path: " + quoted(path) + ", identity: ";
    out += identity ? std::to_string(identity->device) + ":" + std::to_string(identity->inode) : "nil";
    out += ", birth: ";
    if (birth) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(birth->nanoseconds));
        out += std::to_string(birth->seconds) + fraction;
    } else {
        out += "nil";
    }
    out += ", bundleID: " + (bundleID ? quoted(*bundleID) : std::string("nil"));
    out += ", generation: " + std::to_string(generation) + ")";
    return out;
}

} // namespace bw
