#pragma once
// Memory status: the machine's memory state at one moment (pressure level,
// installed memory, compressed memory and swap in use).

#include "model/Codable.hpp"
#include "platform/Date.hpp"
#include "platform/MemoryCounters.hpp"

#include <cstdint>
#include <optional>

namespace bw {

enum class MemoryPressure { normal, warning, critical };
BW_ENUM_CASES(MemoryPressure, normal, warning, critical)

// The case for a kernel pressure level (1 normal, 2 warning, 4 critical);
// nothing for any other value.
std::optional<MemoryPressure> memoryPressure(std::int32_t kernelLevel);

struct MemoryStatus {
    Date sampledAt;
    // Absent where the kernel keeps no pressure stall information.
    std::optional<MemoryPressure> pressure;
    // Physical memory the kernel manages (MemTotal, as `free` shows it).
    std::uint64_t installedBytes = 0;
    // Memory held compressed in zswap and zram, at its uncompressed size;
    // absent when the kernel has neither. zram used as a swap device counts
    // here and in swapUsedBytes alike.
    std::optional<std::uint64_t> compressedBytes;
    // Swap in use (SwapTotal - SwapFree, as `free` shows it).
    std::optional<std::uint64_t> swapUsedBytes;

    friend bool operator==(const MemoryStatus&, const MemoryStatus&) = default;

    template <class C>
    static void coding(C& c) {
        c.field("sampledAt", &MemoryStatus::sampledAt);
        c.field("pressure", &MemoryStatus::pressure);
        c.field("installedBytes", &MemoryStatus::installedBytes);
        c.field("compressedBytes", &MemoryStatus::compressedBytes);
        c.field("swapUsedBytes", &MemoryStatus::swapUsedBytes);
    }
};

struct MemoryReader {
    // One reading; never fails: each figure that cannot be read is absent,
    // except installedBytes (0 only when no source at all gives it).
    // `sampledAt` is taken after the kernel files were read.
    static MemoryStatus read(const MemorySources& sources = {}, const WallClock& clock = systemWallClock());

    // The status of counters already read.
    static MemoryStatus status(const MemoryCounters& counters, Date sampledAt);
};

} // namespace bw
