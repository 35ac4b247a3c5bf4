#pragma once
// Random bytes from the kernel's random source (getrandom(2)).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace bw::Random {

// Fills `out` from getrandom (EINTR and short reads are retried). False when
// the kernel source fails; `out` is then unspecified.
bool systemBytes(std::span<std::uint8_t> out);
// The same, answering 0 or the errno of the failure.
int systemBytesError(std::span<std::uint8_t> out);

// A source of random bytes, so that callers and tests can replace it.
using Source = std::function<bool(std::span<std::uint8_t>)>;
inline Source systemSource() { return systemBytes; }

// Fills `out` from `source`, or, when it fails, from a per-thread generator
// seeded from the system (random_device, clocks, process and thread ids):
// never from a fixed seed.
void bytes(std::span<std::uint8_t> out, const Source& source = systemBytes);

// A fresh random (version 4) UUID in its standard upper-case text form
// (8-4-4-4-12 hexadecimal digits joined by hyphens).
std::string uuidText(const Source& source = systemBytes);

} // namespace bw::Random
