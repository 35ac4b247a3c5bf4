#pragma once
// A plan as the engine stores it: the Plan clients see, the scan record of
// every item (in item order), the settings fingerprint under which it was
// made and the system uptime at that moment. Also the validity window of a
// review (ReviewFreshness) and the two operations on a plan status that total
// its outcomes and finish it.
//
// The settings fingerprint covers every field of the settings record, so any
// change of any setting gives a new fingerprint; it is compared as text only.

#include "model/BWSettings.hpp"
#include "model/DiskStatus.hpp"
#include "model/Plan.hpp"
#include "platform/Date.hpp"
#include "scan/ScanRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

struct StoredPlan {
    Plan plan;                           // made with state draft; the live state is the plan's status
    std::vector<ScanRecord> records;     // one per item, in item order
    std::string policy;                  // the settings fingerprint when the plan was made
    std::optional<double> createdUptime; // system uptime (seconds) when the plan was made

    // The settings fingerprint: SHA-256 of the settings record's JSON form
    // (sorted keys, ISO 8601 dates, non-finite numbers written as the strings
    // "Infinity", "-Infinity" and "NaN"), as 64 lower-case hexadecimal
    // characters. It cannot fail: a record with text that is not UTF-8 is
    // hashed in a second form of its own (every text as hexadecimal bytes,
    // behind a byte that starts no JSON text), so two different records never
    // share a fingerprint because one of them could not be written.
    static std::string version(const BWSettings& settings);

    friend bool operator==(const StoredPlan&, const StoredPlan&) = default;

    // JSON form: "plan", "records", "policy", "createdUptime" (left out when
    // absent); the first three are required on reading.
    template <class C>
    static void coding(C& c) {
        c.field("plan", &StoredPlan::plan);
        c.field("records", &StoredPlan::records);
        c.field("policy", &StoredPlan::policy);
        c.field("createdUptime", &StoredPlan::createdUptime);
    }
};

// The validity window of a review or a plan, tested on the wall clock and,
// when the uptime at creation is known, on the system uptime too (so that
// setting the clock back does not stretch it).
struct ReviewFreshness {
    Date created;
    Date expires;
    std::optional<double> uptime; // system uptime at creation; absent skips the uptime test

    ReviewFreshness(Date created, Date expires, std::optional<double> uptime)
        : created(created), expires(expires), uptime(uptime) {}

    // `expires` is `created` plus `lifetime` seconds.
    static ReviewFreshness lasting(Date created, double lifetime, std::optional<double> uptime);
    // The same with the current system uptime.
    static ReviewFreshness lasting(Date created, double lifetime);

    // Expired when `now` is before `created` or at/after `expires`, or when at
    // least the wall-clock lifetime has passed on the uptime clock.
    bool expired(Date now, double currentUptime) const;
    bool expired(Date now) const;

    friend bool operator==(const ReviewFreshness&, const ReviewFreshness&) = default;
};

// A status of `state` with no outcomes, zero totals and nothing else set.
PlanStatus blankStatus(std::string planID, PlanState state);

// movedToTrash: the bytes of the moved outcomes; deleted: the bytes of the
// deleted ones. Sums saturate at the 64-bit range.
void updateTotals(PlanStatus& status);

// State done, totals updated, availableAfter/availableAfterAt from the volume
// (both absent without one), finishedAt `at`.
void finish(PlanStatus& status, Date at, const std::optional<VolumeStatus>& volume);

} // namespace bw
