#pragma once
// What one walk returns: the entries it accepted, whether it had to leave
// something out, whether a recheck found walked entries changed, and the
// latest modification date it saw.

#include "platform/Date.hpp"
#include "scan/FootprintEntry.hpp"

#include <string>
#include <vector>

namespace bw {

struct WalkResult {
    // The start of the calendar (0001-01-01), before any real date.
    static constexpr Date distantPast = Date::fromEpoch(-62'135'596'800.0);

    std::vector<FootprintEntry> entries{}; // in walk order
    bool vetoedChild = false;              // entries is not the whole tree
    bool changed = false;
    Date newest = distantPast;
    // Entries refused because their names hold keys, secrets or histories
    // (CredentialRules::heldBackName), in walk order.
    std::vector<std::string> secrets{};

    friend bool operator==(const WalkResult&, const WalkResult&) = default;
};

} // namespace bw
