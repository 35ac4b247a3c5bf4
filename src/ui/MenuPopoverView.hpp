#pragma once
// The tray popover's content: this computer at a glance (available space with
// a compact gauge, memory pressure, the active alerts), the paired computers
// when there are any, and "Open Brimwell", "Scan" and "Quit". Exactly 345
// wide and as tall as its content at that width; long texts wrap. From three
// computers on, their rows scroll in 166. It follows the model's signals and
// is built afresh at every opening.

#include "app/AppActions.hpp"
#include "ui/Themed.hpp"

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

    CaptionText* caption() const { return caption_; }
    MemoryPressureLabel* pressure() const { return pressure_; }
    QWidget* storage() const { return storage_; }
    QWidget* alerts() const { return alerts_; }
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
    void changed();

    AppModel& model_;
    AppActions actions_;
    QVBoxLayout* column_;
    QVBoxLayout* thisComputer_;
    CaptionText* caption_;
    QWidget* storage_ = nullptr;
    MemoryPressureLabel* pressure_ = nullptr;
    QWidget* alerts_ = nullptr;
    QWidget* fleet_ = nullptr;
    QScrollArea* peerScroll_ = nullptr;
    ActionButton* open_;
    ActionButton* scan_;
    ActionButton* quit_;
};

} // namespace bw
