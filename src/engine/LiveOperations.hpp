#pragma once
// What the live engine offers the application model beyond the two engine
// protocols: the live volume readout, the backup start, the measurement of a
// selection and the process-sampling switches. The model treats an engine as
// live exactly when it has these operations; a scripted engine in tests may
// implement them in place of the real one.

#include "model/DiskStatus.hpp"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

class LiveOperations {
public:
    virtual ~LiveOperations() = default;

    // The current reading of the start-up volume, else the last good one,
    // else a reading marked unavailable.
    virtual asio::awaitable<VolumeStatus> volumeStatus() = 0;
    // Asks for a backup; true when one runs on return.
    virtual asio::awaitable<bool> startBackup() = 0;
    // The measured bytes per spot of the items, or nothing when a spot is to
    // be rescanned, has no scan under the current settings, or an item is not
    // found among its spots' scans.
    virtual asio::awaitable<std::optional<std::map<std::string, std::int64_t>>>
    selectionSizes(std::set<std::string> itemIDs, std::vector<std::string> spotIDs) = 0;
    // Whether someone watches the processes (sets the read interval).
    virtual asio::awaitable<void> setProcessSamplingObserved(bool observed) = 0;
    // Cancels a process read in progress and forgets the samples.
    virtual asio::awaitable<void> resetProcessSampling() = 0;
};

} // namespace bw
