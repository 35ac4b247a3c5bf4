#pragma once
// The application's own checks for `--selftest`, run after the engine's and
// the agent's, in this order: version order of update feeds, the bundled
// fonts, the package-check setting, the home folder map, gauge fractions,
// display texts, spot badges, the hatch and the selection rules, the alert
// rules, the command-line link installer, the preview fixtures, then the two
// offscreen rendering checks. Each builds its own fixtures (fixture models,
// an in-memory store, a temporary folder) and touches no user setting, file,
// key store or network. A check never throws; it fails.
//
// Without a screen the two rendering checks fail (the first says why),
// unless BW_ALLOW_SKIP is exactly "1": then they are left out and one line
// says so. The checks that draw or build models need the QApplication that
// `--selftest` makes, on its thread.

#include "model/Selftest.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct AppSelftest {
    static std::vector<SelftestCheck> checks();
    // With the screen probe, the value of BW_ALLOW_SKIP and the line printer given.
    static std::vector<SelftestCheck> checks(const std::function<bool()>& hasWindowServer,
                                             const std::optional<std::string>& allowSkip,
                                             const std::function<void(std::string_view)>& print);

    // The home map at 620 × 146 on fixed inputs: tiles fold, the side column
    // stays readable.
    static bool homeMapLayout();
};

} // namespace bw
