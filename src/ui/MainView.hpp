#pragma once
// The main window's whole content: the sidebar of screens with the Settings
// button (and "Preview data" on preview data), a hairline, and the content
// column: a banner for the model's error or notice above the current screen.
// It also presents the window's two sheets: onboarding until the user has
// finished it, and the cleanup sheet from review to result.
//
// The view keeps no state of its own between changes: the screen comes from
// the navigation and is built afresh on every change (a screen's own state
// dies with it), everything else from the model. Every change of the screen,
// from any source, and every showing of the view is reported to the shell
// through actions.screenChanged.

#include "app/AppActions.hpp"
#include "ui/MainViewRules.hpp"
#include "ui/Sheet.hpp"
#include "ui/Themed.hpp"

#include <QPointer>

#include <optional>
#include <string>

class QListView;
class QStandardItemModel;
class QHBoxLayout;
class QVBoxLayout;

namespace bw {

class ActionButton;
class Announcer;
class AppModel;
class AppNavigation;
class CaptionText;
class CleanupSheet;
class DesktopActions;
class IssueLabel;

struct MainViewOptions {
    bool reviewRender = false; // offscreen review images: no sheets, nothing spoken
    int titleBarInset = 0;     // the host's title bar over the content, in pixels
};

class MainView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 180;
    static constexpr double selectionRadius = 7;

    // `desktop` and `announcer` must outlive the view; a null announcer is
    // the accessible one.
    MainView(AppModel& model, AppNavigation& navigation, AppActions actions, DesktopActions& desktop,
             MainViewOptions options = {}, Announcer* announcer = nullptr, QWidget* parent = nullptr);
    ~MainView() override;

    QWidget* currentScreen() const { return screen_; }
    QListView* sidebar() const { return sidebar_; }
    ActionButton* settingsButton() const { return settingsButton_; }
    CaptionText* previewCaption() const { return previewCaption_; }
    // The banner, when there is one.
    QWidget* banner() const { return banner_; }
    IssueLabel* bannerLabel() const { return bannerLabel_; }
    ActionButton* dismissButton() const { return dismiss_; }
    Sheet* onboardingSheet() const { return onboarding_; }
    // The review and result sheet; none in review renders.
    CleanupSheet* cleanupSheet() const { return cleanup_; }

    // The screens the sidebar offers, in order.
    const std::vector<AppScreen>& sidebarScreens() const { return screens_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void appearanceChanged() override;

private:
    void showScreen(AppScreen screen);
    void fillSidebar();
    void syncSidebar();
    void refreshBanner();
    void errorChanged();
    void refreshOnboarding();
    void onboardingEnded();
    QWidget* makeScreen(AppScreen screen);

    AppModel& model_;
    AppNavigation& navigation_;
    AppActions actions_;
    DesktopActions& desktop_;
    MainViewOptions options_;
    Announcer& announcer_;
    std::vector<AppScreen> screens_;

    QListView* sidebar_ = nullptr;
    QStandardItemModel* sidebarItems_ = nullptr;
    ActionButton* settingsButton_ = nullptr;
    CaptionText* previewCaption_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* banner_ = nullptr;
    IssueLabel* bannerLabel_ = nullptr;
    ActionButton* dismiss_ = nullptr;
    QWidget* screen_ = nullptr;
    std::optional<std::string> lastError_;

    QPointer<Sheet> onboarding_;
    bool onboardingOpen_ = false;
    CleanupSheet* cleanup_ = nullptr;
};

} // namespace bw
