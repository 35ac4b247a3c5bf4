/*
 * Checks the two wordings of a maintenance result, text() and recordedText(), for each outcome
 * with and without a detail.
 */
#include "system/MaintenanceEvent.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

using Outcome = MaintenanceResult::Outcome;

// The wordings differ in one case only: a request without a detail reads "Requested" in one and
// "Result not recorded" in the other. A cancelled result drops its detail, while a failure without
// one says "Unknown reason".
TEST(MaintenanceResult, Texts) {
    struct Case {
        MaintenanceResult result;
        const char *text, *recorded;
    } cases[] = {
        {{Outcome::requested, std::nullopt}, "Requested", "Result not recorded"},
        {{Outcome::requested, "Opened Startup Applications settings"},
         "Requested. Opened Startup Applications settings",
         "Requested. Opened Startup Applications settings"},
        {{Outcome::done, std::nullopt}, "Done", "Done"},
        {{Outcome::done, "File manager relaunched"}, "Done. File manager relaunched", "Done. File manager relaunched"},
        {{Outcome::cancelled, std::nullopt}, "Cancelled", "Cancelled"},
        {{Outcome::cancelled, "ignored"}, "Cancelled", "Cancelled"},
        {{Outcome::failed, std::nullopt}, "Failed: Unknown reason", "Failed: Unknown reason"},
        {{Outcome::failed, "Command timed out"}, "Failed: Command timed out", "Failed: Command timed out"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.text(), c.text);
        EXPECT_EQ(c.result.recordedText(), c.recorded);
    }
}

} // namespace
} // namespace bw
