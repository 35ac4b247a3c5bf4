#pragma once
// The screen the main window shows. Main thread only. Setting the screen
// notifies observers (the sidebar and the content follow it) only when it
// actually changes, so a reselect does not rebuild the screen.

#include "app/AppScreen.hpp"

#include <QObject>

namespace bw {

class AppNavigation final : public QObject {
    Q_OBJECT
public:
    explicit AppNavigation(AppScreen start, QObject* parent = nullptr) : QObject(parent), screen_(start) {}

    AppScreen screen() const { return screen_; }
    void setScreen(AppScreen screen) {
        if (screen == screen_) return;
        screen_ = screen;
        Q_EMIT screenChanged(screen_);
    }

Q_SIGNALS:
    void screenChanged(bw::AppScreen screen);

private:
    AppScreen screen_;
};

} // namespace bw
