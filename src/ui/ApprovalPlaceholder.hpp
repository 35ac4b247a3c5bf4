#pragma once
// The approval panel's content until the full approval view exists: which
// request this is, its place in the queue, the last error, and the two
// buttons. "Move to Trash" is enabled only while approving is offered; it
// takes no keyboard focus and has no mnemonic, so only a click reaches it.

#include "app/ApprovalState.hpp"
#include "model/Plan.hpp"

#include <QWidget>

#include <functional>

class QLabel;

namespace bw {

class ActionButton;

class ApprovalPlaceholder final : public QWidget {
    Q_OBJECT
public:
    ApprovalPlaceholder(const Plan& plan, ApprovalState& state, std::function<void()> deny,
                        std::function<void()> approve, QWidget* parent = nullptr);

private:
    void refresh();

    ApprovalState& state_;
    CleanAction action_;
    QLabel* queue_;
    QLabel* error_;
    ActionButton* deny_;
    ActionButton* approve_;
};

} // namespace bw
