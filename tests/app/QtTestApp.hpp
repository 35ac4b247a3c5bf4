#pragma once
// A QCoreApplication (or, for widget tests, a QApplication) for one test, and
// a wait that runs its event loop until a condition holds or a deadline passes.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace bw::test {

template <class Application>
class BasicQtTestApp {
public:
    BasicQtTestApp() : app_(argc_, argv_) {}

    // Processes events until `done` holds; false after `milliseconds`.
    static bool runUntil(const std::function<bool()>& done, int milliseconds = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > milliseconds) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // Runs every event queued so far (and those they queue).
    static void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

private:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    Application app_;
};

using QtTestApp = BasicQtTestApp<QCoreApplication>;

} // namespace bw::test
