/*
 * Connects an update backend to observable state for the interface: one result text and the
 * automatic-check switch. The constructor makes a backend only when started with both settings and
 * a factory, then registers callbacks. A manual check raises a flag, and the backend's events
 * change the text only while it is raised; the end of a user-initiated cycle lowers it.
 */
#include "app/Updates.hpp"

#include "BuildInfo.hpp"

#include <QPointer>

namespace bw {

namespace {
std::optional<std::string> setting(const char* value) {
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}
} // namespace

UpdateFeedSettings UpdateFeedSettings::build() { return {setting(BW_UPDATE_FEED_URL), setting(BW_UPDATE_PUBLIC_KEY)}; }

Updates::Updates(const UpdateFeedSettings& settings, bool start, const MakeBackend& make, QObject* parent)
    : QObject(parent) {
    const bool configured =
        settings.feedURL && !settings.feedURL->empty() && settings.publicKey && !settings.publicKey->empty();
    // An empty std::function would throw when called, so the factory itself is tested too.
    if (start && configured && make) backend_ = make(settings);
    if (!backend_) return;
    // The callbacks hold a QPointer, which reads null once the object is gone, so a late event
    // does nothing.
    QPointer<Updates> self(this);
    backend_->setEvents({[self] {
                             if (self) self->foundValidUpdate();
                         },
                         [self](UpdateBackend::CheckKind kind, std::optional<UpdateBackend::CycleError> error) {
                             if (self) self->cycleFinished(kind, error);
                         }});
    automaticallyChecks_ = backend_->automaticallyChecks();
}

Updates::~Updates() = default;

void Updates::check() {
    if (!backend_) return;
    // The flag goes up before the backend is called, so an event raised during that call already
    // counts. A repeated request is still passed on but leaves the text alone.
    if (!checkingManually_ && backend_->canCheckForUpdates()) {
        checkingManually_ = true;
        setResult("Checking...");
    }
    backend_->checkForUpdates();
}

void Updates::setAutomaticallyChecks(bool on) {
    // The backend is told even when the value is unchanged; only the signal depends on a change.
    if (backend_) backend_->setAutomaticallyChecks(on);
    if (on == automaticallyChecks_) return;
    automaticallyChecks_ = on;
    Q_EMIT automaticallyChecksChanged();
}

void Updates::setResult(std::optional<std::string> text) {
    if (text == checkResult_) return;
    checkResult_ = std::move(text);
    Q_EMIT checkResultChanged();
}

void Updates::foundValidUpdate() {
    if (checkingManually_) setResult("Update available.");
}

void Updates::cycleFinished(UpdateBackend::CheckKind kind, const std::optional<UpdateBackend::CycleError>& error) {
    if (kind != UpdateBackend::CheckKind::userInitiated || !checkingManually_) return;
    checkingManually_ = false;
    if (!error) {
        // "Update available." set earlier in the cycle survives a finish without error; only the
        // initial text is replaced.
        if (checkResult_ == std::optional<std::string>("Checking...")) setResult("Check finished.");
    } else if (error->code == UpdateBackend::noUpdateFound) {
        setResult("No update available.");
    } else if (error->code == UpdateBackend::cancelled) {
        setResult("Update cancelled.");
    } else {
        setResult(error->description);
    }
}

} // namespace bw
