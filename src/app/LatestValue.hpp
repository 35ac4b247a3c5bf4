#pragma once
// A stream of values for the interface thread (fleet snapshots, the sharing
// state, process samples) that holds only the newest one. put() may be called
// from any thread: it replaces a value not yet delivered and queues one
// changed() on the stream's thread; the consumer reads the value with take()
// when changed() arrives. finish() drops every later put; a value put before
// it is still delivered. A slow consumer thus misses intermediate values,
// never the latest.

#include <QObject>

#include <mutex>
#include <optional>
#include <utility>

namespace bw {

// The signal half; moc cannot process a class template.
class LatestValueSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();

protected:
    // Queues one changed() on this object's thread; dropped if it is gone.
    void queueChanged();
    // Called on this object's thread just before changed() is emitted.
    virtual void beforeChanged() = 0;
};

template <class T>
class LatestValue final : public LatestValueSignal {
public:
    using LatestValueSignal::LatestValueSignal;

    void put(T value) {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        latest_ = std::move(value);
        if (signalQueued_) return;
        signalQueued_ = true;
        queueChanged();
    }

    // The value not yet taken, if any.
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(latest_, std::nullopt);
    }

    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    void beforeChanged() override {
        std::lock_guard lock(mutex_);
        signalQueued_ = false;
    }

    mutable std::mutex mutex_;
    std::optional<T> latest_;
    bool signalQueued_ = false;
    bool finished_ = false;
};

} // namespace bw
