/*
 * Shows a button that asks for notification permission, with a line of text under it for the
 * latest answer. press() starts a request, and a return to the application asks for the status
 * again; both answers arrive through callbacks, are stored in result_ and shown by redraw().
 * requests_ numbers the questions so that an answer that no longer counts is dropped.
 * NotificationPermission::of() binds these questions to the model.
 */
#include "ui/ApprovalNotificationsButton.hpp"

#include "app/AlertCenter.hpp"
#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/TextStyles.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace bw {

NotificationPermission NotificationPermission::of(AppModel& model) {
    // The returned functions may be kept longer than the model, so each checks this pointer before
    // using it.
    QPointer<AppModel> guarded(&model);
    return {[guarded](Answer answer) {
                if (guarded) guarded->requestNotificationAccess(std::move(answer));
            },
            [guarded](StatusAnswer answer) {
                if (guarded) guarded->notificationAccessStatus(std::move(answer));
            },
            [guarded]() -> std::optional<std::string> {
                // Reads the last access already recorded, without asking; no model, no alert
                // center or no recorded access gives an empty answer.
                const AlertCenter* center = guarded ? guarded->notifications() : nullptr;
                const std::optional<NotificationAccess> access = center ? center->lastAccess() : std::nullopt;
                if (!access) return std::nullopt;
                return std::string(notificationAccessText(*access));
            }};
}

ApprovalNotificationsButton::ApprovalNotificationsButton(NotificationPermission permission, QWidget* parent)
    : ThemedWidget(parent), permission_(std::move(permission)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    button_ = new ActionButton(QString::fromUtf8(title), false, this);
    line_ = new StyledText(QString(), TextStyle::of(Theme::caption()), this);
    column->addWidget(button_, 0, Qt::AlignLeft);
    column->addWidget(line_);
    // A recorded answer is shown from the start, without a press.
    if (permission_.known) result_ = permission_.known();
    connect(button_, &ActionButton::clicked, this, [this] { press(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
    redraw();
}

void ApprovalNotificationsButton::press() {
    if (requests_.requesting()) return;
    const int number = requests_.startRequest();
    // Drawn before the request goes out, so the waiting text and disabled button cannot overwrite
    // an answer that comes back at once.
    redraw();
    QPointer<ApprovalNotificationsButton> self(this);
    permission_.request([self, number](std::string answer) {
        // The widget may be gone by now, or this number may no longer be the current request;
        // either way the answer is ignored.
        if (!self || !self->requests_.finishRequest(number)) return;
        self->result_ = std::move(answer);
        self->redraw();
    });
}

void ApprovalNotificationsButton::applicationBecameActive() {
    // Before any answer there is no text to bring up to date, and a running request will deliver
    // its own.
    if (!result_ || requests_.requesting()) return;
    const int ticket = requests_.askStatus();
    QPointer<ApprovalNotificationsButton> self(this);
    permission_.status([self, ticket](std::optional<std::string> answer) {
        // An empty status keeps the text already shown, and a ticket that no longer counts cannot
        // replace a newer answer.
        if (!self || !answer || !self->requests_.statusCounts(ticket)) return;
        self->result_ = std::move(answer);
        self->redraw();
    });
}

void ApprovalNotificationsButton::redraw() {
    button_->setEnabled(!requests_.requesting());
    // Nothing is left to allow once notifications are allowed; a later status
    // that says otherwise brings the button back.
    button_->setVisible(result_ != std::string(notificationAccessText(NotificationAccess::allowed)));
    // The waiting text only covers result_ and does not clear it. With neither, the line is hidden
    // and takes no room.
    const std::optional<std::string> text = requests_.requesting() ? std::optional<std::string>(waiting) : result_;
    line_->setText(QString::fromStdString(text.value_or(std::string())));
    line_->setVisible(text.has_value());
}

} // namespace bw
