#include "ui/ApprovalPanel.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace bw {

namespace {
// Room left above and below the panel on a short screen.
constexpr int screenMargin = 30;
} // namespace

QSize ApprovalPanel::initialSize(std::optional<QRect> availableGeometry) {
    if (!availableGeometry) return {width, maxHeight};
    return {width, std::min(availableGeometry->height() - screenMargin, maxHeight)};
}

ApprovalPanel::ApprovalPanel(std::unique_ptr<ArmingTimer> timer)
    // A dialog: the window system passes on a transient parent only for
    // dialogs and tool windows, and a dialog without one stays above every
    // window of the application.
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      gate_(state_, std::move(timer)) {
    setWindowTitle(QStringLiteral("Brimwell"));
    setMinimumSize(minimumContentSize);
    const QScreen* screen = QGuiApplication::primaryScreen();
    resize(initialSize(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt));
    setAutoFillBackground(true);
    setAppearance(appearance_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Keys reach the application before any widget: the panel sees its
    // children's keys first.
    qApp->installEventFilter(this);
}

ApprovalPanel::~ApprovalPanel() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void ApprovalPanel::setContent(QWidget* view) {
    if (content_) content_->deleteLater();
    content_ = view;
    layout()->addWidget(view);
    applyAppearance(view, appearance_);
}

void ApprovalPanel::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::background.in(appearance));
    setPalette(p);
    applyAppearanceToChildren(this, appearance);
}

void ApprovalPanel::present(bool applicationActive, QWidget* owner) {
    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (owner && owner->isVisible() && owner->windowHandle()) {
        // Before the first show, so the window manager reads it when it maps
        // the panel (a stacking window manager keeps a transient above).
        winId();
        windowHandle()->setTransientParent(owner->windowHandle());
    }
    bringToFront(applicationActive);
}

void ApprovalPanel::bringToFront(bool applicationActive) {
    setAttribute(Qt::WA_ShowWithoutActivating, !applicationActive);
    show();
    raise();
    if (applicationActive) activateWindow();
}

void ApprovalPanel::dismiss() {
    dismissed_ = true;
    hide();
}

bool ApprovalPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate: gate_.becameKey(); break;
    case QEvent::WindowDeactivate: gate_.resignedKey(); break;
    case QEvent::Show: gate_.setVisible(true); break;
    case QEvent::Hide:
        gate_.setVisible(false);
        // A hidden window is no longer the active one, whatever the window
        // system reports later.
        if (gate_.isKey()) gate_.resignedKey();
        break;
    default: break;
    }
    return QWidget::event(event);
}

bool ApprovalPanel::ownsReceiver(QObject* watched) const {
    if (watched == this) return true;
    if (watched == static_cast<QObject*>(windowHandle())) return true;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget && widget->window() == this;
}

bool ApprovalPanel::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    if (!ownsReceiver(watched)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const ApprovalKey verdict = gate_.key(key->key(), key->modifiers());
    if (verdict == ApprovalKey::passOn) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed here, so no shortcut acts on it; the key press follows.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress && verdict == ApprovalKey::deny && !key->isAutoRepeat()) deny_();
    return true;
}

void ApprovalPanel::closeEvent(QCloseEvent* event) {
    // The panel has no close button; it goes only with a decision or when its
    // request does, never by a window-manager close that would leave the
    // request unanswered behind the user's back.
    if (dismissed_) {
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace bw
