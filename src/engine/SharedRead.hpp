#pragma once
// SharedRead: one blocking read whose value every caller that arrives while
// it runs waits for, instead of starting the read again. The read itself
// runs on a worker executor; its value is handed over on the actor's strand,
// where the object lives:
//
//   auto read = std::make_shared<SharedRead<T>>();
//   startRead(strand, workers, read, [] { return slowRead(); }, [](const T&) { /* store, on the strand */ });
//   T value = co_await joinRead(strand, read);   // any number of callers
//
// A waiter keeps its own executor busy (work tracked) until it is resumed
// there, and the strand's executor is kept busy while the read runs.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bw {

template <class T>
class SharedRead {
public:
    // On the strand: calls the waiter with the value now when the read has
    // finished, else once it does.
    void join(std::function<void(const T&)> waiter) {
        if (value_) {
            waiter(*value_);
        } else {
            waiters_.push_back(std::move(waiter));
        }
    }
    // On the strand: keeps the value and resumes every waiter.
    void finish(T value) {
        value_ = std::move(value);
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& waiter : waiters) waiter(*value_);
    }

private:
    std::optional<T> value_;
    std::vector<std::function<void(const T&)>> waiters_;
};

// Runs `work` on `workers`, then `store` with its value and the read's
// finish, both on the strand.
template <class T, class Strand, class Work, class Store>
void startRead(const Strand& strand, const asio::any_io_executor& workers, std::shared_ptr<SharedRead<T>> read,
               Work work, Store store) {
    auto guard = asio::make_work_guard(strand.get_inner_executor());
    asio::post(workers, [strand, read = std::move(read), work = std::move(work), store = std::move(store),
                         guard = std::move(guard)]() mutable {
        T value = work();
        asio::post(strand, [read = std::move(read), store = std::move(store), value = std::move(value)]() mutable {
            store(value);
            read->finish(std::move(value));
        });
        guard.reset();
    });
}

// The read's value, waited for on the strand; resumes on the caller's executor.
template <class T, class Strand>
asio::awaitable<T> joinRead(const Strand& strand, std::shared_ptr<SharedRead<T>> read) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
        [strand, read](auto handler) {
            using Handler = decltype(handler);
            struct Parked {
                Handler handler;
                asio::executor_work_guard<asio::associated_executor_t<Handler>> guard;
            };
            auto home = asio::get_associated_executor(handler);
            auto parked = std::make_shared<Parked>(Parked{std::move(handler), asio::make_work_guard(home)});
            asio::post(strand, [read, parked] {
                read->join([parked](const T& value) {
                    auto home = parked->guard.get_executor();
                    asio::post(home, [parked, value]() mutable {
                        std::move(parked->handler)(std::move(value));
                        parked->guard.reset();
                    });
                });
            });
        },
        asio::use_awaitable);
}

} // namespace bw
