/*
 * Runs a popup whose content lives from one opening to the next hiding. open() builds the view,
 * sizes and places the window and shows it; later content changes go through the same
 * fitContent(). Hiding notes the time that clickMayOpen() tests, lets go of the view and emits
 * closed().
 */
#include "ui/MenuPopover.hpp"

#include "ui/MenuPopoverView.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace bw {

MenuPopover::MenuPopover(QWidget* parent, AvailableArea availableArea)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), availableArea_(std::move(availableArea)) {
    setObjectName(QStringLiteral("MenuPopover"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

std::optional<QRect> MenuPopover::screenArea(const QRect& anchor) {
    // An empty anchor, or one whose centre lies on no screen, falls back to the primary screen.
    const QScreen* screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

// Before the first closing the timer is invalid and a click may open. Afterwards a click at 120 ms
// is refused and one at 300 ms is accepted.
bool MenuPopover::clickMayOpen() const { return !closedAt_.isValid() || closedAt_.elapsed() >= reopenGuardMs; }

// For an area of 1920 × 1040 at the origin, an icon of 24 × 24 at 1800, 0 and a size of 345 × 400,
// the frame starts at 1800, 24 and is then moved left to 1575, 24.
QRect MenuPopover::placement(const QRect& anchor, const QRect& available, QSize size) {
    QRect frame(QPoint(), size);
    if (anchor.isEmpty()) {
        frame.moveCenter(available.center());
    } else {
        const bool below = anchor.center().y() < available.center().y();
        frame.moveLeft(anchor.left());
        if (below) frame.moveTop(anchor.bottom() + 1);
        else frame.moveBottom(anchor.top() - 1);
    }
    if (frame.right() > available.right()) frame.moveRight(available.right());
    if (frame.bottom() > available.bottom()) frame.moveBottom(available.bottom());
    // Left and top are corrected last, so a frame larger than the area keeps its top left corner
    // inside.
    if (frame.left() < available.left()) frame.moveLeft(available.left());
    if (frame.top() < available.top()) frame.moveTop(available.top());
    return frame;
}

void MenuPopover::open(AppModel& model, AppActions actions, const QRect& anchor, Appearance appearance) {
    appearance_ = appearance;
    // Replaces the view of an earlier opening that was not followed by a hide.
    delete content_;
    content_ = new MenuPopoverView(model, std::move(actions), this);
    layout()->addWidget(content_);
    applyAppearance(content_, appearance_);
    connect(content_, &MenuPopoverView::contentChanged, this, [this] { fitContent(); });
    anchor_ = anchor;
    // The view's first signals were emitted in its constructor, before the connection, so the
    // first fit is called here. It needs anchor_ to be set.
    fitContent();
    show();
    raise();
    activateWindow();
}

void MenuPopover::fitContent() {
    if (!content_) return;
    const std::optional<QRect> area = availableArea_(anchor_);
    // Must come before fittingHeight(), because the limit can shorten the alert list. Without a
    // screen there is no limit, and the frame ends up at the origin.
    content_->setHeightLimit(area ? std::optional<int>(area->height()) : std::nullopt);
    const QSize size(content_->width(), content_->fittingHeight());
    const QRect available = area ? *area : QRect(QPoint(), size);
    setFixedSize(size);
    setGeometry(placement(anchor_, available, size));
}

void MenuPopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Q_EMIT shown();
}

void MenuPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    closedAt_.start();
    // The content and what it observes go with the closing.
    if (content_) {
        // Deletion is deferred because the hide may come from a click handler inside the view.
        // Clearing the pointer at once makes fitContent() ignore late signals.
        content_->deleteLater();
        content_ = nullptr;
    }
    Q_EMIT closed();
}

void MenuPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background.in(appearance_));
    painter.setPen(Theme::line.in(appearance_));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace bw
