// Fix status lines, decided without widgets.

#include "ui/FixesPresenter.hpp"

#include "app/AppModel.hpp"
#include "app/Display.hpp"
#include "platform/FileStatus.hpp"
#include "ui/InstalledAppsPresenter.hpp"
#include "ui/MemoryPresenter.hpp"
#include "ui/WatchRows.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

TEST(FixesPresenter, StatusLastRunAndLock) {
    const MaintenanceEvent dock{"e1", "dock", std::nullopt, Date::fromEpoch(1'700'000'000),
                                MaintenanceResult::failed("Command exited with code 1")};
    FixInputs in;
    // No history at all differs from a history without this fix: while latestFixes is unset the
    // line reads unknown, and once the map exists a fix absent from it reads as never run.
    EXPECT_EQ(lastRunLine(Fix::dock, in), "Last run unknown");
    EXPECT_EQ(fixStatus(Fix::dock, in).kind, FixStatusKind::none);
    in.latestFixes = std::map<Fix, MaintenanceEvent>{{Fix::dock, dock}};
    EXPECT_EQ(lastRunLine(Fix::finder, in), "Never run");
    EXPECT_EQ(lastRunLine(Fix::dock, in), "Last run " + Display::date(dock.at));
    EXPECT_EQ(fixStatus(Fix::dock, in), (FixStatus{FixStatusKind::recorded, "Failed: Command exited with code 1"}));
    // From here each input is laid over the one before without clearing it, which fixes the
    // precedence: a running fix hides an error, and an error hides the recorded result.
    in.fixErrors[Fix::dock] = "Failed: History could not be written.";
    EXPECT_EQ(fixStatus(Fix::dock, in).kind, FixStatusKind::error);
    in.runningFix = Fix::dock;
    EXPECT_EQ(fixStatus(Fix::dock, in), (FixStatus{FixStatusKind::running, "Running..."}));
    // Any running fix disables every button; so does the preview lock.
    EXPECT_FALSE(presentFix(Fix::dns, in).enabled);
    // The dock's error is still in the inputs here, and it does not keep another fix's button
    // disabled.
    in.runningFix.reset();
    EXPECT_TRUE(presentFix(Fix::dns, in).enabled);
    in.locked = true;
    EXPECT_FALSE(presentFix(Fix::dns, in).enabled);

    // The inputs are still locked. The lock disables the button but leaves the questions the row
    // announces as they are.
    const FixRow dns = presentFix(Fix::dns, in);
    EXPECT_TRUE(dns.asksFirst);
    EXPECT_TRUE(dns.asksPassword);
    EXPECT_EQ(presentFix(Fix::loginItems, in).button, "Open");
    EXPECT_FALSE(presentFix(Fix::quickLook, in).asksFirst);
    // With true the whole list of five shows though no facility is given; with false the
    // facilities alone decide, so an empty set gives an empty list.
    EXPECT_EQ(listedFixes(true, {}).size(), 5u);
    EXPECT_TRUE(listedFixes(false, {}).empty());
    EXPECT_EQ(listedFixes(false, {{Facility::dnsFix, Facility::loginItemsFix}}),
              (std::vector<Fix>{Fix::dns, Fix::loginItems}));

    LaunchJob job;
    job.id = "/x.desktop";
    job.missing = true;
    // The second argument decides whether a signer is spoken of at all. With true a job without a
    // signer still gets a line saying so; the next test passes false and gets none, even for a job
    // that has one.
    const LaunchJobRow row = presentLaunchJob(job, true);
    EXPECT_EQ(row.label, "Unknown label");
    EXPECT_FALSE(row.program);
    EXPECT_EQ(row.signer, "Signer unknown");
    EXPECT_EQ(row.status, "Unknown");
    EXPECT_TRUE(row.missing);
    job.signer = "Example Team";
    EXPECT_EQ(presentLaunchJob(job, true).signer, "Signed by Example Team");
}

// On a live machine nothing is signed, and the note that names Startup
// Applications shows only where that panel is installed.
TEST(FixesPresenter, LiveMachineWordsFollowItsFacilities) {
    LaunchJob job;
    job.id = "/x.desktop";
    EXPECT_FALSE(presentLaunchJob(job, false).signer);
    job.signer = "Example Team";
    EXPECT_FALSE(presentLaunchJob(job, false).signer);

    // The note needs either the first argument or the login items facility. Another facility, such
    // as the DNS one, does not bring it out.
    EXPECT_EQ(backgroundItemsHint(true, {}), backgroundItemsNote);
    EXPECT_EQ(backgroundItemsHint(false, {{Facility::loginItemsFix}}), backgroundItemsNote);
    EXPECT_FALSE(backgroundItemsHint(false, {{Facility::dnsFix}}));
}

} // namespace
} // namespace bw
