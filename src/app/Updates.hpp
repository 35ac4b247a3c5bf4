#pragma once
// The application's own updates: whether they are checked at all, a check the
// user asked for, the automatic-check switch, and the outcome of a user's
// check as one short text. The checking itself is the backend's (the feed
// checker in app/FeedUpdater.hpp, or a fake in tests). Without both build
// settings, the feed address and its key, no backend is made: no menu item,
// and check() does nothing. Installing is not the application's: a Linux
// install belongs to its package manager or build, so a newer version is
// only offered as its release page. Interface thread.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bw {

// What the application reads of its update settings.
struct UpdateFeedSettings {
    std::optional<std::string> feedURL;
    std::optional<std::string> publicKey;
    static UpdateFeedSettings build(); // the build settings
};

// The machinery that checks for updates; its events come on the interface thread.
class UpdateBackend {
public:
    enum class CheckKind { userInitiated = 0, background = 1, informationOnly = 2 };
    static constexpr int noUpdateFound = 1001;
    static constexpr int cancelled = 4007;
    struct CycleError {
        int code = 0; // noUpdateFound, cancelled, or another code
        std::string description;
    };
    struct Events {
        std::function<void()> foundValidUpdate;
        std::function<void(CheckKind, std::optional<CycleError>)> cycleFinished;
    };

    virtual ~UpdateBackend() = default;
    virtual void setEvents(Events events) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
};

class Updates final : public QObject {
    Q_OBJECT
public:
    using MakeBackend = std::function<std::unique_ptr<UpdateBackend>(const UpdateFeedSettings&)>;

    // `start` false (preview, renders) or a missing or empty setting: disabled.
    Updates(const UpdateFeedSettings& settings, bool start, const MakeBackend& make, QObject* parent = nullptr);
    ~Updates() override;

    bool enabled() const { return backend_ != nullptr; }
    void check();
    const std::optional<std::string>& checkResult() const { return checkResult_; }
    bool automaticallyChecks() const { return automaticallyChecks_; }
    void setAutomaticallyChecks(bool on);

Q_SIGNALS:
    void checkResultChanged();
    void automaticallyChecksChanged();

private:
    void setResult(std::optional<std::string> text);
    void foundValidUpdate();
    void cycleFinished(UpdateBackend::CheckKind kind, const std::optional<UpdateBackend::CycleError>& error);

    std::unique_ptr<UpdateBackend> backend_;
    bool checkingManually_ = false;
    std::optional<std::string> checkResult_;
    bool automaticallyChecks_ = false;
};

} // namespace bw
