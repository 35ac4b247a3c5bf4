#pragma once
// "Allow approval notifications" and the line under it: "Waiting for
// notification permission..." while a request runs (the button disabled),
// then the answer; the button goes while the answer is that notifications
// are allowed. A new button starts from the last answer known (so a pane
// opened again shows what was answered before, without a press). Each time
// the application becomes active after an answer, the permission's status is
// read again, so a change made in the desktop's settings shows without a
// press. Requests are numbered: a status answer that arrives after a new
// press, or while one runs, is dropped.
//
// The permission calls are passed in; NotificationPermission::of(model) is
// the model's (preview: "Notifications are disabled in preview.", no status,
// nothing known).
// Interface thread.

#include "ui/SettingsRules.hpp"
#include "ui/Themed.hpp"

#include <functional>
#include <optional>
#include <string>

namespace bw {

class ActionButton;
class AppModel;
class StyledText;

struct NotificationPermission {
    using Answer = std::function<void(std::string)>;
    using StatusAnswer = std::function<void(std::optional<std::string>)>;
    std::function<void(Answer)> request;
    std::function<void(StatusAnswer)> status;
    // The last answer of either, at once; may be empty (nothing known).
    std::function<std::optional<std::string>()> known{};

    static NotificationPermission of(AppModel& model);
};

class ApprovalNotificationsButton final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Allow approval notifications";
    static constexpr const char* waiting = "Waiting for notification permission...";

    explicit ApprovalNotificationsButton(NotificationPermission permission, QWidget* parent = nullptr);

    void press();
    const std::optional<std::string>& result() const { return result_; }
    bool requesting() const { return requests_.requesting(); }
    ActionButton* button() const { return button_; }
    StyledText* line() const { return line_; }

public Q_SLOTS:
    void applicationBecameActive();

private:
    void redraw();

    NotificationPermission permission_;
    SettingsRules::NotificationRequests requests_;
    std::optional<std::string> result_;
    ActionButton* button_;
    StyledText* line_;
};

} // namespace bw
