#pragma once
// SIGTERM and SIGINT end the windowed application through its orderly
// termination (logging out ends programs with SIGTERM): the handler only
// writes one byte to a pipe; the interface thread reads it and emits
// requested(). A signal that arrives before the event loop runs is kept in
// the pipe and acted on once it does. One object per process.

#include "platform/UniqueFd.hpp"

#include <QObject>

class QSocketNotifier;

namespace bw {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; false (with errno set) when the pipe or a handler
    // could not be set up.
    bool install();
    ~TerminationSignals() override;

Q_SIGNALS:
    void requested();

private:
    UniqueFd read_;
    UniqueFd write_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace bw
