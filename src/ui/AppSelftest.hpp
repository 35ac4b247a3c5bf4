#pragma once
// The application's own checks for `--selftest`, run after the engine's and
// the agent's: the bundled fonts, display texts, gauge fractions, the home
// folder map, spot badges and the alert cooldown. Each builds its own fixtures and touches no
// user setting, file, key store or network.

#include "model/Selftest.hpp"

#include <vector>

namespace bw {

struct AppSelftest {
    static std::vector<SelftestCheck> checks();

    // The home map at 620 × 146 on fixed inputs: tiles fold, the side column
    // stays readable.
    static bool homeMapLayout();
};

} // namespace bw
