#pragma once
// The tray item's popover: a frameless popup beside the tray icon, kept
// inside the available area of the icon's screen, or centred on the primary
// screen when the tray gives no icon geometry (StatusNotifierItem hosts
// usually do not). It closes when the user clicks elsewhere. Its content (the
// popover view) is built afresh at every opening and dropped at closing; the
// popover takes the content's width and fitting height, also when that
// changes while shown, and never more than that screen's available height.

#include "app/AppActions.hpp"
#include "ui/Theme.hpp"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace bw {

class AppModel;
class MenuPopoverView;

class MenuPopover final : public QWidget {
    Q_OBJECT
public:
    // A tray click this soon after the popover closed itself is the click
    // that closed it, not a request to open it again.
    static constexpr int reopenGuardMs = 300;

    // The available area of the screen under `anchor` (of the primary screen
    // without an anchor); nothing without a screen.
    using AvailableArea = std::function<std::optional<QRect>(const QRect& anchor)>;
    static std::optional<QRect> screenArea(const QRect& anchor);

    explicit MenuPopover(QWidget* parent = nullptr, AvailableArea availableArea = screenArea);

    // Builds the content and shows the popover beside `anchor` (empty: none).
    void open(AppModel& model, AppActions actions, const QRect& anchor, Appearance appearance);
    MenuPopoverView* content() const { return content_; }
    // Whether a tray click now should open the popover again.
    bool clickMayOpen() const;

    // Where the popover goes for an icon at `anchor` on a screen whose
    // available area is `available`: below the icon (above it when the icon
    // sits in the lower half), its left edge under the icon's, then moved
    // inside the area; centred in the area without an anchor.
    static QRect placement(const QRect& anchor, const QRect& available, QSize size);

Q_SIGNALS:
    void shown();
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitContent();

    AvailableArea availableArea_;
    MenuPopoverView* content_ = nullptr;
    QRect anchor_;
    Appearance appearance_ = Appearance::light;
    QElapsedTimer closedAt_;
};

} // namespace bw
