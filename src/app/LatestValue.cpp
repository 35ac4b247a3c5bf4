/*
 * Delivers changed() through the event loop, allowing a new signal before receivers run.
 */
#include "app/LatestValue.hpp"

namespace bw {

void LatestValueSignal::queueChanged() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            beforeChanged();
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

} // namespace bw
