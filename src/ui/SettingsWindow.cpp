/*
 * Builds the settings window from a toolbar of exclusive tab actions above one SettingsView, and
 * keeps the shown pane, the checked action and the title in step. Toolbar clicks, lookups by name
 * and the constructor all end in select(SettingsTab), so a change to how tabs switch belongs
 * there. The tab icons are stroked from outlines in the current text colour, which is why a change
 * of appearance has to draw them again.
 */
#include "ui/SettingsWindow.hpp"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

// The glyphs on a 24-point grid, as outlines.
QPainterPath tabGlyph(SettingsTab tab) {
    QPainterPath p;
    switch (tab) {
    case SettingsTab::general: { // a gear: a ring with eight teeth
        p.addEllipse(QPointF(12, 12), 3.2, 3.2);
        p.addEllipse(QPointF(12, 12), 7, 7);
        // Teeth stand 45 degrees apart and run from the ring at radius 7 out to 9.5; i = 2 gives
        // (12, 19) to (12, 21.5), pointing down because y grows downwards.
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.moveTo(12 + 7 * std::cos(a), 12 + 7 * std::sin(a));
            p.lineTo(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
        }
        break;
    }
    case SettingsTab::pins: // a raised hand: palm and four fingers
        p.addRoundedRect(QRectF(7, 11, 11, 10), 3, 3);
        for (int i = 0; i < 4; ++i) {
            p.moveTo(8.5 + i * 2.7, 11);
            // The outer fingers end at y = 6 and the two middle ones at 4.5, so the middle ones
            // are taller.
            p.lineTo(8.5 + i * 2.7, 4.5 + (i == 0 || i == 3 ? 1.5 : 0));
        }
        p.moveTo(7, 15);
        p.lineTo(4.5, 12);
        break;
    case SettingsTab::projects: // a folder
        p.moveTo(3, 7);
        p.lineTo(9, 7);
        p.lineTo(11, 9);
        p.lineTo(21, 9);
        p.lineTo(21, 19);
        p.lineTo(3, 19);
        p.closeSubpath();
        break;
    case SettingsTab::watch: // a pulse line
        p.moveTo(2, 12);
        p.lineTo(7, 12);
        p.lineTo(9, 6);
        p.lineTo(13, 18);
        p.lineTo(15, 12);
        p.lineTo(22, 12);
        break;
    case SettingsTab::alerts: // a bell
        p.moveTo(6, 17);
        p.lineTo(6, 11);
        p.cubicTo(6, 4.5, 18, 4.5, 18, 11);
        p.lineTo(18, 17);
        p.moveTo(4.5, 17);
        p.lineTo(19.5, 17);
        p.moveTo(10.5, 20);
        p.lineTo(13.5, 20);
        break;
    case SettingsTab::fleet: // a desktop computer
        p.addRoundedRect(QRectF(3, 4.5, 18, 12), 1.5, 1.5);
        p.moveTo(12, 16.5);
        p.lineTo(12, 19.5);
        p.moveTo(8, 19.5);
        p.lineTo(16, 19.5);
        break;
    case SettingsTab::agents: // a terminal prompt
        p.addRoundedRect(QRectF(3, 4.5, 18, 15), 2, 2);
        p.moveTo(7, 9.5);
        p.lineTo(10, 12);
        p.lineTo(7, 14.5);
        p.moveTo(12, 15);
        p.lineTo(16, 15);
        break;
    case SettingsTab::updates: // a clockwise arrow
        // arcTo draws a line from the current point to the start of its arc, so the path first
        // moves there. Qt counts angles counter-clockwise: -300 from 60 runs clockwise to -240,
        // which is 120 degrees, leaving a 60 degree gap at the top.
        p.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        p.arcTo(QRectF(5, 5, 14, 14), 60, -300);
        p.moveTo(15.5, 4);
        p.lineTo(15.5, 6.9);
        p.lineTo(18.6, 6.9);
        break;
    case SettingsTab::about: // a circled i
        p.addEllipse(QPointF(12, 12), 8.5, 8.5);
        p.moveTo(12, 11);
        p.lineTo(12, 16.5);
        p.moveTo(12, 7.6);
        p.lineTo(12, 8.1);
        break;
    }
    return p;
}

} // namespace

QIcon settingsTabIcon(SettingsTab tab, const QColor& color, int size) {
    QIcon icon;
    // One pixmap for plain and one for double density screens: size 24 gives 24 and 48 pixels a
    // side.
    for (const double ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // Set before the painter starts, so that it works in logical units on both pixmaps and one
        // scale, size / 24, fits the grid to either.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tabGlyph(tab));
        // Painting has to be finished before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

SettingsWindow::SettingsWindow(SettingsInputs inputs, SettingsTab tab, QWidget* parent) : QMainWindow(parent) {
    // A title and a close button: it neither minimises nor resizes.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QString::fromUtf8(toolbarID));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(24, 24));
    // This action and the main window's context menu could both hide the toolbar, and with it the
    // way to switch tabs.
    toolbar_->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    for (SettingsTab each : allSettingsTabs) {
        const QString name = QString::fromUtf8(settingsTabName(each).data(), settingsTabName(each).size());
        auto* action = new QAction(name, this);
        action->setCheckable(true);
        action->setObjectName(name);
        group_->addAction(action);
        toolbar_->addAction(action);
        actions_[each] = action;
        // triggered follows a user's click but not setChecked, so the setChecked in select does
        // not call back into select.
        connect(action, &QAction::triggered, this, [this, each] { select(each); });
    }
    addToolBar(Qt::TopToolBarArea, toolbar_);
    view_ = new SettingsView(inputs, tab, this);
    view_->setFixedSize(contentSize);
    setCentralWidget(view_);
    // The window follows its size hint: the fixed view plus whatever height the toolbar needs.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    drawIcons();
    // Needs both view_ and the filled actions_, so it comes after them.
    select(tab);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
}

// The exclusive group unchecks the previous action. A tab that is not in allSettingsTabs has no
// action, and at() would throw.
void SettingsWindow::select(SettingsTab tab) {
    if (view_->tab() != tab) view_->setTab(tab);
    actions_.at(tab)->setChecked(true);
    const std::string_view name = settingsTabName(tab);
    setWindowTitle(QString::fromUtf8(name.data(), name.size()));
}

void SettingsWindow::select(const QString& name) {
    if (const std::optional<SettingsTab> tab = settingsTabNamed(name.toStdString())) select(*tab);
}

void SettingsWindow::showAndRaise() {
    if (!placed_) {
        // Centred on its screen the first time; after that where the user left it.
        placed_ = true;
        // Before the first show the window does not yet have its final size, and the centring
        // below reads width() and height().
        adjustSize();
        if (const QScreen* shown = screen()) {
            const QRect room = shown->availableGeometry();
            // The top edge wins when the window is too tall: with 500 of room from y = 0 and a
            // height of 540, 249 - 270 = -21 becomes 0, keeping the title bar reachable.
            move(room.center().x() - width() / 2, std::max(room.top(), room.center().y() - height() / 2));
        }
    }
    show();
    // show() does nothing for a window that is already visible, perhaps behind others, so it is
    // also raised and activated.
    raise();
    activateWindow();
}

void SettingsWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Put off to the next turn of the event loop, so the state is not changed from inside its own
    // change event. Only the minimised bit is cleared; the event this causes no longer carries it,
    // so the handler does not repeat itself.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
}

void SettingsWindow::setAppearance(Appearance appearance) {
    // Stored first, because drawIcons reads appearance_ rather than taking a parameter.
    appearance_ = appearance;
    applyAppearance(view_, appearance);
    drawIcons();
    // The toolbar is a plain Qt widget outside the view, so its colours are set by hand; the
    // filled background makes the Window colour show.
    QPalette colours = toolbar_->palette();
    colours.setColor(QPalette::Window, Theme::background.in(appearance));
    colours.setColor(QPalette::ButtonText, Theme::primary.in(appearance));
    colours.setColor(QPalette::WindowText, Theme::primary.in(appearance));
    toolbar_->setPalette(colours);
    toolbar_->setAutoFillBackground(true);
}

void SettingsWindow::drawIcons() {
    // The colour is baked into the pixels, so the icons are replaced, not tinted.
    for (const auto& [tab, action] : actions_) action->setIcon(settingsTabIcon(tab, Theme::primary.in(appearance_)));
}

void SettingsWindow::applicationBecameActive() { view_->applicationBecameActive(); }

} // namespace bw
