#pragma once
// Runs a step on a strand from a thread outside the event world and waits
// for its value; a caller already on the strand runs it directly. For the
// few synchronous entry points of an actor (start, stop, a count for tests):
// the strand must be served by another thread, or this waits forever.

#include <asio/post.hpp>

#include <future>
#include <utility>

namespace bw {

template <class Strand, class F>
auto waitOnStrand(const Strand& strand, F step) -> decltype(step()) {
    if (strand.running_in_this_thread()) return step();
    std::packaged_task<decltype(step())()> task(std::move(step));
    auto done = task.get_future();
    asio::post(strand, [&task] { task(); });
    return done.get();
}

} // namespace bw
