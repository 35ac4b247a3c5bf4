#pragma once
// What the live engine offers the application model's maintenance side: the
// fixes, run on its worker pool, and the maintenance history in the journal.
// The model treats an engine as able to run fixes and record force quits
// exactly when it has these operations; a scripted engine in tests may
// implement them in place of the real one.

#include "model/Engine.hpp"
#include "system/Fix.hpp"
#include "system/MaintenanceEvent.hpp"

#include <asio/awaitable.hpp>

#include <map>
#include <optional>
#include <vector>

namespace bw {

class LiveMaintenance {
public:
    virtual ~LiveMaintenance() = default;

    // Runs one fix off the caller's thread and answers what happened.
    virtual asio::awaitable<MaintenanceResult> runFix(Fix fix) = 0;
    // Writes one history event; journalUnavailable when it cannot.
    virtual asio::awaitable<EngineResult<void>> recordMaintenance(MaintenanceEvent event) = 0;
    virtual asio::awaitable<std::vector<MaintenanceEvent>> maintenanceHistory() = 0;
    // Nothing when the journal cannot be read.
    virtual asio::awaitable<std::optional<std::map<Fix, MaintenanceEvent>>> latestFixes() = 0;
};

} // namespace bw
