/*
 * Builds a memory status from kernel counters: read gathers the counters and the time, and status
 * converts them without touching the counter sources again. A figure whose inputs are missing
 * stays absent, while the installed size has a fallback.
 */
#include "system/MemoryStatus.hpp"

#include "platform/Saturating.hpp"

#include <unistd.h>

namespace bw {

std::optional<MemoryPressure> memoryPressure(std::int32_t kernelLevel) {
    switch (kernelLevel) {
    case MemoryPressureLevels::normal: return MemoryPressure::normal;
    case MemoryPressureLevels::warning: return MemoryPressure::warning;
    case MemoryPressureLevels::critical: return MemoryPressure::critical;
    default: return std::nullopt;
    }
}

MemoryStatus MemoryReader::status(const MemoryCounters& counters, Date sampledAt) {
    MemoryStatus out;
    out.sampledAt = sampledAt;
    if (counters.stall) out.pressure = memoryPressure(MemoryPressureLevels::of(*counters.stall));

    if (counters.totalBytes) {
        out.installedBytes = *counters.totalBytes;
    } else {
        long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        // sysconf gives -1 on failure, which must not reach the unsigned product; the size then
        // stays 0. For example, 4194304 pages of 4096 bytes make 16 GiB.
        if (pages > 0 && size > 0)
            out.installedBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
    }

    // One source is enough, the other counting as 0; only when both are missing does the figure
    // stay absent.
    if (counters.zswappedBytes || counters.zramStoredBytes) {
        out.compressedBytes = saturatingAdd(counters.zswappedBytes.value_or(0), counters.zramStoredBytes.value_or(0));
    }
    // Free above total would wrap the unsigned subtraction to a huge figure, so such a pair is
    // left out.
    if (counters.swapTotalBytes && counters.swapFreeBytes && *counters.swapFreeBytes <= *counters.swapTotalBytes)
        out.swapUsedBytes = *counters.swapTotalBytes - *counters.swapFreeBytes;
    return out;
}

MemoryStatus MemoryReader::read(const MemorySources& sources, const WallClock& clock) {
    MemoryCounters counters = MemoryCounters::read(sources);
    return status(counters, clock());
}

} // namespace bw
