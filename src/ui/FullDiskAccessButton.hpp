#pragma once
// "Open Full Disk Access" and, once it holds one, a status line under it,
// stacked at the trailing edge. A press opens the permission's settings
// ("Waiting for permission..." or "Could not open Full Disk Access."); with
// `showInitialStatus` the line is filled when the button is first shown; each
// time the application becomes active while a line shows, the permission is
// read again. In preview mode the permission is never read: it reads "Not
// turned on".
//
//     new FullDiskAccessButton(desktop, model.isPreview(), false);  // the Overview
//     new FullDiskAccessButton(desktop, model.isPreview(), true);   // onboarding
//
// The status lives as long as the button. Interface thread.

#include "ui/Themed.hpp"

#include <optional>
#include <string>

namespace bw {

class ActionButton;
class DesktopActions;
class StyledText;

class FullDiskAccessButton final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Open Full Disk Access";
    static constexpr const char* waiting = "Waiting for permission...";
    static constexpr const char* couldNotOpen = "Could not open Full Disk Access.";
    static constexpr const char* previewStatus = "Not turned on";

    FullDiskAccessButton(DesktopActions& desktop, bool preview, bool showInitialStatus, QWidget* parent = nullptr);

    const std::optional<std::string>& status() const { return status_; }
    ActionButton* button() const { return button_; }
    StyledText* statusLine() const { return line_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string probe() const;
    void setStatus(std::optional<std::string> status);

    DesktopActions& desktop_;
    bool preview_;
    bool showInitialStatus_;
    bool shownOnce_ = false;
    std::optional<std::string> status_;
    ActionButton* button_;
    StyledText* line_;
};

} // namespace bw
