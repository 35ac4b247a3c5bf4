#include "app/AlertCenter.hpp"

#include "app/AlertRule.hpp"
#include "model/JSON.hpp"
#include "platform/Unicode.hpp"
#include "platform/UserDefaults.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <cmath>
#include <syslog.h>

namespace bw {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
constexpr std::size_t serverIDLimit = 256;

QString text(const std::string& value) { return QString::fromStdString(value); }

void systemLog(const std::string& line) { ::syslog(LOG_USER | LOG_ERR, "%s", line.c_str()); }

// The stored times: an object of seconds since 2001 (with fraction), as the
// defaults keep dates. Anything else reads as no times at all.
std::map<std::string, Date> parseTimes(const std::optional<std::string>& stored) {
    std::map<std::string, Date> times;
    if (!stored) return times;
    auto json = JSON::parse(*stored);
    if (!json || !json->object()) return times;
    for (const auto& [key, value] : *json->object()) {
        std::optional<double> seconds = value.number();
        if (!seconds) {
            if (auto whole = value.integer()) seconds = static_cast<double>(*whole);
        }
        if (!seconds || !std::isfinite(*seconds)) return {};
        times[key] = Date::fromReference(*seconds);
    }
    return times;
}

std::optional<std::string> writeTimes(const std::map<std::string, Date>& times) {
    JSON::Object members;
    for (const auto& [key, date] : times) members.emplace_back(key, JSON(date.sinceReference()));
    auto written = JSON(std::move(members)).write();
    if (!written) return std::nullopt;
    return *written;
}

// Only a service that runs can refuse, and its refusal comes from its own
// connection (a unique name, ":1.5"). Every other failure means the desktop
// has no service to ask: the bus's own answers (nothing serves the name, its
// service file could not start it: ServiceUnknown, NameHasNoOwner,
// Spawn.ChildExited, Spawn.ChildSignaled, Spawn.ExecFailed ...) and those
// made in this process (no answer in time, the bus gone).
NotificationAccess failedAccess(const QDBusMessage& reply) {
    return reply.service().startsWith(QLatin1Char(':')) ? NotificationAccess::refused : NotificationAccess::noService;
}

} // namespace

std::string_view notificationAccessText(NotificationAccess access) {
    switch (access) {
    case NotificationAccess::allowed: return "Notifications are allowed.";
    case NotificationAccess::refused: return "Allow Brimwell notifications in Settings.";
    case NotificationAccess::noService: return "No notification service is running on this desktop.";
    }
    return "Allow Brimwell notifications in Settings.";
}

AlertCenter::AlertCenter(std::shared_ptr<UserDefaults> defaults, Options options, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), options_(std::move(options)) {
    if (!options_.clock) options_.clock = systemWallClock();
    if (!options_.log) options_.log = systemLog;
}

QDBusConnection& AlertCenter::connection() {
    if (!connection_) connection_ = options_.bus ? options_.bus() : QDBusConnection::sessionBus();
    return *connection_;
}

std::string AlertCenter::cleanText(std::string_view value, bool markup) {
    std::string cut = Unicode::firstCharacters(Unicode::withControlsAsSpaces(value), textCharacters);
    if (!markup) return cut;
    std::string escaped;
    escaped.reserve(cut.size());
    for (char c : cut) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::map<std::string, Date> AlertCenter::storedTimes() const {
    auto stored = defaults_->value(notificationTimesKey);
    if (!stored) return {};
    return parseTimes(*stored);
}

void AlertCenter::askCapabilities(QObject* context, std::function<void(NotificationAccess, const QStringList&)> done) {
    QPointer<QObject> guard(context);
    if (!connection().isConnected()) {
        // No session bus, so no service either. A call on it would never
        // finish; the answer still comes from the event loop.
        QMetaObject::invokeMethod(
            this,
            [guard, done = std::move(done)] {
                if (guard) done(NotificationAccess::noService, {});
            },
            Qt::QueuedConnection);
        return;
    }
    auto message =
        QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    QDBusPendingCall call = connection().asyncCall(message, options_.timeoutMilliseconds);
    // Finished always comes from the event loop, even for a call that failed at once.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [guard, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (!guard) return;
                QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError()) {
                    done(failedAccess(reply.reply()), {});
                } else {
                    done(NotificationAccess::allowed, reply.value());
                }
            });
}

void AlertCenter::send(const std::string& id, const std::string& title, const std::string& body, bool limited) {
    const Date now = options_.clock();
    if (limited) {
        auto times = storedTimes();
        auto last = times.find(id);
        if (!AlertRule::canNotify(last == times.end() ? std::nullopt : std::optional<Date>(last->second), now)) return;
    }
    if (!sending_.insert(id).second) return;
    askCapabilities(this,
                    [this, id, title, body, limited, now](NotificationAccess access, const QStringList& capabilities) {
                        if (access != NotificationAccess::allowed) {
                            // Not allowed now: nothing is posted, stored or logged.
                            sending_.erase(id);
                            return;
                        }
                        post(id, title, body, limited, now, capabilities);
                    });
}

void AlertCenter::post(const std::string& id, const std::string& title, const std::string& body, bool limited, Date at,
                       const QStringList& capabilities) {
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    auto known = serverIDs_.find(id);
    const std::uint32_t replaces = known == serverIDs_.end() ? 0 : known->second;
    auto message = QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Notify"));
    message << QStringLiteral("Brimwell") << replaces << QString() << text(cleanText(title, false))
            << text(cleanText(body, markup)) << QStringList() << QVariantMap() << -1;
    QDBusPendingCall call = connection().asyncCall(message, options_.timeoutMilliseconds);
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, limited, at](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<std::uint32_t> reply = *finished;
                if (reply.isError()) {
                    options_.log("Brimwell could not post a notification: " + reply.error().message().toStdString());
                } else {
                    if (serverIDs_.size() >= serverIDLimit && !serverIDs_.count(id)) serverIDs_.clear();
                    serverIDs_[id] = reply.value();
                    if (limited) record(id, at);
                }
                sending_.erase(id);
            });
}

void AlertCenter::record(const std::string& id, Date at) {
    // Read, prune and write in one step of the store, so that posts of other
    // ids never lose each other's entries.
    auto stored = defaults_->update(notificationTimesKey, [&](const std::optional<std::string>& current) {
        std::map<std::string, Date> kept;
        for (const auto& [key, date] : parseTimes(current)) {
            if (!AlertRule::canNotify(date, at)) kept.emplace(key, date);
        }
        kept[id] = at;
        return writeTimes(kept);
    });
    if (!stored) options_.log("Brimwell could not store when it last posted a notification.");
}

void AlertCenter::requestFirstAccess() {
    auto asked = defaults_->value(requestedPermissionKey);
    if (asked && *asked) {
        auto value = JSON::parse(**asked);
        if (value && value->boolean() == true) return;
    }
    // Nothing on this desktop is undecided, so there is no prompt to show:
    // the key alone records that the automatic request happened.
    if (!defaults_->setValue(requestedPermissionKey, "true")) {
        options_.log("Brimwell could not store that it asked for notification permission.");
    }
}

void AlertCenter::requestAccess(QObject* context, std::function<void(NotificationAccess)> done) {
    hasAccess(context, std::move(done));
}

void AlertCenter::hasAccess(QObject* context, std::function<void(NotificationAccess)> done) {
    askCapabilities(context, [this, done = std::move(done)](NotificationAccess access, const QStringList&) {
        lastAccess_ = access;
        done(access);
    });
}

} // namespace bw
