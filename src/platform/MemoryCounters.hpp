#pragma once
// MemoryCounters: the kernel's memory figures at one moment, from
// /proc/meminfo, /proc/pressure/memory (pressure stall information) and the
// zram devices under /sys/block. Every figure is absent when the kernel does
// not give it; nothing here fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Share of wall time, in percent, during which tasks waited for memory:
// "some" when at least one task did, "full" when all non-idle tasks did,
// averaged over the last 10 seconds.
struct MemoryStall {
    double someAvg10 = 0;
    std::optional<double> fullAvg10; // kernels before 5.13 on some systems give no "full" line

    friend bool operator==(const MemoryStall&, const MemoryStall&) = default;
};

// Where the figures come from; tests point these at fixture files.
struct MemorySources {
    std::string meminfo = "/proc/meminfo";
    std::string pressure = "/proc/pressure/memory";
    std::string blockDevices = "/sys/block";
};

struct MemoryCounters {
    std::optional<std::uint64_t> totalBytes;      // MemTotal: physical memory the kernel manages
    std::optional<std::uint64_t> swapTotalBytes;  // SwapTotal
    std::optional<std::uint64_t> swapFreeBytes;   // SwapFree
    std::optional<std::uint64_t> zswappedBytes;   // Zswapped: pages held by zswap, uncompressed size
    std::optional<std::uint64_t> zramStoredBytes; // orig_data_size summed over zram devices; absent with none
    std::optional<MemoryStall> stall;

    static MemoryCounters read(const MemorySources& sources = {});

    // The pieces of read(), for fixture texts.
    static void parseMeminfo(std::string_view text, MemoryCounters& into);
    static std::optional<MemoryStall> parsePressure(std::string_view text);
    // First field of a zram device's mm_stat: bytes stored, before compression.
    static std::optional<std::uint64_t> parseZramStoredBytes(std::string_view mmStat);

    friend bool operator==(const MemoryCounters&, const MemoryCounters&) = default;
};

// The pressure of a stall reading on the kernel's three-level scale of the
// memory-pressure records: 1 normal, 2 warning, 4 critical.
//   critical: all non-idle tasks waited for memory at least criticalFullPercent
//             of the last 10 s;
//   warning:  some task waited at least warningSomePercent of the last 10 s;
//   normal:   otherwise.
struct MemoryPressureLevels {
    static constexpr double warningSomePercent = 10.0;
    static constexpr double criticalFullPercent = 10.0;
    static constexpr std::int32_t normal = 1, warning = 2, critical = 4;

    static std::int32_t of(const MemoryStall& stall);
};

} // namespace bw
