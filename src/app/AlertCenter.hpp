#pragma once
// The application's desktop notifications, through the freedesktop.org
// Notifications service on the session bus: the alerts (each id at most once
// every six hours, the last send times kept in the user defaults so the limit
// survives a restart) and the agent approval requests (no limit).
//
// Permission: notifications are allowed while the service answers
// GetCapabilities, and refused where a running service answers it with an
// error. Anything else means the desktop has no notification service: no
// session bus, nothing serving the name, a service the bus cannot start, or
// no answer within the time-out. The desktop has no undecided state, so the
// one automatic request per installation only sets its key.
//
// Every bus call is asynchronous and time-limited; nothing is asked at
// construction. One object on the interface thread; its answers come later on
// that thread, never inside the call, and not at all once their context is
// gone. Texts from other programs and machines (process names, peer labels)
// are cleaned of control characters and cut before they are shown.

#include "platform/Date.hpp"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace bw {

class UserDefaults;

enum class NotificationAccess { allowed, refused, noService };

// What Settings says for each answer: "Notifications are allowed.", "Allow
// Brimwell notifications in Settings.", "No notification service is running
// on this desktop.".
std::string_view notificationAccessText(NotificationAccess access);

struct AlertCenterOptions {
    // The bus, asked for at the first call. Default: the session bus.
    std::function<QDBusConnection()> bus;
    WallClock clock = systemWallClock();
    // Where a failed post is reported. Default: the system log.
    std::function<void(const std::string&)> log;
    int timeoutMilliseconds = 5'000;
};

// A QObject only as the context of its bus calls: it has no signals.
class AlertCenter final : public QObject {
public:
    static constexpr const char* requestedPermissionKey = "BWRequestedAlertPermission";
    static constexpr const char* notificationTimesKey = "BWNotificationTimes";
    // Title and body are cut to this many user-perceived characters.
    static constexpr std::size_t textCharacters = 160;

    using Options = AlertCenterOptions;

    explicit AlertCenter(std::shared_ptr<UserDefaults> defaults, Options options = {}, QObject* parent = nullptr);

    // Returns at once; the post follows on the interface thread. A limited
    // send is dropped when the id was posted less than six hours ago, any
    // send while a post of the same id is in flight. Posted only while the
    // service answers; a limited post that succeeded stores its time.
    void send(const std::string& id, const std::string& title, const std::string& body, bool limited = true);

    // The one automatic permission request per installation.
    void requestFirstAccess();
    // Whether notifications are allowed (the service answers), refused, or
    // have no service to go to.
    void requestAccess(QObject* context, std::function<void(NotificationAccess)> done);
    void hasAccess(QObject* context, std::function<void(NotificationAccess)> done);
    // The last answer either of them gave; nothing before the first. Settings
    // panes opened later start from it.
    std::optional<NotificationAccess> lastAccess() const { return lastAccess_; }

    // Whether a post of the id is in flight.
    bool isSending(const std::string& id) const { return sending_.count(id) != 0; }

    // The last send times as stored; empty when the stored value is not an
    // object whose every member is a date.
    std::map<std::string, Date> storedTimes() const;

    // One line of notification text: controls, format characters and line
    // breaks as spaces, cut to 160 characters, and with `markup` the three
    // characters that markup reads escaped.
    static std::string cleanText(std::string_view text, bool markup);

private:
    // The capabilities are empty unless the access is allowed.
    void askCapabilities(QObject* context, std::function<void(NotificationAccess, const QStringList&)> done);
    void post(const std::string& id, const std::string& title, const std::string& body, bool limited, Date at,
              const QStringList& capabilities);
    void record(const std::string& id, Date at);
    QDBusConnection& connection();

    std::shared_ptr<UserDefaults> defaults_;
    Options options_;
    std::optional<QDBusConnection> connection_;
    std::set<std::string> sending_;
    std::optional<NotificationAccess> lastAccess_;
    // The server's number of the last notification of each id, so a new post
    // replaces it on screen. Bounded: forgotten past 256 ids.
    std::map<std::string, std::uint32_t> serverIDs_;
};

} // namespace bw
