#pragma once
// One windowed Brimwell per user, as the desktop gives it: the first start
// claims a well-known name on the session bus (the bundle identifier) and
// answers "Show" there by bringing up its main window; a later start finds
// the name taken, asks the holder to show its window and ends. A later
// start in the background (a hidden start) only makes sure the holder
// answers and ends, leaving its window as it is. Without a session bus
// nothing is claimed and the socket folder's lock decides.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace bw {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brimwell.Brimwell.Instance")
public:
    enum class Claim {
        first,   // the name is ours; Show calls reach `show`
        shown,   // another instance holds it and was asked to show its window
        running, // another instance holds it and answered; its window was left as it is
        noBus,   // no session bus (or the name could not be claimed): go on alone
    };

    static QString serviceName(); // the bundle identifier
    static constexpr const char* objectPath = "/org/brimwell/Brimwell";

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // `hidden`: this start is a hidden one, which never shows a window.
    Claim claim(bool hidden);
    // Called on the interface thread for every Show from a later start.
    void onShow(std::function<void()> show) { show_ = std::move(show); }

public Q_SLOTS:
    void Show();

private:
    QDBusConnection bus_;
    bool registered_ = false;
    std::function<void()> show_;
};

} // namespace bw
