#pragma once
// Light or dark as the desktop has it: the freedesktop settings portal's
// "color-scheme" of "org.freedesktop.appearance" (1 prefers dark; anything
// else, or no portal, is light). Read once without blocking, given up after
// one second, then followed through the portal's SettingChanged signal.
// Portals without ReadOne are asked with the older Read, whose answer is
// wrapped in one more variant.

#include "ui/Theme.hpp"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>

namespace bw {

class AppearanceWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr int answerMilliseconds = 1000;

    explicit AppearanceWatcher(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Light until the portal has answered.
    Appearance appearance() const { return appearance_; }
    // The first reading is in, or was given up.
    bool answered() const { return answered_; }

    // 1 (of any integer type, inside any number of variants) is dark.
    static Appearance fromColorScheme(const QVariant& value);

Q_SIGNALS:
    void changed(bw::Appearance appearance);
    // Once, when the first reading is in or was given up.
    void firstAnswer();

private Q_SLOTS:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method, int milliseconds);
    void finishFirstAnswer();
    void set(Appearance appearance);

    QDBusConnection bus_;
    Appearance appearance_ = Appearance::light;
    bool answered_ = false;
    bool changedSinceRead_ = false;
    QElapsedTimer sinceStart_;
};

} // namespace bw
