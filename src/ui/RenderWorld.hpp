#pragma once
// The event world of fixture models (AppModel::forRender()) in review
// renders and self-checks: an Asio context turned on the interface thread by
// settle(), together with Qt's posted events, so a model built here answers
// its preview engine's calls before the next step reads it. Nothing runs on
// another thread. Interface thread only.

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>

#include <memory>

namespace bw {

class AppModel;

class RenderWorld {
public:
    asio::any_io_executor executor() { return events_.get_executor(); }

    // A new fixture model over this world, settled.
    std::unique_ptr<AppModel> model();

    // Turns the event world and Qt's posted events until both are quiet
    // (at most a few hundred rounds).
    void settle();

private:
    asio::io_context events_{1};
};

} // namespace bw
