#pragma once
// A task of the application model: a cancel flag that the model reads after
// each wait, and an Asio cancellation that reaches the engine call in flight.
// The calls of one task run on a strand of their own, where the cancellation
// is also emitted, so the engine's cancellation handlers never race the
// coroutine that installed them. Created and cancelled on the interface
// thread; its calls complete there (app/CoreCall.hpp).

#include "app/CoreCall.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/system_error.hpp>

#include <memory>

namespace bw {

// The error of a task's call that ended because the task was cancelled.
struct TaskCancelled {
    friend bool operator==(TaskCancelled, TaskCancelled) = default;
};

class ModelTask {
public:
    explicit ModelTask(const asio::any_io_executor& events)
        : strand_(asio::make_strand(events)), signal_(std::make_shared<asio::cancellation_signal>()) {}

    // The flag is set at once; the engine call in flight (if any) ends the way
    // Asio reports cancellation, and its completion still arrives.
    void cancel() {
        cancelled_ = true;
        asio::post(strand_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
    }
    bool cancelled() const { return cancelled_; }

    // callCore with this task's cancellation bound into the call:
    // `operation()` gives an asio::awaitable<T>; when it ends the way Asio
    // reports cancellation the completion gets TaskCancelled. One call of a
    // task at a time.
    template <class T, class Operation>
    void call(QObject* context, Operation operation, Completion<T, TaskCancelled> completion) {
        auto guarded = [operation = std::move(operation)]() mutable -> asio::awaitable<Result<T, TaskCancelled>> {
            try {
                co_return Result<T, TaskCancelled>(co_await operation());
            } catch (const asio::system_error& error) {
                if (error.code() != asio::error::operation_aborted) throw;
            }
            co_return fail(TaskCancelled{});
        };
        auto signal = signal_;
        asio::co_spawn(strand_,
                       coreCallDetail::runAndDeliver<T, TaskCancelled, decltype(guarded)>(
                           std::move(guarded), QPointer<QObject>(context), std::move(completion)),
                       asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr failure) {
                           if (failure) std::rethrow_exception(failure);
                       }));
    }

private:
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<asio::cancellation_signal> signal_;
    bool cancelled_ = false;
};

} // namespace bw
