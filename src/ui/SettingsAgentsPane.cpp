// The Agents pane of the settings window: agent access, the command-line
// link and the MCP command.
#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/ApprovalNotificationsButton.hpp"
#include "ui/Card.hpp"
#include "ui/CopyButton.hpp"
#include "ui/DesktopActions.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsParts.hpp"
#include "ui/SettingsRules.hpp"
#include "ui/SettingsView.hpp"
#include "ui/TextStyles.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace bw {
namespace {

// One choice of agent access. The access value doubles as the button's id in the group, so each
// must be unique, and none may be -1, which QButtonGroup takes as a request to assign an id
// itself.
struct AgentOption {
    AgentAccess access;
    const char* title;
    const char* detail;
};

constexpr std::array<AgentOption, 3> agentOptions{{
    {AgentAccess::off, "Off", "Agents cannot access Brimwell."},
    {AgentAccess::statusOnly, "Status only", "Agents can read disk, process, and fleet summaries."},
    {AgentAccess::statusAndPlans, "Status and plans", "Agents can also scan locations and prepare cleanup plans."},
}};

// A radio button with its title over the muted detail.
QWidget* agentOption(QRadioButton* button, const char* detail) {
    auto* option = new QWidget;
    auto* column = new QVBoxLayout(option);
    column->setContentsMargins(0, 3, 0, 3);
    column->setSpacing(3);
    button->setFont(Theme::callout(QFont::DemiBold));
    column->addWidget(button);
    auto* indented = new QHBoxLayout; // the detail stands under the title, past the radio mark
    indented->addSpacing(22);
    indented->addWidget(mutedText(QString::fromUtf8(detail)), 1);
    column->addLayout(indented);
    return option;
}

} // namespace

// Only builds and stacks the cards. The access and command-line cards keep themselves current
// through their own signal connections; the MCP card is fixed once built.
QWidget* SettingsView::agents() {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(accessCard());
    column->addWidget(cliCard());
    column->addWidget(mcpCard());
    return pane;
}

// Builds the card's fixed parts once and leaves one function, sync, to bring them to the model's
// state. A press writes to the settings and changes none of the dependent widgets itself; those
// follow when the model signals settingsChanged.
QWidget* SettingsView::accessCard() {
    AppModel& model = in_.model;
    auto* card = new Card;
    card->addContent(bodyText(QStringLiteral("Agent access")));
    // Left alone, Qt makes radio buttons exclusive only among those with the same parent. Here
    // each one sits in its own option widget, so the group has to link them.
    auto* group = new QButtonGroup(card);
    group->setExclusive(true);
    for (const AgentOption& option : agentOptions) {
        auto* button = new QRadioButton(QString::fromUtf8(option.title));
        group->addButton(button, static_cast<int>(option.access));
        card->addContent(agentOption(button, option.detail));
    }
    // A holder for the error label. sync fills it when the model has an agent error and hides it
    // otherwise, so the empty holder takes no room in the card.
    auto* error = new QWidget;
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    card->addContent(error);
    auto* mayAsk = new SettingsToggle(QStringLiteral("Agents may ask to move items to Trash"));
    card->addContent(mayAsk);
    auto* review = mutedText(QStringLiteral("Review every request in Brimwell before cleanup."));
    card->addContent(review);
    auto* notifications = new QWidget;
    auto* notificationsColumn = new QVBoxLayout(notifications);
    notificationsColumn->setContentsMargins(0, 0, 0, 0);
    card->addContent(notifications);

    // The widget pointers are captured by value, because sync runs long after this function's
    // locals are gone. The model is captured by reference and has to live as long as the
    // connections do.
    auto sync = [=, &model] {
        const BWSettings& settings = model.settings();
        {
            // Silences the group while the model's choice is put in, so nothing listening to it
            // takes this for a choice by the user.
            const QSignalBlocker quiet(group);
            // An access value outside agentOptions has no button; the mark then stays where it
            // was.
            if (QAbstractButton* chosen = group->button(static_cast<int>(settings.agentAccess())))
                chosen->setChecked(true);
        }
        {
            const QSignalBlocker quiet(mayAsk);
            mayAsk->setChecked(settings.agentsMayAskToClean());
        }
        // Only the fullest of the three levels opens the cleanup request part. Below it the toggle
        // is disabled but still shows the stored setting, since this code does not clear it when
        // the level drops.
        const bool plans = settings.agentAccess() == AgentAccess::statusAndPlans;
        mayAsk->setEnabled(plans);
        review->setVisible(plans);
        // The button lives while plans are allowed; coming back makes a new one.
        if (plans && notificationsColumn->count() == 0) {
            // Made only when the holder is empty: sync runs on every settings change and would
            // otherwise add another button each time.
            auto* button = new ApprovalNotificationsButton(NotificationPermission::of(model));
            notificationsColumn->addWidget(button);
            // A button made now was not there when the card got its appearance, so it is given the
            // same one here.
            applyAppearance(button, card->appearance());
        } else if (!plans) {
            clearLater(notificationsColumn);
        }
        notifications->setVisible(plans);
        // The label is not compared with the new error but replaced on each sync, so a changed
        // sentence needs no case of its own.
        clearLater(errorColumn);
        if (model.agentError()) {
            auto* label = new IssueLabel(QString::fromStdString(*model.agentError()), true);
            errorColumn->addWidget(label);
            applyAppearance(label, card->appearance());
        }
        error->setVisible(model.agentError().has_value());
    };
    sync();
    connect(&model, &AppModel::settingsChanged, card, sync);
    connect(&model, &AppModel::agentErrorChanged, card, sync);
    // idClicked comes from a press and not from setChecked, so the changes sync makes are not
    // written back as settings. The id is the access value given to addButton, cast back.
    connect(group, &QButtonGroup::idClicked, card, [&model](int id) {
        const auto access = static_cast<AgentAccess>(id);
        model.updateSettings([access](BWSettings& s) { s.setAgentAccess(access); }, UnreadableStore::setAside);
    });
    // clicked, unlike toggled, is silent when setChecked is called from code, so here too only a
    // press reaches the settings.
    connect(mayAsk, &QCheckBox::clicked, card, [&model](bool on) {
        model.updateSettings([on](BWSettings& s) { s.setAgentsMayAskToClean(on); }, UnreadableStore::setAside);
    });
    return card;
}

// Builds one command with a button that hands it to the desktop's openTerminal. The handler keeps
// its own copy of the text, so the caller's string may go away.
QWidget* SettingsView::terminalLine(const QString& command) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PathText(command), 1, Qt::AlignTop);
    auto* open = new ActionButton(QStringLiteral("Copy and open Terminal"));
    // Preview data disables the button, except while rendering, when it is drawn enabled.
    open->setEnabled(!in_.model.isPreview() || in_.rendering);
    row->addWidget(open, 0, Qt::AlignTop);
    const std::string text = command.toStdString();
    connect(open, &ActionButton::clicked, line, [this, text] { in_.desktop.openTerminal(text); });
    return line;
}

// Builds the heading, the badge and the introduction once. What depends on cliState_ goes into the
// state holder, which sync empties and refills on each cliStateChanged; the badge is only shown or
// hidden.
QWidget* SettingsView::cliCard() {
    auto* card = new Card;
    auto* badge = new QWidget;
    {
        auto* row = new QHBoxLayout(badge);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* dot = new StatusDot;
        row->addWidget(dot, 0, Qt::AlignVCenter);
        row->addWidget(new StyledText(QStringLiteral("Installed"), TextStyle::of(Theme::callout())), 0,
                       Qt::AlignVCenter);
    }
    card->addContent(settingsRow({paneHeading(QStringLiteral("Command-line tool")), nullptr, badge}));
    card->addContent(bodyText(QStringLiteral("Use brimwell from Terminal or with an agent.")));
    auto* state = new QWidget;
    auto* stateColumn = new QVBoxLayout(state);
    stateColumn->setContentsMargins(0, 0, 0, 0);
    stateColumn->setSpacing(Card::spacing);
    card->addContent(state);

    auto sync = [=, this] {
        using Kind = MacActions::CLIState::Kind;
        badge->setVisible(cliState_.kind == Kind::installed);
        // The rows cleared may include the button whose press led to this change, so they have to
        // outlast its click handler.
        clearLater(stateColumn);
        // Captures by reference, which holds because it is called only during this run of sync.
        // Later handlers must not keep it.
        auto add = [&](QWidget* w) {
            stateColumn->addWidget(w);
            applyAppearance(w, card->appearance());
        };
        switch (cliState_.kind) {
        case Kind::notInstalled: {
            add(new StyledText(QStringLiteral("Install adds one link, ~/.local/bin/brimwell, that points to this app."),
                               TextStyle::of(Theme::caption(), Theme::muted)));
            auto* install = new ActionButton(QStringLiteral("Install command-line tool"));
            install->setEnabled(!in_.model.isPreview() || in_.rendering);
            // The press only asks. The card leaves this case when cliStateChanged reports another
            // kind.
            connect(install, &ActionButton::clicked, this, [this] { askInstall(); });
            add(settingsRow({install, nullptr}));
            break;
        }
        case Kind::installed:
            add(new PathText(QStringLiteral("~/.local/bin/brimwell")));
            add(new Divider);
            add(new StyledText(QStringLiteral("Try it in Terminal"), TextStyle::of(Theme::callout(QFont::DemiBold))));
            add(terminalLine(QStringLiteral("brimwell status")));
            add(new StyledText(QStringLiteral("If Terminal says \"command not found\", run this once, then open a new "
                                              "Terminal window:"),
                               TextStyle::of(Theme::caption(), Theme::muted)));
            // A rendered picture takes the fixed renderedPathFix text, so it does not depend on
            // what the desktop answers on the machine that draws it.
            add(terminalLine(in_.rendering ? QString::fromUtf8(renderedPathFix)
                                           : QString::fromStdString(in_.desktop.pathFixCommand())));
            break;
        case Kind::otherFile:
        // Both kinds share one view and differ only in the sentence from cliIssue. No install
        // button is offered here, just a new probe, so the conflict has to be settled outside this
        // card first.
        case Kind::otherCopy: {
            add(new IssueLabel(QString::fromStdString(SettingsRules::cliIssue(cliState_).value_or(std::string())),
                               true));
            auto* again = new ActionButton(QStringLiteral("Check again"));
            connect(again, &ActionButton::clicked, this, [this] { probeCLI(); });
            add(settingsRow({again, nullptr}));
            break;
        }
        }
    };
    sync();
    // The card is the context object, so the connection ends with the card even if the view that
    // sends the signal lives on.
    connect(this, &SettingsView::cliStateChanged, card, sync);
    return card;
}

// Asks for the command once and uses the same text for the line shown and for the copy button, so
// the two cannot differ. Nothing here listens for changes; another command needs a new card.
QWidget* SettingsView::mcpCard() {
    const QString command =
        in_.rendering ? QString::fromUtf8(renderedMcp) : QString::fromStdString(in_.desktop.mcpCommand());
    // Taken as its own reference so that the copy handler captures the desktop actions and not
    // this view; they have to outlive the button.
    DesktopActions& desktop = in_.desktop;
    auto* copy = new CopyButton(
        command, [&desktop](const QString& value, bool concealed) { desktop.copy(value.toStdString(), concealed); });
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PathText(command), 1, Qt::AlignTop);
    row->addWidget(copy, 0, Qt::AlignTop);
    auto* card = new Card;
    card->addContent(paneHeading(QStringLiteral("Connect with Claude Code")));
    card->addContent(line);
    return card;
}

} // namespace bw
