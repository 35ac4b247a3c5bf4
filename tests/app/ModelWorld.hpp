#pragma once
// The setting of a model test: the Qt application and an event world that
// runs on the test's own thread, turned together by run() and runUntil(), so
// that every engine call and every completion happens at a step the test
// chooses. Widget tests use it with a QApplication.

#include "QtTestApp.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>

#include <functional>

namespace bw::test {

template <class Application = QtTestApp>
class BasicModelWorld {
public:
    asio::any_io_executor executor() { return events_.get_executor(); }
    asio::io_context& events() { return events_; }

    // Turns both worlds until nothing is left to do.
    void run() {
        int quiet = 0;
        for (int i = 0; i < 500 && quiet < 3; ++i) {
            std::size_t handled = events_.poll();
            if (events_.stopped()) events_.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            quiet = handled == 0 ? quiet + 1 : 0;
        }
    }
    // Turns both worlds until `done` holds; false after `milliseconds`.
    bool runUntil(const std::function<bool()>& done, int milliseconds = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > milliseconds) return false;
            events_.poll();
            if (events_.stopped()) events_.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

private:
    Application app_;
    asio::io_context events_;
};

using ModelWorld = BasicModelWorld<>;

} // namespace bw::test
