/*
 * Stores the panel's values and emits a change signal only after the new value is in place, so a
 * directly connected slot reads it.
 */
#include "app/ApprovalState.hpp"

#include <utility>

namespace bw {

namespace {
// Stores `value` and reports whether it changed.
template <class T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}
} // namespace

void ApprovalState::setBusy(bool busy) {
    if (assign(busy_, busy)) Q_EMIT busyChanged();
}

void ApprovalState::setError(std::optional<std::string> error) {
    if (assign(error_, std::move(error))) Q_EMIT errorChanged();
}

void ApprovalState::setArmed(bool armed) {
    if (assign(armed_, armed)) Q_EMIT armedChanged();
}

void ApprovalState::setApprovalBlocked(bool blocked) {
    if (assign(approvalBlocked_, blocked)) Q_EMIT approvalBlockedChanged();
}

void ApprovalState::updateQueue(int position, int total) {
    // The two signals are separate: going from 2 of 3 to 1 of 2, a slot on positionChanged still
    // reads a total of 3.
    if (assign(position_, position)) Q_EMIT positionChanged();
    if (assign(total_, total)) Q_EMIT totalChanged();
}

} // namespace bw
