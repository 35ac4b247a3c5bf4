#pragma once
// The engine state's cores, for the engine's tests: touched only while no
// operation runs (the event loop idle, this thread standing in for the
// strand).

#include "engine/EngineState.hpp"

namespace bw {

struct EngineCoresForTests {
    static ScanStore& scans(EngineState& state) { return state.scans_; }
    static PlanBook& plans(EngineState& state) { return state.plans_; }
    static DiskFleetStatus& status(EngineState& state) { return state.status_; }
    static AppRemoval& apps(EngineState& state) { return state.apps_; }
    static bool scanRunning(const EngineState& state) { return state.activeScan_.has_value(); }
};

namespace test {
inline ScanStore& scans(EngineState& state) { return EngineCoresForTests::scans(state); }
inline PlanBook& plans(EngineState& state) { return EngineCoresForTests::plans(state); }
inline DiskFleetStatus& status(EngineState& state) { return EngineCoresForTests::status(state); }
inline AppRemoval& apps(EngineState& state) { return EngineCoresForTests::apps(state); }
} // namespace test

} // namespace bw
