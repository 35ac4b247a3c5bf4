#include "ui/MenuPopover.hpp"

#include "ui/ScreenPlaceholder.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace bw {

MenuPopover::MenuPopover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("MenuPopover"));
    setFixedSize(size);
    new QVBoxLayout(this);
}

bool MenuPopover::clickMayOpen() const { return !closedAt_.isValid() || closedAt_.elapsed() >= reopenGuardMs; }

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
    if (frame.left() < available.left()) frame.moveLeft(available.left());
    if (frame.top() < available.top()) frame.moveTop(available.top());
    return frame;
}

void MenuPopover::open(AppModel&, AppActions actions, const QRect& anchor, Appearance appearance) {
    appearance_ = appearance;
    delete content_;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new ScreenPlaceholder(QStringLiteral("Menu bar popover"), content_);
    column->addWidget(placeholder, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 16);
    auto* openMain = new QPushButton(QStringLiteral("Open Brimwell"), content_);
    auto* quit = new QPushButton(QStringLiteral("Quit Brimwell"), content_);
    connect(openMain, &QPushButton::clicked, this, [openMain = actions.openMain] { openMain(); });
    connect(quit, &QPushButton::clicked, this, [quit = actions.quit] { quit(); });
    buttons->addWidget(openMain);
    buttons->addStretch(1);
    buttons->addWidget(quit);
    column->addLayout(buttons);
    layout()->setContentsMargins(0, 0, 0, 0);
    layout()->addWidget(content_);
    applyAppearance(content_, appearance_);

    const QScreen* screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), size);
    setGeometry(placement(anchor, available, size));
    show();
    raise();
    activateWindow();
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
