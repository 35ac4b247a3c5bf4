#pragma once
// Runs one asynchronous operation of an actor to its end on a private
// io_context (co_spawn with use_future needs a default-constructible value,
// hence the optional).

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <optional>

namespace bw::test {

template <class T>
T run(asio::io_context& io, asio::awaitable<T> op) {
    auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(inner));
    };
    auto f = asio::co_spawn(io, wrapped(std::move(op)), asio::use_future);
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

} // namespace bw::test
