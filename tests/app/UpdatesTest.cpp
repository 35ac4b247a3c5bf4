#include "app/FeedUpdater.hpp"
#include "app/Updates.hpp"

#include "QtTestApp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

using Kind = UpdateBackend::CheckKind;
using CycleError = UpdateBackend::CycleError;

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
    FakeBackend* backend = nullptr;
    std::unique_ptr<Updates> updates;
    explicit UpdatesFixture(const UpdateFeedSettings& settings = configured, bool start = true) {
        updates = std::make_unique<Updates>(settings, start, [this](const UpdateFeedSettings&) {
            auto made = std::make_unique<FakeBackend>();
            backend = made.get();
            return made;
        });
    }
};

TEST(Updates, DisabledWithoutBothSettingsOrWhenNotStarted) {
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
        f.backend->events.cycleFinished(Kind::userInitiated, row.error);
        EXPECT_EQ(f.updates->checkResult(), row.text) << row.name;
        // The cycle is over: a late one changes nothing.
        f.backend->events.cycleFinished(Kind::userInitiated, CycleError{4007, "x"});
        EXPECT_EQ(f.updates->checkResult(), row.text) << row.name;
    }
}

TEST(Updates, ChecksThatCannotStartAndBackgroundFindings) {
    UpdatesFixture f;
    f.backend->events.foundValidUpdate();  // a background check's finding
    EXPECT_FALSE(f.updates->checkResult());

    f.backend->canCheck = false;
    f.updates->check();
    EXPECT_FALSE(f.updates->checkResult());
    EXPECT_EQ(f.backend->checks, 1) << "the backend is asked all the same";
    f.backend->events.cycleFinished(Kind::userInitiated, std::nullopt);
    EXPECT_FALSE(f.updates->checkResult());

    f.backend->canCheck = true;
    f.updates->check();
    f.updates->check();  // again while checking: the text stays, the backend is asked again
    EXPECT_EQ(f.updates->checkResult(), "Checking...");
    EXPECT_EQ(f.backend->checks, 3);

    f.updates->setAutomaticallyChecks(false);
    EXPECT_FALSE(f.backend->automatic);
    EXPECT_FALSE(f.updates->automaticallyChecks());
}

std::string feed(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><title>Brimwell</title>)" +
           items + "</channel></rss>";
}

std::string release(const std::string& version, const std::string& link, const std::string& extra = "") {
    return "<item><sparkle:version>" + version + "</sparkle:version>" + extra + "<link>" + link + "</link></item>";
}

TEST(FeedUpdater, EvaluatesTheFeedAgainstTheRunningVersion) {
    using Outcome = FeedUpdater::Outcome;
    const auto offer = [](const Outcome& o) { return o.offer ? o.offer->version + " " + o.offer->releasePage.value_or("-") : "none"; };
    const auto code = [](const Outcome& o) { return o.error ? o.error->code : 0; };

    Outcome o = FeedUpdater::evaluate(feed(release("0.10.0", "https://brimwell.example/0.10") +
                                           release("0.9.0", "https://brimwell.example/0.9")),
                                      "0.9.1");
    EXPECT_EQ(offer(o), "0.10.0 https://brimwell.example/0.10");
    EXPECT_EQ(code(o), 0);

    // A display version is what the user reads; an http page is not offered.
    o = FeedUpdater::evaluate(
        feed(release("12", "http://brimwell.example/r12", "<sparkle:shortVersionString>1.2</sparkle:shortVersionString>")),
        "0.1.0");
    EXPECT_EQ(offer(o), "1.2 -");

    // Same or older: nothing to offer; a release for another system is skipped.
    o = FeedUpdater::evaluate(feed(release("0.1.0", "https://b.example/") +
                                   release("9.0", "https://b.example/9", "<sparkle:os>windows</sparkle:os>")),
                              "0.1.0");
    EXPECT_EQ(offer(o), "none");
    EXPECT_EQ(code(o), UpdateBackend::noUpdateFound);

    o = FeedUpdater::evaluate(std::string("<html>"), "0.1.0");
    EXPECT_EQ(offer(o), "none");
    EXPECT_EQ(o.error->description, "The update check failed: the update feed could not be read.");
    o = FeedUpdater::evaluate(Result<std::string, UpdateError>(fail(UpdateError(FeedLoadError{28}))), "0.1.0");
    EXPECT_EQ(o.error->description, "The update check failed: request timed out.");
}

TEST(FeedUpdater, ChecksOnItsThreadAndDailyWhenAutomatic) {
    test::QtTestApp app;
    auto defaults = std::make_shared<MemoryUserDefaults>();
    int fetches = 0;
    std::vector<UpdateOffer> offers;
    FeedUpdater::Options options;
    options.feedURL = "https://updates.example.com/appcast.xml";
    options.currentVersion = "0.1.0";
    options.fetch = [&](const std::string& address) -> Result<std::string, UpdateError> {
        ++fetches;  // one at a time, so no race on the count
        EXPECT_EQ(address, "https://updates.example.com/appcast.xml");
        return feed(release("0.2.0", "https://brimwell.example/0.2"));
    };
    options.defaults = defaults;
    options.offer = [&](const UpdateOffer& o) { offers.push_back(o); };
    options.clock = [] { return Date::fromEpoch(2'000'000'000); };

    {
        // Automatic checks off: nothing runs by itself.
        FeedUpdater updater(options);
        test::QtTestApp::runUntil([] { return false; }, 100);
        EXPECT_EQ(fetches, 0);
        EXPECT_FALSE(updater.automaticallyChecks());

        std::vector<std::string> cycles;
        bool found = false;
        updater.setEvents({[&] { found = true; }, [&](Kind kind, std::optional<CycleError> error) {
                               cycles.push_back(std::to_string(static_cast<int>(kind)) + (error ? "error" : "ok"));
                           }});
        updater.checkForUpdates();
        EXPECT_FALSE(updater.canCheckForUpdates());
        updater.checkForUpdates();  // ignored while one runs
        ASSERT_TRUE(test::QtTestApp::runUntil([&] { return !cycles.empty(); }));
        EXPECT_TRUE(found);
        EXPECT_EQ(cycles, std::vector<std::string>{"0ok"});
        EXPECT_EQ(offers, (std::vector<UpdateOffer>{{"0.2.0", "https://brimwell.example/0.2"}}));
        EXPECT_EQ(fetches, 1);
        updater.setAutomaticallyChecks(true);
    }
    // Turned on and kept: a new start checks in the background once the last check is a day old.
    EXPECT_EQ(**defaults->value(FeedUpdater::automaticKey), "true");
    {
        FeedUpdater updater(options);
        EXPECT_TRUE(updater.automaticallyChecks());
        test::QtTestApp::runUntil([] { return false; }, 150);
        EXPECT_EQ(fetches, 1) << "checked again within the day";
    }
    options.clock = [] { return Date::fromEpoch(2'000'000'000 + FeedUpdater::dailySeconds); };
    {
        FeedUpdater updater(options);
        ASSERT_TRUE(test::QtTestApp::runUntil([&] { return offers.size() == 2; }));
        EXPECT_EQ(fetches, 2);
    }
}

} // namespace
} // namespace bw
