/*
 * Selects Qt's offscreen platform through the environment and filters one known message out of
 * Qt's log.
 */
#include "ui/OffscreenPlatform.hpp"

#include <QString>
#include <QtGlobal>

#include <cstdlib>

namespace bw {
namespace {

QtMessageHandler earlierHandler = nullptr;

void withoutSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (earlierHandler) earlierHandler(type, context, message);
}

} // namespace

void useOffscreenPlatform() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Installed once: a second call would get this filter back as the earlier handler, and passing
    // a message on would recurse without end.
    if (!earlierHandler) earlierHandler = qInstallMessageHandler(withoutSizeHintNotes);
}

} // namespace bw
