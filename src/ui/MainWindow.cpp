#include "ui/MainWindow.hpp"

#include "app/AppModel.hpp"
#include "model/AppInfo.hpp"
#include "model/JSON.hpp"
#include "ui/CleanupSheet.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/ScreenPlaceholder.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace bw {

namespace {

// The sidebar: the screens' titles in order, the selected one marked.
class Sidebar final : public ThemedWidget {
public:
    using ThemedWidget::ThemedWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), color(Theme::raised));
        painter.fillRect(QRect(width() - 1, 0, 1, height()), color(Theme::line));
    }
    void appearanceChanged() override {
        const QString style = QStringLiteral(
                                  "QPushButton { text-align: left; padding: 7px 14px; border: none; border-radius: 6px;"
                                  " color: %1; background: transparent; }"
                                  "QPushButton:checked { background: %2; }")
                                  .arg(color(Theme::primary).name(), color(Theme::sidebarSelection).name());
        setStyleSheet(style);
    }
};

} // namespace

MainWindow::MainWindow(AppModel& model, AppNavigation& navigation, AppActions actions, bool autosave, QWidget* parent)
    : QMainWindow(parent), model_(model), navigation_(navigation), actions_(std::move(actions)) {
    setWindowTitle(QString::fromUtf8(AppInfo::name.data(), AppInfo::name.size()));
    setObjectName(QStringLiteral("MainWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new Sidebar(central);
    sidebar->setFixedWidth(200);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(10, 16, 10, 16);
    column->setSpacing(2);
    sidebar_ = new QButtonGroup(this);
    sidebar_->setExclusive(true);
    stack_ = new QStackedWidget(central);
    for (std::size_t i = 0; i < AppScreens::allCases.size(); ++i) {
        const AppScreen screen = AppScreens::allCases[i];
        const auto name = AppScreens::title(screen);
        const QString title = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
        auto* button = new QPushButton(title, sidebar);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(Theme::systemFont(13));
        column->addWidget(button);
        sidebar_->addButton(button, static_cast<int>(i));
        screens_[i] = new ScreenPlaceholder(title, stack_);
        stack_->addWidget(screens_[i]);
    }
    column->addStretch(1);
    row->addWidget(sidebar);
    row->addWidget(stack_, 1);
    setCentralWidget(central);

    connect(sidebar_, &QButtonGroup::idClicked, this, [this](int index) {
        navigation_.setScreen(AppScreens::allCases.at(static_cast<std::size_t>(index)));
    });
    connect(&navigation_, &AppNavigation::screenChanged, this, [this](AppScreen screen) { showScreen(screen); });
    showScreen(navigation_.screen());

    setMinimumSize(minimumContentSize);
    resize(contentSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (autosave) {
        frameStore_ = model_.defaults();
        saveTimer_ = new QTimer(this);
        saveTimer_->setSingleShot(true);
        saveTimer_->setInterval(500);
        connect(saveTimer_, &QTimer::timeout, this, [this] { saveFrame(); });
        restoreFrame();
    }
    cleanupSheet_ = new CleanupSheet(model_, this, DesktopActions::system(), this);
}

MainWindow::~MainWindow() {
    if (saveTimer_ && saveTimer_->isActive()) saveFrame();
}

bool MainWindow::counts() const {
    const QWindow* window = windowHandle();
    return isVisible() && !isMinimized() && window && window->isExposed();
}

QWidget* MainWindow::currentScreen() const { return stack_->currentWidget(); }

void MainWindow::setAppearance(Appearance appearance) {
    applyAppearance(centralWidget(), appearance);
    cleanupSheet_->setAppearance(appearance);
}

void MainWindow::showScreen(AppScreen screen) {
    const auto index = static_cast<int>(screen);
    stack_->setCurrentIndex(index);
    if (auto* button = sidebar_->button(index)) button->setChecked(true);
    actions_.screenChanged(screen);
}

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
    QMetaObject::invokeMethod(this, [this] { Q_EMIT visibilityChanged(); }, Qt::QueuedConnection);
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

void MainWindow::saveFrameSoon() {
    if (saveTimer_ && !restoring_ && isVisible()) saveTimer_->start();
}

void MainWindow::saveFrame() {
    if (!frameStore_) return;
    if (saveTimer_) saveTimer_->stop();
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
    restoring_ = true;
    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*value->string())));
    restoring_ = false;
}

} // namespace bw
