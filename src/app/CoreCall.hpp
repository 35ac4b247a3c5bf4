#pragma once
// The one asynchronous form of every interface call into the core: the call
// takes a QObject context and a completion; the core's awaitable runs on the
// event world (an Asio executor) and the completion is delivered later on the
// interface thread by a queued call, and dropped if the context is gone by
// then. The interface thread never waits on the engine.
//
// The interface thread is the thread of the QCoreApplication; contexts live
// on it. Without an application object nothing can be delivered, and the
// completion is dropped.

#include "platform/Result.hpp"

#include <QObject>
#include <QPointer>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <exception>
#include <functional>
#include <utility>

namespace bw {

template <class T, class E>
using Completion = std::function<void(Result<T, E>)>;

// The error of an operation that cannot fail.
struct NoError {
    friend bool operator==(NoError, NoError) = default;
};

namespace coreCallDetail {
// Queues `work` on the interface thread; it runs there only if `guard` still
// points to its object. Callable from any thread.
void postToInterface(QPointer<QObject> guard, std::function<void()> work);

template <class T, class E, class Operation>
asio::awaitable<void> runAndDeliver(Operation operation, QPointer<QObject> guard, Completion<T, E> completion) {
    Result<T, E> result = co_await operation();
    postToInterface(std::move(guard), [completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}
} // namespace coreCallDetail

// Delivers a result that is already known, later, like any other completion.
// Call on the interface thread.
template <class T, class E>
void deliverLater(QObject* context, Completion<T, E> completion, Result<T, E> result) {
    coreCallDetail::postToInterface(
        QPointer<QObject>(context),
        [completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

// Runs `operation()` (returning asio::awaitable<Result<T, E>>) on `events`
// and delivers its result to `completion` on the interface thread. Call on
// the interface thread. An exception escaping the core is not swallowed: it
// leaves the event loop's run().
template <class T, class E, class Operation>
void callCore(const asio::any_io_executor& events, QObject* context, Operation operation, Completion<T, E> completion) {
    asio::co_spawn(events,
                   coreCallDetail::runAndDeliver<T, E, Operation>(std::move(operation), QPointer<QObject>(context),
                                                                  std::move(completion)),
                   [](std::exception_ptr failure) {
                       if (failure) std::rethrow_exception(failure);
                   });
}

} // namespace bw
