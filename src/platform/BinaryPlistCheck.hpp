#pragma once
// Structure check of a binary property list ("bplist00") before it is handed
// to libplist. libplist builds a fresh node for every reference to an object
// and recurses once per nesting level, so a small hostile file can make it
// build billions of nodes or overflow the stack. This check walks the object
// table itself, without recursion, and refuses what is malformed, cyclic, too
// deep, or would expand to too many nodes or bytes.

#include "platform/Result.hpp"

#include <cstdint>
#include <string_view>

namespace bw {

enum class BinaryPlistFault {
    header,       // not "bplist00", or too short for a trailer
    trailer,      // sizes, counts or offsets of the trailer out of range
    objectBounds, // an object lies outside the object area
    badObject,    // an object kind or size that is not read here
    badReference, // a reference to an object that does not exist
    badKey,       // a dictionary key that is not a string, or holds a NUL character
    cycle,        // a container that contains itself
    tooDeep,      // nesting beyond the depth limit
    tooLarge,     // expansion beyond the node or byte limits
};

struct BinaryPlistLimits {
    int depth = 256;
    std::uint64_t expandedObjects = 1u << 20;
    std::uint64_t expandedBytes = 16u << 20;
};

namespace BinaryPlistCheck {

bool looksBinary(std::string_view data);
Result<void, BinaryPlistFault> check(std::string_view data, const BinaryPlistLimits& limits = {});

} // namespace BinaryPlistCheck
} // namespace bw
