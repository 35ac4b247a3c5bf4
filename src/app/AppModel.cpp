#include "app/AppModel.hpp"

#include "app/AlertCenter.hpp"
#include "app/AlertRule.hpp"
#include "app/FleetDisplay.hpp"
#include "engine/LiveOperations.hpp"
#include "model/JSON.hpp"
#include "preview/PreviewEngine.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace bw {

namespace {

// A flag is set only by a stored JSON true; anything else, an unreadable
// store included, reads as false.
bool storedFlag(UserDefaults& defaults, const char* key) {
    auto stored = defaults.value(key);
    if (!stored || !*stored) return false;
    auto parsed = JSON::parse(**stored);
    return parsed && parsed->boolean() == std::optional<bool>(true);
}

void requireInterfaceThread() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        throw std::logic_error("AppModel must be built on the interface thread");
    }
}

} // namespace

AppModel::AppModel(std::shared_ptr<Engine> engine, std::shared_ptr<FleetModel> fleet,
                   std::shared_ptr<UserDefaults> defaults, asio::any_io_executor events, WallClock clock,
                   QObject* parent)
    : AppModel(std::move(engine), nullptr, std::move(fleet), std::move(defaults), std::move(events), std::move(clock),
               parent) {}

AppModel::AppModel(std::shared_ptr<PreviewEngine> preview, std::shared_ptr<FleetModel> fleet,
                   std::shared_ptr<UserDefaults> defaults, asio::any_io_executor events, WallClock clock,
                   QObject* parent)
    : AppModel(preview, preview, std::move(fleet), std::move(defaults), std::move(events), std::move(clock), parent) {}

AppModel::AppModel(std::shared_ptr<Engine> engine, std::shared_ptr<PreviewEngine> preview,
                   std::shared_ptr<FleetModel> fleet, std::shared_ptr<UserDefaults> defaults,
                   asio::any_io_executor events, WallClock clock, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), preview_(std::move(preview)), fleet_(std::move(fleet)),
      defaults_(std::move(defaults)), events_(std::move(events)), clock_(clock ? std::move(clock) : systemWallClock()) {
    requireInterfaceThread();
    if (!engine_ || !fleet_) throw std::invalid_argument("AppModel needs an engine and a fleet model");
    isPreview_ = preview_ != nullptr;
    live_ = dynamic_cast<LiveOperations*>(engine_.get());
    if (defaults_) {
        settings_ = BWSettings::load(*defaults_);
        showMenuSize_ = storedFlag(*defaults_, menuSizeKey);
        didOnboard_ = storedFlag(*defaults_, onboardedKey);
        if (!isPreview_) {
            AlertCenter::Options options;
            options.clock = clock_;
            notifications_ = std::make_shared<AlertCenter>(defaults_, std::move(options));
        }
    }
    now_ = clock_();
}

AppModel::~AppModel() = default;

void AppModel::setSettings(BWSettings value) {
    BWSettings old = std::exchange(settings_, std::move(value));
    // Observers (the shell restarts the servers, which read the store) are
    // told after the record is saved.
    observeSettings(old);
    Q_EMIT settingsChanged();
}

void AppModel::updateSettings(const std::function<void(BWSettings&)>& change) {
    BWSettings next = settings_;
    change(next);
    setSettings(std::move(next));
}

void AppModel::observeSettings(const BWSettings& old) {
    if (defaults_) {
        // The engine and the servers read their settings from the store; a
        // save that did not happen must not look like one that did.
        auto saved = settings_.save(*defaults_);
        if (!saved) setErrorMessage(std::string(settingsNotSaved));
    }
    if (notifications_ && AlertRule::newlyEnabled(old, settings_)) notifications_->requestFirstAccess();
    if (old.checkHomebrewAndNpm() != settings_.checkHomebrewAndNpm()) setUpdateReport(std::nullopt);
    if (old.policyVersion() != settings_.policyVersion()) {
        updateSelection({}, false);
        dismissReview();
    }
}

void AppModel::setShowMenuSize(bool value) {
    showMenuSize_ = value;
    storeFlag(menuSizeKey, showMenuSize_);
    Q_EMIT showMenuSizeChanged();
}

void AppModel::setDidOnboard(bool value) {
    didOnboard_ = value;
    storeFlag(onboardedKey, didOnboard_);
    Q_EMIT didOnboardChanged();
}

void AppModel::storeFlag(const char* key, bool value) {
    if (!defaults_) return;
    if (!defaults_->setValue(key, value ? "true" : "false")) setErrorMessage(std::string(settingsNotSaved));
}

std::string AppModel::sharingMessage() const {
    if (!settings_.fleetSharing()) return FleetDisplay::message(FleetSharingStatus{});
    if (sharingStatus_.kind == FleetSharingStatus::Kind::off) return startingSharing;
    return FleetDisplay::message(sharingStatus_);
}

} // namespace bw
