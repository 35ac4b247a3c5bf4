#pragma once
// offload: runs a blocking function on a worker executor (a thread pool) and
// completes on the caller's own executor, so an event loop or a strand never
// waits for it. With asio::use_awaitable:
//
//   MaintenanceResult r = co_await offload<MaintenanceResult>(pool.get_executor(),
//                                                            [=] { return slowWork(); },
//                                                            asio::use_awaitable);
//
// The caller's executor is kept busy (work tracked) until the result arrives.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <utility>

namespace bw {

template <class R, class Fn, class Token>
auto offload(asio::any_io_executor workers, Fn fn, Token&& token) {
    return asio::async_initiate<Token, void(R)>(
        [workers](auto handler, Fn work) {
            auto home = asio::get_associated_executor(handler, workers);
            auto guard = asio::make_work_guard(home);
            asio::post(workers,
                       [handler = std::move(handler), work = std::move(work), guard = std::move(guard)]() mutable {
                           R result = work();
                           auto home = guard.get_executor();
                           asio::post(home, [handler = std::move(handler), result = std::move(result)]() mutable {
                               std::move(handler)(std::move(result));
                           });
                           guard.reset();
                       });
        },
        token, std::move(fn));
}

} // namespace bw
