/*
 * Tests the update check at two levels. The first test hands feed text or a load failure straight
 * to FeedUpdater::evaluate, with no thread or network. The second runs whole updaters with a fake
 * fetch and a fixed clock, and starts three in turn over the same stored defaults to show what
 * survives a restart.
 */
#include "app/FeedUpdater.hpp"

#include "QtTestApp.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

using Kind = UpdateBackend::CheckKind;
using CycleError = UpdateBackend::CycleError;

// Declares the sparkle namespace that the items' tags rely on. Items go in as raw XML, so callers
// must pass well-formed elements.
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
    // Folds an outcome into one comparable string: "-" stands for an offer without a page, "none"
    // for no offer.
    const auto offer = [](const Outcome& o) {
        return o.offer ? o.offer->version + " " + o.offer->releasePage.value_or("-") : "none";
    };
    const auto code = [](const Outcome& o) { return o.error ? o.error->code : 0; };

    // Versions compare number by number. As plain text "0.10.0" would sort before "0.9.1" and
    // nothing would be offered.
    Outcome o = FeedUpdater::evaluate(
        feed(release("0.10.0", "https://brimwell.example/0.10") + release("0.9.0", "https://brimwell.example/0.9")),
        "0.9.1");
    EXPECT_EQ(offer(o), "0.10.0 https://brimwell.example/0.10");
    EXPECT_EQ(code(o), 0);

    // A display version is what the user reads; an http page is not offered.
    o = FeedUpdater::evaluate(feed(release("12", "http://brimwell.example/r12",
                                           "<sparkle:shortVersionString>1.2</sparkle:shortVersionString>")),
                              "0.1.0");
    // Build 12 decides that the release is newer, yet 1.2 is what the offer carries. Losing its
    // page does not cancel the offer.
    EXPECT_EQ(offer(o), "1.2 -");

    // Same or older: nothing to offer; a release for another system is skipped.
    o = FeedUpdater::evaluate(feed(release("0.1.0", "https://b.example/") +
                                   release("9.0", "https://b.example/9", "<sparkle:os>windows</sparkle:os>")),
                              "0.1.0");
    EXPECT_EQ(offer(o), "none");
    // Being up to date comes back as an error with its own code, not as an outcome without an
    // error.
    EXPECT_EQ(code(o), UpdateBackend::noUpdateFound);

    o = FeedUpdater::evaluate(std::string("<html>"), "0.1.0");
    EXPECT_EQ(offer(o), "none");
    EXPECT_EQ(o.error->description, "The update check failed: the update feed could not be read.");
    // A failed load travels in the same argument as the feed text, and its cause ends up behind
    // the same opening words as an unreadable feed.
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
    // The callbacks capture locals by reference, so those locals must outlive every updater. Each
    // updater lives in an inner block for that reason.
    options.fetch = [&](const std::string& address) -> Result<std::string, UpdateError> {
        ++fetches; // one at a time, so no race on the count
        EXPECT_EQ(address, "https://updates.example.com/appcast.xml");
        return feed(release("0.2.0", "https://brimwell.example/0.2"));
    };
    options.defaults = defaults;
    options.offer = [&](const UpdateOffer& o) { offers.push_back(o); };
    options.clock = [] { return Date::fromEpoch(2'000'000'000); };

    {
        // Automatic checks off: nothing runs by itself.
        FeedUpdater updater(options);
        // The condition is never true, so this runs for the full time and gives an unwanted check
        // the chance to show itself.
        test::QtTestApp::runUntil([] { return false; }, 100);
        EXPECT_EQ(fetches, 0);
        EXPECT_FALSE(updater.automaticallyChecks());

        std::vector<std::string> cycles;
        bool found = false;
        updater.setEvents({[&] { found = true; },
                           [&](Kind kind, std::optional<CycleError> error) {
                               cycles.push_back(std::to_string(static_cast<int>(kind)) + (error ? "error" : "ok"));
                           }});
        updater.checkForUpdates();
        // The check is marked as running before checkForUpdates returns, which is what lets the
        // second call be ignored.
        EXPECT_FALSE(updater.canCheckForUpdates());
        updater.checkForUpdates(); // ignored while one runs
        // Waits for the end of the cycle. The found event and the offer must have arrived by then,
        // as they are checked without another wait.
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
        // The manual check above counts as the last one, and the clock has not moved, so no check
        // is due.
        FeedUpdater updater(options);
        EXPECT_TRUE(updater.automaticallyChecks());
        test::QtTestApp::runUntil([] { return false; }, 150);
        EXPECT_EQ(fetches, 1) << "checked again within the day";
    }
    // Exactly one day later is already enough. The clock is swapped between updaters, since each
    // is built from the options as they stand.
    options.clock = [] { return Date::fromEpoch(2'000'000'000 + FeedUpdater::dailySeconds); };
    {
        FeedUpdater updater(options);
        // The same version is offered a second time: an earlier offer of 0.2.0 does not silence
        // it.
        ASSERT_TRUE(test::QtTestApp::runUntil([&] { return offers.size() == 2; }));
        EXPECT_EQ(fetches, 2);
    }
}

} // namespace
} // namespace bw
