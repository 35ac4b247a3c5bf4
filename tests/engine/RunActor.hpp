#pragma once
// Runs asynchronous operations of an actor on a private io_context from the
// test's thread: one to its end (co_spawn with use_future needs a
// default-constructible value, hence the optional), or started and then
// polled for while other work is held.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace bw::test {

// Starts `op` on the loop; its value once the loop has run it to its end.
template <class T>
std::future<std::optional<T>> start(asio::io_context& io, asio::awaitable<T> op) {
    auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(inner));
    };
    return asio::co_spawn(io, wrapped(std::move(op)), asio::use_future);
}

template <class T>
T run(asio::io_context& io, asio::awaitable<T> op) {
    auto f = start(io, std::move(op));
    io.restart();
    io.run();
    return std::move(*f.get());
}

inline void run(asio::io_context& io, asio::awaitable<void> op) {
    auto f = asio::co_spawn(io, std::move(op), asio::use_future);
    io.restart();
    io.run();
    f.get();
}

// Runs what is ready on the loop until `done` holds, for at most `seconds`.
template <class P>
bool pollUntil(asio::io_context& io, P done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        io.restart();
        io.poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace bw::test
