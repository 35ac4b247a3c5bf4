#pragma once
// The rows of the Watch screen in an observable holder of their own, so that
// a sampling pass redraws only what shows them. Every assignment notifies,
// equal rows included. Interface thread only.

#include "model/ProcessSample.hpp"

#include <QObject>

#include <optional>
#include <utility>
#include <vector>

namespace bw {

class WatchSamples final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<std::vector<bw::ProcessSample>> rows READ rows WRITE setRows NOTIFY rowsChanged)

public:
    using QObject::QObject;

    const std::optional<std::vector<ProcessSample>>& rows() const { return rows_; }
    void setRows(std::optional<std::vector<ProcessSample>> rows) {
        rows_ = std::move(rows);
        Q_EMIT rowsChanged();
    }

Q_SIGNALS:
    void rowsChanged();

private:
    std::optional<std::vector<ProcessSample>> rows_;
};

} // namespace bw
