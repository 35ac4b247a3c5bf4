#include "app/PollScheduler.hpp"

namespace bw {

PollScheduler::Pass PollScheduler::pass(bool waking, bool scanRunning, bool busy) {
    if (waking) return {};
    const Date now = clock_();
    if (now >= nextData_ && !scanRunning && !busy) {
        nextData_ = now.adding(dataSeconds);
        nextDisk_ = now.adding(diskSeconds);
        return {true, Refresh::data};
    }
    // A data reload held back by a scan or a busy model falls through to the disk.
    if (now >= nextDisk_) {
        nextDisk_ = now.adding(diskSeconds);
        return {true, Refresh::disk};
    }
    return {true, Refresh::none};
}

} // namespace bw
