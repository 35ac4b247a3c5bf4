#pragma once
// Random identifiers of scans, plans and scanned items: 16 bytes from the
// kernel's random source written as 32 lower-case hexadecimal characters.

#include "platform/Random.hpp"

#include <string>

namespace bw::EngineIDs {

// A new identifier. When `source` fails, a generator seeded from the system
// stands in, so this never fails.
std::string random(const Random::Source& source = Random::systemBytes);

} // namespace bw::EngineIDs
