/*
 * Checks an update feed on a worker thread and reports the outcome on the interface thread. The
 * timed look and the user's request both go through start, which lets one check run at a time; the
 * worker downloads and evaluates, then queues the outcome for finished, which clears running_ and
 * calls the listeners. A failed check and one without a newer release both end as an error without
 * an offer.
 */
#include "app/FeedUpdater.hpp"

#include "system/AppcastParser.hpp"
#include "system/HTTPSFeed.hpp"
#include "system/VersionCompare.hpp"

#include <cstdlib>

namespace bw {

FeedUpdater::Outcome FeedUpdater::evaluate(const Result<std::string, UpdateError>& feed,
                                           const std::string& currentVersion) {
    if (!feed)
        return {std::nullopt, CycleError{1, "The update check failed: " + UpdateChecks::failure(feed.error()) + "."}};
    const auto items = AppcastParser::parse(*feed);
    if (!items) return {std::nullopt, CycleError{2, "The update check failed: the update feed could not be read."}};
    // Releases for another system version range are not for this machine.
    const auto newest = AppcastParser::newest(
        *items, "", [](const std::string& a, const std::string& b) { return compareVersions(a, b); });
    // An equal version is no update either.
    if (!newest || compareVersions(newest->version, currentVersion) != std::weak_ordering::greater)
        return {std::nullopt, CycleError{noUpdateFound, "No update available."}};
    // shortVersion is only shown; the comparison above used version. A release page that is not
    // valid is left out, and the offer still stands.
    UpdateOffer offer{newest->shortVersion.value_or(newest->version), std::nullopt};
    if (newest->releasePage && HTTPSFeed::valid(newest->releasePage)) offer.releasePage = newest->releasePage;
    return {std::move(offer), std::nullopt};
}

FeedUpdater::FeedUpdater(Options options) : options_(std::move(options)) {
    if (!options_.fetch) options_.fetch = [](const std::string& address) { return HTTPSFeed::fetch(address); };
    if (options_.defaults) {
        if (auto stored = options_.defaults->value(automaticKey); stored && *stored) automatic_ = **stored == "true";
    }
    daily_ = std::make_unique<ShellLoop>(options_.lookEvery, [this](std::function<void()> done) {
        lookForDailyCheck();
        done();
    });
    daily_->start();
}

FeedUpdater::~FeedUpdater() {
    daily_->cancel();
    // A download in flight ends within its own deadline.
    if (worker_.joinable()) worker_.join();
}

void FeedUpdater::setAutomaticallyChecks(bool on) {
    automatic_ = on;
    if (options_.defaults) (void)options_.defaults->setValue(automaticKey, on ? "true" : "false");
}

void FeedUpdater::lookForDailyCheck() {
    if (!automatic_ || running_) return;
    if (options_.defaults) {
        // Without a stored time the check is due at once. At 86,399 seconds after the last one it
        // still waits; at 86,400 it runs.
        if (auto stored = options_.defaults->value(lastCheckKey); stored && *stored) {
            const double last = std::strtod((*stored)->c_str(), nullptr);
            if (options_.clock().secondsSince(Date::fromEpoch(last)) < dailySeconds) return;
        }
    }
    start(CheckKind::background);
}

void FeedUpdater::start(CheckKind kind) {
    if (running_) return;
    running_ = true;
    // An ended worker stays joinable until joined, and assigning over a joinable std::thread ends
    // the program. The wait is short, since running_ is cleared only after the worker has posted
    // its outcome.
    if (worker_.joinable()) worker_.join();
    // Stored before the download, so a failed check also counts and the next background check
    // waits a day.
    if (options_.defaults) (void)options_.defaults->setValue(lastCheckKey, std::to_string(options_.clock().sinceEpoch));
    // The destructor joins the thread before the context goes, so the post
    // always finds it; once it is gone, Qt drops the queued call.
    worker_ =
        std::thread([this, kind, fetch = options_.fetch, url = options_.feedURL, current = options_.currentVersion] {
            Outcome outcome = evaluate(fetch(url), current);
            QMetaObject::invokeMethod(
                &context_, [this, kind, outcome = std::move(outcome)]() mutable { finished(kind, std::move(outcome)); },
                Qt::QueuedConnection);
        });
}

void FeedUpdater::finished(CheckKind kind, Outcome outcome) {
    // Cleared first, so a listener that asks canCheckForUpdates() already gets true.
    running_ = false;
    if (outcome.offer) {
        if (events_.foundValidUpdate) events_.foundValidUpdate();
        if (options_.offer) options_.offer(*outcome.offer);
    }
    if (events_.cycleFinished) events_.cycleFinished(kind, outcome.error);
}

} // namespace bw
