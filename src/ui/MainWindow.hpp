#pragma once
// The main window: 1105 × 810 at first (never smaller than 900 × 620),
// hosting the main view (sidebar, banner, the current screen and the window's
// sheets). It is created once and kept when closed. With autosave its
// frame is restored from and saved to the user defaults under
// "Brimwell.MainWindow". It counts as visible while shown, not minimised and
// exposed; every change of that is reported through visibilityChanged().

#include "app/AppActions.hpp"
#include "app/AppNavigation.hpp"
#include "ui/Theme.hpp"

#include <QMainWindow>

#include <memory>

class QTimer;
class QWindow;

namespace bw {

class AppModel;
class DesktopActions;
class MainView;
class UserDefaults;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{900, 620};
    static constexpr QSize contentSize{1105, 810};
    static constexpr const char* frameKey = "Brimwell.MainWindow";

    // `desktop` (the real desktop when null) must outlive the window.
    MainWindow(AppModel& model, AppNavigation& navigation, AppActions actions, bool autosave,
               DesktopActions* desktop = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool counts() const; // shown, not minimised, exposed
    QWidget* currentScreen() const;
    MainView* mainView() const { return view_; }
    void setAppearance(Appearance appearance);

Q_SIGNALS:
    void visibilityChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void reportVisibility();
    void restoreFrame();
    void saveFrameSoon();
    void saveFrame();

    AppModel& model_;
    UserDefaults* frameStore_ = nullptr; // none without autosave
    MainView* view_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    bool restoring_ = false;
    QWindow* watchedWindow_ = nullptr;
};

} // namespace bw
