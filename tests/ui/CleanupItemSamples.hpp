/*
 * Builds scan items whose id, name, path and size all follow from one number, and a plan that
 * holds them in order.
 */
#pragma once
// Items and plans for the cleanup item list.

#include "model/Plan.hpp"
#include "model/SpotScan.hpp"

#include <optional>
#include <string>

namespace bw::test {

inline ScanItem listItem(int n, std::optional<SpotClass> override = std::nullopt) {
    ScanItem item;
    item.id = "item-" + std::to_string(n);
    item.name = "Item " + std::to_string(n);
    item.displayPath = "/tmp/item-" + std::to_string(n);
    item.size.allocated = 1'000'000LL * n;
    item.spotClassOverride = override;
    return item;
}

inline Plan listPlan(int count) {
    Plan plan;
    plan.id = "p";
    // Numbering starts at 1, so index 0 holds item-1 at 1,000,000 bytes.
    for (int i = 1; i <= count; ++i) plan.items.push_back(listItem(i));
    return plan;
}

} // namespace bw::test
