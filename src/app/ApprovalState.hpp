#pragma once
// The live state of one approval panel, shared by the panel window, the
// approval pass and the view it hosts: a decision in flight, the last
// failure, whether approving is offered yet, whether the model is busy with
// other work, and the request's place in the queue. Main thread only. Each
// setter notifies only when the value actually changes, so an unchanged
// queue or a repeated busy flag redraws nothing.

#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace bw {

class ApprovalState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)
    Q_PROPERTY(bool approvalBlocked READ approvalBlocked NOTIFY approvalBlockedChanged)
    Q_PROPERTY(int position READ position NOTIFY positionChanged)
    Q_PROPERTY(int total READ total NOTIFY totalChanged)
public:
    explicit ApprovalState(QObject* parent = nullptr) : QObject(parent) {}

    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    QString errorText() const { return error_ ? QString::fromStdString(*error_) : QString(); }
    bool armed() const { return armed_; }
    bool approvalBlocked() const { return approvalBlocked_; }
    int position() const { return position_; }
    int total() const { return total_; }

    void setBusy(bool busy);
    void setError(std::optional<std::string> error);
    void setArmed(bool armed);
    void setApprovalBlocked(bool blocked);
    // Writes the position, then the total, each only when it differs.
    void updateQueue(int position, int total);

Q_SIGNALS:
    void busyChanged();
    void errorChanged();
    void armedChanged();
    void approvalBlockedChanged();
    void positionChanged();
    void totalChanged();

private:
    bool busy_ = false;
    std::optional<std::string> error_;
    bool armed_ = false;
    bool approvalBlocked_ = false;
    int position_ = 1;
    int total_ = 1;
};

} // namespace bw
