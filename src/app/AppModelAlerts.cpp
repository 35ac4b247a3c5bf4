// The model's alerts: the list recomputed from the current state, published
// when it changed, and a notification for each alert that has just become
// active; the readouts the screens draw from them; and the notification
// permission texts of the settings window.

#include "app/AlertCenter.hpp"
#include "app/AlertRule.hpp"
#include "app/AppModel.hpp"

#include <set>

namespace bw {
namespace {

constexpr const char* disabledInPreview = "Notifications are disabled in preview.";

} // namespace

std::optional<std::int64_t> AppModel::alertLine() const {
    if (!disk_) return std::nullopt;
    return AlertRule::line(disk_->volume.capacity, settings_);
}

bool AppModel::lowSpace() const {
    for (const auto& alert : activeAlerts_) {
        if (alert.id == "lowSpace") return true;
    }
    return false;
}

bool AppModel::watchAlertsEnabled() const { return settings_.alertRunaway() || settings_.alertLongRunning(); }

void AppModel::updateClock() { now_ = clock_(); }

void AppModel::refreshAlerts() {
    now_ = clock_();
    // A stale volume reading never raises the low-space alert.
    std::optional<VolumeStatus> volume;
    if (disk_ && !sampleStale_) volume = disk_->volume;
    static const std::vector<ProcessSample> none;
    const auto& rows = watchSamples_.rows();
    auto alerts =
        AlertRule::active(settings_, volume, waking_, rows ? *rows : none, peers_, firstPeerFailure_, now_, backup_);
    if (alerts == activeAlerts_) return;
    std::set<std::string> before;
    for (const auto& alert : activeAlerts_) before.insert(alert.id);
    setActiveAlerts(alerts);
    if (!notifications_) return;
    for (const auto& alert : alerts) {
        if (!before.count(alert.id)) notifications_->send(alert.id, alert.title, alert.body, true);
    }
}

void AppModel::allowNotifications(Done done) {
    requestNotificationAccess([this, done = std::move(done)](std::string text) {
        setNotice(std::move(text));
        if (done) done();
    });
}

void AppModel::requestNotificationAccess(Answer<std::string> answer) {
    if (!notifications_) {
        finish(std::move(answer), std::string(disabledInPreview));
        return;
    }
    notifications_->requestAccess(this, [answer = std::move(answer)](NotificationAccess access) {
        answer(std::string(notificationAccessText(access)));
    });
}

void AppModel::notificationAccessStatus(Answer<std::optional<std::string>> answer) {
    if (!notifications_) {
        finish(std::move(answer), std::optional<std::string>());
        return;
    }
    notifications_->hasAccess(this, [answer = std::move(answer)](NotificationAccess access) {
        answer(std::string(notificationAccessText(access)));
    });
}

} // namespace bw
