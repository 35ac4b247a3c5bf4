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

void AppModel::setSettings(BWSettings value, UnreadableStore unreadable) {
    BWSettings old = std::exchange(settings_, std::move(value));
    // Observers (the shell restarts the servers, which read the store) are
    // told after the record is saved.
    observeSettings(old, unreadable);
    Q_EMIT settingsChanged();
}

void AppModel::updateSettings(const std::function<void(BWSettings&)>& change, UnreadableStore unreadable) {
    BWSettings next = settings_;
    change(next);
    setSettings(std::move(next), unreadable);
}

std::optional<std::string> AppModel::saveSettings(UnreadableStore unreadable) {
    auto saved = settings_.save(*defaults_, unreadable);
    if (!saved) {
        switch (saved.error()) {
        case SettingsSaveError::unreadableNotKept: return std::string(settingsUnreadableNotKept);
        case SettingsSaveError::storedValueUnreadable:
        case SettingsSaveError::storeUnreadable:
            // Set aside, a store that still cannot be read is not one a change replaces.
            if (unreadable == UnreadableStore::keep) return std::string(settingsUnreadableNotSaved);
            break;
        case SettingsSaveError::encodingFailed:
        case SettingsSaveError::writeFailed: break;
        }
        return std::string(settingsNotSaved);
    }
    switch (*saved) {
    case SettingsSaveOutcome::written:
    case SettingsSaveOutcome::unchanged: break;
    case SettingsSaveOutcome::skippedUnreadableRecord: return std::string(settingsUnreadableNotSaved);
    case SettingsSaveOutcome::replacedUnreadable: settingsFileReplaced(); break;
    }
    return std::nullopt;
}

void AppModel::settingsFileReplaced() {
    // The record in the store is now this one and reads: cleanup and the
    // servers go by it. The flags the unreadable file held go back in, so the
    // banner's words about unsaved or unreadable settings are done.
    settings_ = BWSettings::load(*defaults_);
    const bool flagsStored = defaults_->setValue(menuSizeKey, showMenuSize_ ? "true" : "false").ok() &&
                             defaults_->setValue(onboardedKey, didOnboard_ ? "true" : "false").ok();
    if (!errorMessage_) return;
    std::string banner = *errorMessage_;
    if (auto at = banner.find(unreadableSettingsLine_); !unreadableSettingsLine_.empty() && at != std::string::npos) {
        // The banner's lines are joined by one space.
        std::size_t length = unreadableSettingsLine_.size();
        if (at > 0 && banner[at - 1] == ' ') {
            --at;
            ++length;
        } else if (at + length < banner.size() && banner[at + length] == ' ') {
            ++length;
        }
        banner.erase(at, length);
    }
    if (flagsStored && (banner == settingsNotSaved || banner == settingsUnreadableNotSaved)) banner.clear();
    if (banner != *errorMessage_) setErrorMessage(banner.empty() ? std::nullopt : std::optional<std::string>(banner));
}

void AppModel::observeSettings(const BWSettings& old, UnreadableStore unreadable) {
    if (defaults_) {
        // The engine and the servers read their settings from the store; a
        // save that did not happen must not look like one that did. So the
        // record goes back to what it was, which is what the store holds;
        // only over a settings file that cannot be read is the change held,
        // to be written with the whole record by the first change in Settings.
        auto failure = saveSettings(unreadable);
        if (failure && *failure != settingsUnreadableNotSaved) settings_ = old;
        reportSettingsSave(std::move(failure));
    }
    if (notifications_ && AlertRule::newlyEnabled(old, settings_)) notifications_->requestFirstAccess();
    if (old.checkHomebrewAndNpm() != settings_.checkHomebrewAndNpm()) setUpdateReport(std::nullopt);
    if (old.policyVersion() != settings_.policyVersion()) {
        updateSelection({}, false);
        dismissReview();
    }
}

void AppModel::reportSettingsSave(std::optional<std::string> failure) {
    if (failure) showNotSaved(*failure);
    if (failure != settingsSaveError_) {
        settingsSaveError_ = std::move(failure);
        Q_EMIT settingsSaveErrorChanged();
    }
}

void AppModel::showNotSaved(const std::string& sentence) {
    // The start's line about the unreadable file says which file, why, and
    // what becomes of the choices made meanwhile: it stays until the file is
    // replaced.
    const bool explained = !unreadableSettingsLine_.empty() && errorMessage_ &&
                           errorMessage_->find(unreadableSettingsLine_) != std::string::npos;
    if (sentence == settingsUnreadableNotSaved && explained) return;
    setErrorMessage(sentence);
}

void AppModel::setShowMenuSize(bool value, UnreadableStore unreadable) {
    const bool was = std::exchange(showMenuSize_, value);
    if (defaults_) {
        // From Settings, a settings file that cannot be read is replaced by
        // the whole record first, which stores this flag with the others.
        std::optional<std::string> failure;
        if (unreadable == UnreadableStore::setAside) failure = saveSettings(unreadable);
        if (!failure) failure = storeFlag(menuSizeKey, showMenuSize_);
        if (failure && *failure != settingsUnreadableNotSaved) showMenuSize_ = was;
        if (unreadable == UnreadableStore::setAside) reportSettingsSave(std::move(failure));
        else if (failure) showNotSaved(*failure);
    }
    Q_EMIT showMenuSizeChanged();
}

void AppModel::setDidOnboard(bool value) {
    // Held even when it could not be stored: the welcome ends all the same.
    didOnboard_ = value;
    if (defaults_) {
        if (auto failure = storeFlag(onboardedKey, didOnboard_)) showNotSaved(*failure);
    }
    Q_EMIT didOnboardChanged();
}

std::optional<std::string> AppModel::storeFlag(const char* key, bool value) {
    auto stored = defaults_->setValue(key, value ? "true" : "false");
    if (stored) return std::nullopt;
    return std::string(stored.error() == UserDefaultsError::unreadable ? settingsUnreadableNotSaved : settingsNotSaved);
}

std::string AppModel::sharingMessage() const {
    if (!settings_.fleetSharing()) return FleetDisplay::message(FleetSharingStatus{});
    if (sharingStatus_.kind == FleetSharingStatus::Kind::off) return startingSharing;
    return FleetDisplay::message(sharingStatus_);
}

} // namespace bw
