/*
 * Walks through a list of step numbers inside one panel, rebuilding the content for each step. The
 * list is fixed at construction, and back() and primary() move by position in it, so a step that
 * was left out is passed over without special cases. Each move goes through showStep(), which sets
 * the title, kicker, buttons and content together. The last step ends in a flag on the model; the
 * view does not close itself.
 */
#include "ui/OnboardingView.hpp"

#include "app/AppModel.hpp"
#include "ui/ActionButton.hpp"
#include "ui/FullDiskAccessButton.hpp"
#include "ui/PanelLayout.hpp"
#include "ui/SettingsParts.hpp"
#include "ui/SettingsRules.hpp"
#include "ui/Sheet.hpp"
#include "ui/TextStyles.hpp"

#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {
namespace {

const char* stepTitle(int step) {
    switch (step) {
    case 1: return "Full Disk Access";
    case 2: return "Panel";
    default: return "Welcome to Brimwell";
    }
}

} // namespace

OnboardingView::OnboardingView(AppModel& model, DesktopActions& desktop, int step, bool rendering, QWidget* parent)
    : ThemedWidget(parent), model_(model), desktop_(desktop),
      steps_(SettingsRules::onboardingSteps(!model.isPreview() && !rendering)) {
    // The panel, buttons and content holder must exist before showStep() runs at the end, since it
    // writes to each of them.
    back_ = new ActionButton(QStringLiteral("Back"));
    primary_ = new ActionButton(QStringLiteral("Continue"), true);
    content_ = new QWidget;
    auto* holder = new QVBoxLayout(content_);
    holder->setContentsMargins(0, 0, 0, 0);
    panel_ = new PanelLayout({QString::fromUtf8(stepTitle(0)), QString()}, content_, {back_, primary_}, this);
    panel_->setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    connect(back_, &ActionButton::clicked, this, [this] { back(); });
    connect(primary_, &ActionButton::clicked, this, [this] { primary(); });
    // A step left out here starts at the next one shown.
    const auto next = std::find_if(steps_.begin(), steps_.end(), [step](int s) { return s >= step; });
    // With steps {0, 2}, asking for 1 opens 2, and asking for 3 falls back to the last, also 2.
    // The list must not be empty.
    showStep(next == steps_.end() ? steps_.back() : *next);
}

Sheet* OnboardingView::sheet(QWidget* window, AppModel& model, DesktopActions& desktop) {
    auto* sheet = new Sheet(window);
    auto* view = new OnboardingView(model, desktop);
    sheet->setPanel(view);
    sheet->setDefaultButton(view->primaryButton());
    sheet->setCloseRequest([] { return false; });
    return sheet;
}

void OnboardingView::back() {
    const auto at = std::find(steps_.begin(), steps_.end(), step_);
    // On the first step this does nothing, so a call made while the button is hidden is harmless.
    if (at != steps_.begin() && at != steps_.end()) showStep(*(at - 1));
}

void OnboardingView::primary() {
    const auto at = std::find(steps_.begin(), steps_.end(), step_);
    // Checking for end() first matters: at + 1 is only valid when the current step was found.
    if (at != steps_.end() && at + 1 != steps_.end()) {
        showStep(*(at + 1));
        return;
    }
    model_.setDidOnboard(true);
}

void OnboardingView::showStep(int step) {
    // Set first, as back() and primary() look up their position from it.
    step_ = step;
    panel_->title()->setText(QString::fromUtf8(stepTitle(step)));
    panel_->setKicker(QString::fromStdString(SettingsRules::onboardingKicker(steps_, step)));
    // Both button states come from the ends of the list rather than from fixed numbers, so they
    // stay right when a step is left out.
    back_->setVisible(step != steps_.front());
    primary_->setText(step == steps_.back() ? QStringLiteral("Scan this computer") : QStringLiteral("Continue"));
    auto* holder = static_cast<QVBoxLayout*>(content_->layout());
    // takeAt() hands over the layout item but not its widget, so the two are deleted separately,
    // the widget first because it is reached through the item.
    while (QLayoutItem* item = holder->takeAt(0)) {
        delete item->widget(); // the step buttons stand outside the content
        delete item;
    }
    QWidget* shown = content(step);
    holder->addWidget(shown);
    // The step's widgets are new, so the view's current appearance is applied to them here.
    applyAppearance(shown, appearance());
    // Steps differ in height, so the panel and the view both have their size hints asked for
    // again.
    panel_->updateGeometry();
    updateGeometry();
}

QWidget* OnboardingView::content(int step) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (step == 0) {
        for (const char* line :
             {"Brimwell measures storage, finds files you can review for cleanup, and watches running "
              "processes.",
              "Brimwell does not clean RAM or scan for malware.",
              "Brimwell only moves items to Trash, after you review them."})
            column->addWidget(bodyText(QString::fromUtf8(line)));
    } else if (step == 1) {
        column->addWidget(
            bodyText(QStringLiteral("Optional. With it, Brimwell can also measure Mail and iPhone backups.")));
        column->addWidget(bodyText(QStringLiteral("In Settings, turn on Brimwell, then open Brimwell again.")));
        column->addWidget(new FullDiskAccessButton(desktop_, model_.isPreview(), true));
    } else {
        column->addWidget(bodyText(
            QStringLiteral("See available space, alerts, and status from your paired computers in the panel.")));
        auto* toggle = new SettingsToggle(QStringLiteral("Show Brimwell in the panel"));
        toggle->setChecked(model_.settings().showInMenuBar());
        AppModel& model = model_;
        // clicked comes from the user's action and not from setChecked(), so the update below
        // cannot write the setting back in a loop.
        connect(toggle, &QCheckBox::clicked, box,
                [&model](bool on) { model.updateSettings([on](BWSettings& s) { s.setShowInMenuBar(on); }); });
        // The toggle is the context object, so this connection ends when showStep() deletes the
        // step; otherwise the model would call into a deleted widget.
        connect(&model, &AppModel::settingsChanged, toggle, [toggle, &model] {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(model.settings().showInMenuBar());
        });
        column->addWidget(toggle);
    }
    return box;
}

} // namespace bw
