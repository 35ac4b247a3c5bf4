#pragma once
// The memory card of the Watch screen and the pressure line it shares with
// the popover. Both are pure views of the values they are built with: they
// hold no model data, start nothing and save nothing; the host builds them
// again when its values change. The one action, Quit, goes back to the host.
//
//     new MemoryPressureLabel(memory ? memory->pressure : std::nullopt, Theme::callout());
//     new MemorySection(inputs, [this](const ProcessSample& p) { askToQuit(p); });

#include "ui/Card.hpp"
#include "ui/MemoryPresenter.hpp"
#include "ui/Themed.hpp"

#include <functional>

namespace bw {

class ActionButton;
class StyledText;

// A coloured dot (none when the pressure is unknown) and "Memory pressure: …".
class MemoryPressureLabel final : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int dot = 7;
    static constexpr int spacing = 6;

    MemoryPressureLabel(std::optional<MemoryPressure> pressure, QFont font, QWidget* parent = nullptr);

    bool hasDot() const { return pressure_.has_value(); }
    QString text() const;
    // The dot's colour (the theme green for normal).
    static AdaptiveColor dotColor(MemoryPressure pressure);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<MemoryPressure> pressure_;
    StyledText* label_;
};

class MemorySection final : public Card {
    Q_OBJECT
public:
    using Quit = std::function<void(const ProcessSample&)>;

    // `inputs.users` heaviest first; the card shows the first three.
    MemorySection(MemoryInputs inputs, Quit quit, QWidget* parent = nullptr);

    const MemoryPresentation& presentation() const { return shown_; }
    MemoryPressureLabel* pressure() const { return pressure_; }
    // The Quit button of a shown user, or nullptr.
    ActionButton* quitButton(const std::string& id) const;

private:
    MemoryInputs inputs_;
    MemoryPresentation shown_;
    Quit quit_;
    MemoryPressureLabel* pressure_ = nullptr;
    std::vector<std::pair<std::string, ActionButton*>> quitButtons_;
};

} // namespace bw
