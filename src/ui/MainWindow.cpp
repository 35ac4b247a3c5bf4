/*
 * Wraps the main view in a window that outlives its closing and turns native window events into
 * one queued visibility signal. Saving the frame hangs on autosave: the constructor then sets up
 * both the store and a single-shot timer, moves and resizes restart the timer, and its timeout, a
 * close or the destructor writes the geometry. Without autosave both pointers stay null and
 * nothing is read or written.
 */
#include "ui/MainWindow.hpp"

#include "app/AppModel.hpp"
#include "model/AppInfo.hpp"
#include "model/JSON.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/MainView.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace bw {

MainWindow::MainWindow(AppModel& model, AppNavigation& navigation, AppActions actions, bool autosave,
                       DesktopActions* desktop, QWidget* parent)
    : QMainWindow(parent), model_(model) {
    setWindowTitle(QString::fromUtf8(AppInfo::name.data(), AppInfo::name.size()));
    setObjectName(QStringLiteral("MainWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    view_ = new MainView(model, navigation, std::move(actions), desktop ? *desktop : DesktopActions::system());
    setCentralWidget(view_);

    setMinimumSize(minimumContentSize);
    resize(contentSize);
    // Centres on the area left free by panels: in one of 1920 × 1040 at the origin the top left
    // lands at 407, 115. Without a screen the position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Runs last, so a stored frame overrides the centred default.
    if (autosave) {
        frameStore_ = model_.defaults();
        saveTimer_ = new QTimer(this);
        saveTimer_->setSingleShot(true);
        saveTimer_->setInterval(500);
        connect(saveTimer_, &QTimer::timeout, this, [this] { saveFrame(); });
        restoreFrame();
    }
}

// An active timer means a move or resize from the last 500 ms is still unwritten. The timer is a
// child object, deleted only after this body, so it can still be asked.
MainWindow::~MainWindow() {
    if (saveTimer_ && saveTimer_->isActive()) saveFrame();
}

// The native handle is null until the window has been created, which counts as not visible.
bool MainWindow::counts() const {
    const QWindow* window = windowHandle();
    return isVisible() && !isMinimized() && window && window->isExposed();
}

QWidget* MainWindow::currentScreen() const { return view_->currentScreen(); }

void MainWindow::setAppearance(Appearance appearance) { applyAppearance(centralWidget(), appearance); }

bool MainWindow::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // Expose events reach the native window, not the widget.
        if (QWindow* window = windowHandle(); window && window != watchedWindow_) {
            window->installEventFilter(this);
            watchedWindow_ = window;
        }
        reportVisibility();
        break;
    case QEvent::Hide: reportVisibility(); break;
    default: break;
    }
    return handled;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Expose) reportVisibility();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::reportVisibility() {
    // After the event has been handled, so the window's state is the new one.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT visibilityChanged(); }, Qt::QueuedConnection);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) reportVisibility();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    saveFrameSoon();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    saveFrameSoon();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing hides the window; it is brought back as it was.
    if (saveTimer_) saveFrame();
    event->accept();
}

// Each call restarts the 500 ms wait, so a drag ends in one write after its last step. Moves of a
// hidden window are ignored.
void MainWindow::saveFrameSoon() {
    if (saveTimer_ && !restoring_ && isVisible()) saveTimer_->start();
}

void MainWindow::saveFrame() {
    if (!frameStore_) return;
    if (saveTimer_) saveTimer_->stop();
    // The geometry is binary, so it is stored as base64 text inside a JSON string; restoreFrame()
    // undoes both steps.
    const QByteArray geometry = saveGeometry().toBase64();
    // A refused write loses only the window's place.
    if (auto text = JSON(geometry.toStdString()).write()) (void)frameStore_->setValue(frameKey, *text);
}

void MainWindow::restoreFrame() {
    if (!frameStore_) return;
    auto stored = frameStore_->value(frameKey);
    if (!stored || !*stored) return;
    auto value = JSON::parse(**stored);
    if (!value || !value->string()) return;
    // restoreGeometry() can raise move and resize events; the flag keeps them from scheduling a
    // save of what was just read.
    restoring_ = true;
    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*value->string())));
    restoring_ = false;
}

} // namespace bw
