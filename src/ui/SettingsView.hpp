#pragma once
// The settings window's content: a scrolling column (23 in from the edges,
// 14 apart) of the status line, when it holds a text, over the pane of the
// shown tab. The view holds what the panes share: the status line (emptied
// when the tab changes; the Alerts pane puts the last notification answer
// known there), the login item's status, the command-line link's
// state and the rendering flag; each pane is built afresh when its tab is
// shown, so an editor's message or a half-typed name dies with the pane.
// A settings change that could not be saved is said in the status line.
// Panes read and write the settings only through the model, and reach the
// desktop only through DesktopActions.
//
// Refreshes: each time the view is shown, the login status and the link state
// are read (a render reads neither: approval needed, installed); when the
// application becomes active (applicationBecameActive), the login status.
// Interface thread.

#include "app/CLIInstaller.hpp"
#include "app/MacActions.hpp"
#include "ui/SettingsTab.hpp"
#include "ui/Themed.hpp"

#include <QPointer>

#include <optional>

class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;
class DesktopActions;
class StyledText;
class Updates;

struct SettingsInputs {
    AppModel& model;
    Updates& updates;
    DesktopActions& desktop;
    // A window drawn by the renderer: shown as active, the login item as
    // needing approval, the link as installed, and fixed command lines.
    bool rendering = false;
};

class SettingsView final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int padding = 23;
    static constexpr int spacing = 14;
    static constexpr const char* renderedPathFix = R"(echo 'export PATH="$HOME/.local/bin:$PATH"' >> ~/.zshrc)";
    static constexpr const char* renderedMcp =
        "claude mcp add brimwell -- '/Applications/Brimwell.app/Contents/MacOS/Brimwell' mcp";

    SettingsView(SettingsInputs inputs, SettingsTab tab, QWidget* parent = nullptr);

    SettingsTab tab() const { return tab_; }
    // Shows the tab's pane; another tab than the shown one empties the status.
    void setTab(SettingsTab tab);
    QWidget* pane() const { return pane_; }

    const QString& status() const { return status_; }
    void setStatus(QString status);

    MacActions::LoginStatus loginStatus() const { return loginStatus_; }
    void refreshLoginStatus();
    const MacActions::CLIState& cliState() const { return cliState_; }
    // "Check again": the link is read again.
    void probeCLI();
    // The install alert ("Install the command-line tool?"), and its Install.
    QMessageBox* askInstall();
    void install();

    AppModel& model() const { return in_.model; }
    Updates& updates() const { return in_.updates; }
    DesktopActions& desktop() const { return in_.desktop; }
    bool rendering() const { return in_.rendering; }

public Q_SLOTS:
    // The application became active: approvals given elsewhere show.
    void applicationBecameActive();

Q_SIGNALS:
    void loginStatusChanged();
    void cliStateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makePane(SettingsTab tab);
    QWidget* general();
    QWidget* pathPane(bool projects);
    QWidget* watch();
    QWidget* alerts();
    QWidget* fleet();
    QWidget* agents();
    QWidget* updatesPane();
    QWidget* accessCard();
    QWidget* cliCard();
    QWidget* mcpCard();
    QWidget* terminalLine(const QString& command);
    void setLoginStatus(MacActions::LoginStatus status);
    void setCliState(MacActions::CLIState state);

    SettingsInputs in_;
    SettingsTab tab_;
    QString status_;
    QString shownSaveError_;
    MacActions::LoginStatus loginStatus_ = MacActions::LoginStatus::notRegistered;
    MacActions::CLIState cliState_ = MacActions::CLIState::notInstalled();
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    StyledText* statusLine_;
    QWidget* pane_ = nullptr;
    QPointer<QMessageBox> installPrompt_;
};

} // namespace bw
