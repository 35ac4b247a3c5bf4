#pragma once
// The switch that lets update checks run Homebrew and npm, with its caption.
// It reads the settings record (an absent value is off) and writes the whole
// record back with true or false, never absent; the model saves it. Writing
// starts no check. The Updates settings pane shows it in a card.

#include "ui/Themed.hpp"

class QCheckBox;

namespace bw {

class AppModel;

class PackageUpdatesSetting final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Check Homebrew and npm";
    static constexpr const char* caption = "When enabled, Brimwell runs brew and npm during update checks. Both tools "
                                           "use Brimwell's access to your files.";

    explicit PackageUpdatesSetting(AppModel& model, QWidget* parent = nullptr);

    // The setting itself, for any control or caller.
    static bool isOn(const AppModel& model);
    static void setOn(AppModel& model, bool on);

    QCheckBox* toggle() const { return toggle_; }

protected:
    void appearanceChanged() override;

private:
    AppModel& model_;
    QCheckBox* toggle_;
};

} // namespace bw
