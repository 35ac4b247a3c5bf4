#pragma once
// The update backend of this build: reads the application's own appcast over
// HTTPS (at most 1 MiB, one deadline, certificates verified), picks the newest
// release for this machine, and when it is newer than the running version
// offers it: its version and, when the feed gives one over HTTPS, its release
// page. Nothing is downloaded or installed. While automatic checks are on, a
// background check runs when the last check is a day old (looked at hourly
// and at start). The switch and the last check's time live in the user
// defaults. One check at a time; the download runs on a thread of its own and
// its outcome comes back on the interface thread.

#include "app/ShellLoop.hpp"
#include "app/Updates.hpp"
#include "platform/Date.hpp"
#include "platform/Result.hpp"
#include "platform/UserDefaults.hpp"
#include "system/UpdateChecks.hpp"

#include <QObject>

#include <chrono>
#include <memory>
#include <thread>

namespace bw {

struct UpdateOffer {
    std::string version;                    // the display version (the build number when none)
    std::optional<std::string> releasePage; // https only
    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

class FeedUpdater final : public UpdateBackend {
public:
    static constexpr const char* automaticKey = "BWAutomaticUpdateChecks";
    static constexpr const char* lastCheckKey = "BWLastUpdateCheck";
    static constexpr double dailySeconds = 86400;

    using Fetch = std::function<Result<std::string, UpdateError>(const std::string& address)>;
    struct Options {
        std::string feedURL;
        std::string currentVersion;
        Fetch fetch;                            // default: HTTPSFeed::fetch
        std::shared_ptr<UserDefaults> defaults; // null: nothing is kept
        std::function<void(const UpdateOffer&)> offer;
        WallClock clock = systemWallClock();
        std::chrono::milliseconds lookEvery = std::chrono::hours(1);
    };

    // What one feed download means for the running version.
    struct Outcome {
        std::optional<UpdateOffer> offer; // a newer release
        std::optional<CycleError> error;  // none found (noUpdateFound) or a failure
    };
    static Outcome evaluate(const Result<std::string, UpdateError>& feed, const std::string& currentVersion);

    explicit FeedUpdater(Options options);
    ~FeedUpdater() override;

    void setEvents(Events events) override { events_ = std::move(events); }
    bool canCheckForUpdates() const override { return !running_; }
    bool automaticallyChecks() const override { return automatic_; }
    void setAutomaticallyChecks(bool on) override;
    void checkForUpdates() override { start(CheckKind::userInitiated); }

private:
    void start(CheckKind kind);
    void finished(CheckKind kind, Outcome outcome);
    void lookForDailyCheck();

    Options options_;
    Events events_;
    bool automatic_ = false;
    bool running_ = false;
    std::thread worker_;
    QObject context_; // results are delivered only while it lives
    std::unique_ptr<ShellLoop> daily_;
};

} // namespace bw
