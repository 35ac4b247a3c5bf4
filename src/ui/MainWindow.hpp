#pragma once
// The main window: 1105 × 810 at first (never smaller than 900 × 620), a
// sidebar of the eight screens and the selected screen beside it, following
// the navigation. It is created once and kept when closed. With autosave its
// frame is restored from and saved to the user defaults under
// "Brimwell.MainWindow". It counts as visible while shown, not minimised and
// exposed; every change of that is reported through visibilityChanged().

#include "app/AppActions.hpp"
#include "app/AppNavigation.hpp"
#include "ui/Theme.hpp"

#include <QMainWindow>

#include <array>
#include <memory>

class QButtonGroup;
class QStackedWidget;
class QTimer;
class QWindow;

namespace bw {

class AppModel;
class CleanupSheet;
class ScreenPlaceholder;
class UserDefaults;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{900, 620};
    static constexpr QSize contentSize{1105, 810};
    static constexpr const char* frameKey = "Brimwell.MainWindow";

    MainWindow(AppModel& model, AppNavigation& navigation, AppActions actions, bool autosave,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    bool counts() const;  // shown, not minimised, exposed
    QWidget* currentScreen() const;
    // The sheet of the cleanup review and its result.
    CleanupSheet* cleanupSheet() const { return cleanupSheet_; }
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
    void showScreen(AppScreen screen);
    void reportVisibility();
    void restoreFrame();
    void saveFrameSoon();
    void saveFrame();

    AppModel& model_;
    AppNavigation& navigation_;
    AppActions actions_;
    UserDefaults* frameStore_ = nullptr;  // none without autosave
    QButtonGroup* sidebar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::array<ScreenPlaceholder*, 8> screens_{};
    QTimer* saveTimer_ = nullptr;
    CleanupSheet* cleanupSheet_ = nullptr;
    bool restoring_ = false;
    QWindow* watchedWindow_ = nullptr;
};

} // namespace bw
