/*
 * Checks how Updates turns backend events into the text shown for a user's update check, and when
 * it has no backend at all. The fixture's factory keeps a pointer to the fake it hands over; a
 * test calls check() and then fires the stored events by hand, in the order it wants. The text
 * belongs to the user's check: it is set when the check starts, replaced when a user-initiated
 * cycle ends, and left alone by events outside that span.
 */
#include "app/Updates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using Kind = UpdateBackend::CheckKind;
using CycleError = UpdateBackend::CycleError;

// Nothing here starts or ends a cycle by itself; a request is only counted. Tests fire events
// right after construction, so Updates has to hand them over in its constructor.
struct FakeBackend final : UpdateBackend {
    Events events;
    bool canCheck = true;
    bool automatic = true;
    int checks = 0;
    void setEvents(Events e) override { events = std::move(e); }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecks() const override { return automatic; }
    void setAutomaticallyChecks(bool on) override { automatic = on; }
    void checkForUpdates() override { ++checks; }
};

const UpdateFeedSettings configured{"https://updates.example.com/appcast.xml", "key"};

struct UpdatesFixture {
    // Borrowed from the object that updates was given. It stays null when the factory was not
    // called, which is how the disabled rows tell that no backend was made.
    FakeBackend* backend = nullptr;
    std::unique_ptr<Updates> updates;
    explicit UpdatesFixture(const UpdateFeedSettings& settings = configured, bool start = true) {
        updates = std::make_unique<Updates>(settings, start, [this](const UpdateFeedSettings&) {
            auto made = std::make_unique<FakeBackend>();
            // Taken before the return gives ownership away.
            backend = made.get();
            return made;
        });
    }
};

TEST(Updates, DisabledWithoutBothSettingsOrWhenNotStarted) {
    // One thing is wrong in each row: not started, no address, an empty key, an empty address. An
    // empty string counts as missing, like nullopt.
    const std::vector<std::pair<UpdateFeedSettings, bool>> rows = {
        {configured, false},
        {{std::nullopt, "key"}, true},
        {{"https://updates.example.com/appcast.xml", ""}, true},
        {{"", "key"}, true},
    };
    for (const auto& [settings, start] : rows) {
        UpdatesFixture f(settings, start);
        EXPECT_FALSE(f.updates->enabled());
        EXPECT_EQ(f.backend, nullptr);
        EXPECT_FALSE(f.updates->automaticallyChecks());
        f.updates->check();
        EXPECT_FALSE(f.updates->checkResult());
    }
    // The build's own settings are empty.
    EXPECT_FALSE(UpdateFeedSettings::build().feedURL);
    EXPECT_FALSE(UpdateFeedSettings::build().publicKey);
}

TEST(Updates, UserCheckTexts) {
    struct Row {
        const char* name;
        bool found;
        std::optional<CycleError> error;
        std::optional<std::string> text;
    };
    // Codes 1001 and 4007 have texts of their own and the message "x" is dropped, while code 7
    // shows its message as it is. Without an error the text depends on whether a finding came
    // during the check.
    const std::vector<Row> rows = {
        {"nothing found", false, std::nullopt, "Check finished."},
        {"found", true, std::nullopt, "Update available."},
        {"no update", false, CycleError{1001, "x"}, "No update available."},
        {"cancelled", false, CycleError{4007, "x"}, "Update cancelled."},
        {"failed", false, CycleError{7, "The update check failed: request timed out."},
         "The update check failed: request timed out."},
    };
    for (const auto& row : rows) {
        UpdatesFixture f;
        ASSERT_TRUE(f.updates->enabled());
        EXPECT_TRUE(f.updates->automaticallyChecks());
        f.updates->check();
        EXPECT_EQ(f.updates->checkResult(), "Checking...") << row.name;
        EXPECT_EQ(f.backend->checks, 1);
        if (row.found) f.backend->events.foundValidUpdate();
        // Background cycles and information-only ones leave the text alone.
        f.backend->events.cycleFinished(Kind::background, CycleError{1001, "x"});
        // If the background cycle had closed the check, this one would come too late and the first
        // row would read "No update available." instead of "Check finished."
        f.backend->events.cycleFinished(Kind::userInitiated, row.error);
        EXPECT_EQ(f.updates->checkResult(), row.text) << row.name;
        // The cycle is over: a late one changes nothing.
        f.backend->events.cycleFinished(Kind::userInitiated, CycleError{4007, "x"});
        EXPECT_EQ(f.updates->checkResult(), row.text) << row.name;
    }
}

TEST(Updates, ChecksThatCannotStartAndBackgroundFindings) {
    UpdatesFixture f;
    f.backend->events.foundValidUpdate(); // a background check's finding
    EXPECT_FALSE(f.updates->checkResult());

    f.backend->canCheck = false;
    f.updates->check();
    EXPECT_FALSE(f.updates->checkResult());
    EXPECT_EQ(f.backend->checks, 1) << "the backend is asked all the same";
    // No check is open, as the refused one set no text, so the end of a user cycle has nothing to
    // replace.
    f.backend->events.cycleFinished(Kind::userInitiated, std::nullopt);
    EXPECT_FALSE(f.updates->checkResult());

    f.backend->canCheck = true;
    f.updates->check();
    f.updates->check(); // again while checking: the text stays, the backend is asked again
    EXPECT_EQ(f.updates->checkResult(), "Checking...");
    // One request while the backend could not check, then two more.
    EXPECT_EQ(f.backend->checks, 3);

    f.updates->setAutomaticallyChecks(false);
    EXPECT_FALSE(f.backend->automatic);
    EXPECT_FALSE(f.updates->automaticallyChecks());
}

} // namespace
} // namespace bw
