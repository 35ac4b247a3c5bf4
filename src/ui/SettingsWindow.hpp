#pragma once
// The settings window: a fixed window whose content is 780 × 474 under the
// toolbar "Brimwell.Settings" (not movable, each tab's glyph above its name,
// one tab checked at a time). The shell makes it once and keeps it: closing
// only hides it, and the next opening shows the tab last shown unless the
// opener asks for one.
//
//     auto* window = new SettingsWindow({model, updates, DesktopActions::system()});
//     window->select(QStringLiteral("Projects"));  // by name; an unknown name does nothing
//     window->showAndRaise();
//
// select() changes the pane only when the tab differs (so the status line
// stays), and always checks the tab's toolbar button and sets the title to the
// tab's name. applicationBecameActive() is connected by the window to
// QGuiApplication::applicationStateChanged. Interface thread.

#include "ui/SettingsTab.hpp"
#include "ui/SettingsView.hpp"
#include "ui/Themed.hpp"

#include <QMainWindow>

#include <map>

class QAction;
class QActionGroup;
class QToolBar;

namespace bw {

class SettingsWindow final : public QMainWindow, public Themed {
    Q_OBJECT
public:
    static constexpr QSize contentSize{780, 474};
    static constexpr const char* toolbarID = "Brimwell.Settings";

    explicit SettingsWindow(SettingsInputs inputs, SettingsTab tab = SettingsTab::general, QWidget* parent = nullptr);

    void select(SettingsTab tab);
    // The tab of that name ("General", "Never touch", …); any other text does nothing.
    void select(const QString& name);
    SettingsTab tab() const { return view_->tab(); }
    SettingsView* view() const { return view_; }
    QToolBar* toolbar() const { return toolbar_; }
    QAction* action(SettingsTab tab) const { return actions_.at(tab); }
    // Shows the window, raised and active; centred on its screen the first time.
    void showAndRaise();

    Appearance appearance() const override { return appearance_; }
    void setAppearance(Appearance appearance) override;

public Q_SLOTS:
    void applicationBecameActive();

protected:
    // A window manager that minimises it anyway (one that ignores the
    // missing minimise button) gets it back at once.
    void changeEvent(QEvent* event) override;

private:
    void drawIcons();

    SettingsView* view_;
    QToolBar* toolbar_;
    bool placed_ = false;
    QActionGroup* group_;
    std::map<SettingsTab, QAction*> actions_;
    Appearance appearance_ = Appearance::light;
};

// The toolbar glyph of a tab, stroked in `color` into a square of `size` pixels.
QIcon settingsTabIcon(SettingsTab tab, const QColor& color, int size = 24);

} // namespace bw
