/*
 * Makes plans of 1,000-byte items and backup statuses dated back from one fixed moment, so totals
 * and ages are the same on every run.
 */
#pragma once
// Plans and backup statuses the cleanup panels are shown with.

#include "model/FleetSummary.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"

#include <string>

namespace bw::test {

inline const Date panelNow = Date::fromEpoch(1'800'000'000);

inline Plan panelPlan(int items, PlanKind kind = PlanKind::standard) {
    Plan plan;
    plan.id = "plan";
    for (int i = 0; i < items; ++i) {
        ScanItem item;
        item.id = "i" + std::to_string(i);
        item.name = "Item " + std::to_string(i);
        item.size.allocated = 1000;
        plan.items.push_back(item);
    }
    // Three items give 3,000, the sum of their allocated sizes; the long long factor keeps the
    // product from overflowing int.
    plan.upTo = 1000LL * items;
    plan.storedKind = kind;
    return plan;
}

inline BackupStatus backupAgo(double seconds) {
    BackupStatus b;
    b.configured = true;
    b.lastBackup = panelNow.adding(-seconds);
    return b;
}

} // namespace bw::test
