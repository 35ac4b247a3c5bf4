#pragma once
// The tray popover's content: this computer at a glance (available space with
// a compact gauge, memory pressure, the active alerts), the paired computers
// when there are any, and "Open Brimwell", "Scan" and "Quit". Exactly 345
// wide and as tall as its content at that width; long texts wrap. From three
// computers on, their rows scroll in 166. Given a height limit (the screen's
// available height), it takes no more than that: the alert lines scroll in
// the room the rest leaves, and the buttons stay in view. It follows the
// model's signals and is built afresh at every opening.

#include "app/AppActions.hpp"
#include "ui/Themed.hpp"

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace bw {

class ActionButton;
class AppModel;
class CaptionText;
class MemoryPressureLabel;
class StyledText;

class MenuPopoverView final : public ThemedWidget {
    Q_OBJECT
public:
    MenuPopoverView(AppModel& model, AppActions actions, QWidget* parent = nullptr);

    // The height the popover takes (at its fixed width).
    int fittingHeight() const;
    // The most the fitting height may be; nothing for no limit.
    void setHeightLimit(std::optional<int> limit);

    CaptionText* caption() const { return caption_; }
    MemoryPressureLabel* pressure() const { return pressure_; }
    QWidget* storage() const { return storage_; }
    // The alert lines, in a scroll area as tall as they are while they fit.
    QScrollArea* alerts() const { return alerts_; }
    QWidget* fleet() const { return fleet_; }
    QScrollArea* peerScroll() const { return peerScroll_; }
    ActionButton* openButton() const { return open_; }
    ActionButton* scanButton() const { return scan_; }
    ActionButton* quitButton() const { return quit_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // The fitting height may have changed.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildStorage();
    void rebuildAlerts();
    void rebuildFleet();
    void refreshPressure();
    void refreshScan();
    void fitAlerts();
    void changed();

    AppModel& model_;
    AppActions actions_;
    QVBoxLayout* column_;
    QVBoxLayout* thisComputer_;
    CaptionText* caption_;
    QWidget* storage_ = nullptr;
    MemoryPressureLabel* pressure_ = nullptr;
    QScrollArea* alerts_ = nullptr;
    QWidget* alertLines_ = nullptr;
    std::optional<int> heightLimit_;
    QWidget* fleet_ = nullptr;
    QScrollArea* peerScroll_ = nullptr;
    ActionButton* open_;
    ActionButton* scan_;
    ActionButton* quit_;
};

} // namespace bw
