#pragma once
// Runs a step of an actor on its strand and resumes the awaiting coroutine
// with its value on the coroutine's own executor. The step is a plain
// function (it does not suspend); it runs after the work queued before it.

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace bw {

template <class Strand, class F>
auto onStrand(const Strand& strand, F step) -> asio::awaitable<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto value = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
        [&strand, &step](auto handler) {
            asio::post(strand, [&step, handler = std::move(handler)]() mutable {
                std::optional<T> v(step());
                auto ex = asio::get_associated_executor(handler);
                asio::dispatch(ex,
                               [h = std::move(handler), v = std::move(v)]() mutable { std::move(h)(std::move(v)); });
            });
        },
        asio::use_awaitable);
    co_return std::move(*value);
}

} // namespace bw
