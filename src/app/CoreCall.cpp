#include "app/CoreCall.hpp"

#include <QCoreApplication>

namespace bw::coreCallDetail {

void postToInterface(QPointer<QObject> guard, std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // The application object outlives every context; the guard is tested on
    // the interface thread, where contexts are destroyed.
    QMetaObject::invokeMethod(
        application,
        [guard = std::move(guard), work = std::move(work)] {
            if (guard) work();
        },
        Qt::QueuedConnection);
}

} // namespace bw::coreCallDetail
