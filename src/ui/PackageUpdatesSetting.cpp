/*
 * Shows one settings value as a check box and keeps the two in step: a click goes through setOn
 * into the model, and the model's change signal goes through isOn back to the box.
 */
#include "ui/PackageUpdatesSetting.hpp"

#include "app/AppModel.hpp"
#include "ui/TextStyles.hpp"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bw {

PackageUpdatesSetting::PackageUpdatesSetting(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), toggle_(new QCheckBox(QString::fromUtf8(title), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    toggle_->setChecked(isOn(model_));
    column->addWidget(toggle_);
    column->addWidget(new CaptionText(QString::fromUtf8(caption), this));
    // Only the user's clicks write; the model's own changes only redraw.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) { setOn(model_, on); });
    connect(&model_, &AppModel::settingsChanged, this, [this] {
        // setChecked emits toggled when the state changes, so the blocker keeps a redraw from
        // looking like a switch to listeners of that signal.
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(isOn(model_));
    });
}

bool PackageUpdatesSetting::isOn(const AppModel& model) { return model.settings().checkHomebrewAndNpm() == true; }

void PackageUpdatesSetting::setOn(AppModel& model, bool on) {
    // The whole record is replaced, so starting from a copy preserves the other settings.
    BWSettings copy = model.settings();
    copy.setCheckHomebrewAndNpm(on);
    model.setSettings(std::move(copy), UnreadableStore::setAside);
}

void PackageUpdatesSetting::appearanceChanged() {
    QPalette palette = toggle_->palette();
    palette.setColor(QPalette::WindowText, color(Theme::primary));
    toggle_->setPalette(palette);
}

} // namespace bw
