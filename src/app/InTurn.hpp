#pragma once
// Asynchronous steps one after another: `visit(i, next)` starts step i and
// calls `next()` once it has finished; after the last step, `done()`. The
// run lives only in the continuation of the step in flight, so a completion
// that is dropped (its context gone) ends it without calling `done`.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace bw {

using InTurnVisit = std::function<void(std::size_t index, std::function<void()> next)>;

namespace inturn {

struct Run {
    std::size_t count = 0;
    std::size_t next = 0;
    InTurnVisit visit;
    std::function<void()> done;
};

inline void take(const std::shared_ptr<Run>& run) {
    if (run->next == run->count) {
        if (auto done = std::move(run->done)) done();
        return;
    }
    const std::size_t index = run->next++;
    run->visit(index, [run] { take(run); });
}

} // namespace inturn

inline void inTurn(std::size_t count, InTurnVisit visit, std::function<void()> done) {
    auto run = std::make_shared<inturn::Run>();
    run->count = count;
    run->visit = std::move(visit);
    run->done = std::move(done);
    inturn::take(run);
}

} // namespace bw
