/*
 * Turns Asio and Qt events alternately until three rounds running find no Asio handler.
 */
#include "ui/RenderWorld.hpp"

#include "app/AppModel.hpp"

#include <QCoreApplication>

namespace bw {

std::unique_ptr<AppModel> RenderWorld::model() {
    auto model = AppModel::forRender(executor());
    settle();
    return model;
}

void RenderWorld::settle() {
    int quiet = 0;
    for (int round = 0; round < 500 && quiet < 3; ++round) {
        const std::size_t handled = events_.poll();
        // Out of work, the context stops, and poll() would run nothing more until restarted.
        if (events_.stopped()) events_.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        quiet = handled == 0 ? quiet + 1 : 0;
    }
}

} // namespace bw
